#!/usr/bin/env node
// The live page opening a pilot's own panel, in Debian's chromium driven
// by playwright-core: real aircraft panel.cfg files (tests/tool/real_panels,
// their sources in SOURCES.md) handed over as a pilot would, through the
// file pickers and by drag and drop, and what the page shows held against
// the native wesk-panel's picture of the same window.
//
//   own_panel_test.js CASE PAGE NATIVE_TOOL NATIVE_MODULES REAL_PANELS
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { readPng } = require('./png');

const [caseName, pagePath, nativeTool, nativeModules, realPanels, win32Build] = process.argv.slice(2);
if (!fs.existsSync(nativeTool)) {
  console.log(`no native build at ${nativeTool}: build the native preset (make) to compare`);
  process.exit(77);
}
const pageUrl = pathToFileURL(path.resolve(pagePath)).href;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wesk-own-'));
const real = (name) => path.join(realPanels, name, 'panel.cfg');
const C172_BACKGROUND = path.join(realPanels, 'c172_main', 'panel 172main.bmp');

// The shipped panel's lines for a window 1280 wide, as a designer adds them
// by hand below the aircraft's own.
const WESK_LINES = [
  'Wesk_ASI!Wesk_ASI, 24, 24, 248', 'Wesk_OAT!Wesk, 320, 60, 154', 'Wesk_Torque!Wesk_Torque, 528, 20, 236',
  'Wesk_TIT!Wesk_TIT, 774, 20, 236', 'Wesk_RPM!Wesk_RPM, 1020, 20, 236',
  'Wesk_Oil_Pressure!Wesk_Oil_Pressure, 528, 268, 236', 'Wesk_Oil_Temp!Wesk_Oil_Temp, 774, 268, 236',
  'Wesk_Fuel_Qty!Wesk_Fuel_Qty, 1020, 268, 236', 'Wesk_Tank_Switch!Wesk_Tank_Switch, 36, 330, 146',
  'Wesk_Flaps!Wesk_Flaps, 200, 322, 315',
];

// The light single's file with the ten added to its main window after its gauge29.
function c172WithWesk() {
  const text = fs.readFileSync(real('c172_main'), 'latin1');
  const anchor = 'gauge29=172Things!master,  304,833,39,55\n';
  assert.ok(text.includes(anchor));
  const added = WESK_LINES.map((l, i) => `gauge${30 + i}=${l}\n`).join('');
  return Buffer.from(text.replace(anchor, anchor + added), 'latin1');
}

// ------------------------------------------------------------------ helpers

// A window with room for a 1280 x 1024 panel at its own size beside the
// controls, so that the page draws one panel pixel for each of the
// panel.cfg's, as the native tool's pictures are.
async function openPage(browser, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1200 }, ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) problems.push(`network request: ${request.url()}`);
  });
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
  page.problems = problems;
  return page;
}

// Files written under the test's folder, as a pilot's panel folder holds them.
function panelFolder(name, files) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder, { recursive: true });
  for (const [file, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, file), bytes);
  return folder;
}

async function handOver(page, selector, paths) {
  await page.setInputFiles(selector, paths);
  await page.waitForFunction(() => window.weskPanel.own.reading !== null);
}

async function canvasPixels(page) {
  const { width, height, bytes } = await page.evaluate(() => {
    const canvas = document.getElementById('panel');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, bytes: btoa(text) };
  });
  return { width, height, data: Buffer.from(bytes, 'base64') };
}

function largestDifference(ours, theirs) {
  assert.equal(ours.width, theirs.width, 'picture width');
  assert.equal(ours.height, theirs.height, 'picture height');
  let largest = 0, at = -1;
  for (let i = 0; i < ours.data.length; i++) {
    const d = Math.abs(ours.data[i] - theirs.data[i]);
    if (d > largest) { largest = d; at = i; }
  }
  const pixel = at >> 2;
  return { largest, x: pixel % ours.width, y: Math.floor(pixel / ours.width) };
}

// The native tool's picture of one window after `updates` host updates.
function nativeRender(cfg, window, updates, extra = []) {
  const out = path.join(work, `native-${path.basename(path.dirname(cfg))}-${window}.png`);
  execFileSync(nativeTool, ['render', cfg, '--modules', nativeModules, '--window', String(window), '--updates',
    String(updates), '--out', out, ...extra], { stdio: ['ignore', 'ignore', 'pipe'] });
  return readPng(fs.readFileSync(out));
}

// Pauses the page's clock and runs exactly `updates` updates of the panel shown, fresh.
async function settle(page, window, updates) {
  await page.evaluate(({ number, updates }) => {
    const p = window.weskPanel;
    p.pause();
    p.own.show(number);
    p.runUpdates(updates);
  }, { number: window, updates });
}

const tabs = (page) => page.$$eval('#own-tabs [role=tab]', (all) => all.map((t) => t.textContent));

// The bytes the tool writes for the page's commands, on a copy of the
// file as handed over: natively, and with wesk-panel.exe under Wine where
// the Win32 build is there.
function toolBytes(original, commands) {
  const tools = [['native', [nativeTool], {}]];
  const exe = win32Build && path.resolve(win32Build, 'tools', 'wesk-panel', 'wesk-panel.exe');
  if (exe && fs.existsSync(exe)) {
    tools.push(['Win32', ['wine', exe], {
      WINEPREFIX: path.resolve(win32Build, 'wineprefix'), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=',
    }]);
  }
  const out = {};
  for (const [name, program, environment] of tools) {
    const folder = fs.mkdtempSync(path.join(work, `tool-${name}-`));
    const cfg = path.join(folder, 'panel.cfg');
    fs.writeFileSync(cfg, original);
    for (const command of commands) {
      execFileSync(program[0], [...program.slice(1), ...command.map((a) => (a === 'panel.cfg' ? cfg : a))],
        { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...environment } });
    }
    out[name] = fs.readFileSync(cfg);
  }
  return out;
}

const savedBytes = async (page) => Buffer.from(await page.evaluate(() => window.weskPanel.own.savedBytes()), 'base64');

// The middle of a gauge's box on the screen, and its corner handle's.
async function handles(page, module) {
  await page.locator(`.own-gauge[data-module="${module}"]`).scrollIntoViewIfNeeded();
  const box = await page.locator(`.own-gauge[data-module="${module}"]`).boundingBox();
  const corner = await page.locator(`.own-gauge[data-module="${module}"] .own-corner`).boundingBox();
  return { middle: { x: box.x + box.width / 2, y: box.y + box.height / 2 }, corner: {
    x: corner.x + corner.width / 2, y: corner.y + corner.height / 2 } };
}

async function drag(page, from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx / 2, from.y + dy / 2, { steps: 3 });
  await page.mouse.move(from.x + dx, from.y + dy, { steps: 3 });
  await page.mouse.up();
}

const placed = (page) => page.evaluate(() => window.weskPanel.own.placement);
const boxOfModule = async (page, module) => page.evaluate((m) => {
  const e = document.querySelector(`.own-gauge[data-module="${m}"]`);
  return e ? e.getAttribute('aria-label') : null;
}, module);

// ------------------------------------------------------------------ cases

const cases = {
  // The light single with its background, through the file picker: every
  // 2D window a tab, the main window as the native tool draws it (the
  // background, the aircraft's gauges as labelled boxes, the Wesk gauges
  // live), the sliders driving its gauges, the address left alone.
  async light_single(browser) {
    const folder = panelFolder('c172', { 'panel.cfg': c172WithWesk() });
    fs.copyFileSync(C172_BACKGROUND, path.join(folder, 'panel 172main.bmp'));
    const page = await openPage(browser);
    const addressBefore = await page.evaluate(() => location.hash);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg'), path.join(folder, 'panel 172main.bmp')]);
    const shown = await tabs(page);
    assert.equal(shown.length, 1 + 19, `a tab per window and the shipped panel's: ${shown}`);
    assert.match(shown[1], /^Main Panel \(1280 × 1024\)$/, 'the main window at the size its picture gives');
    assert.match(shown[2], /^Radio \(pop-up, 156 × 229\)$/);
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), 0);
    const said = (await page.evaluate(() => window.weskPanel.own.problems())).join('\n');
    assert.match(said, /labelled boxes.*172Things, 172Things2, 172Things3, 172Things4/);
    assert.doesNotMatch(said, /panel 172main\.bmp, the window's picture, was not given/);
    assert.match(said, /\[Window18\] has no title/);
    assert.match(await page.locator('#own-cockpits').textContent(), /virtual cockpit sections .*2 sections/);

    const updates = 40;
    await settle(page, 0, updates);
    const theirs = nativeRender(path.join(folder, 'panel.cfg'), 0, updates);
    const ours = await canvasPixels(page);
    const d = largestDifference(ours, theirs);
    assert.ok(d.largest <= 0, `the page's main window differs from the native tool's by ${d.largest} at ${d.x},${d.y}`);

    // The airspeed slider moves the Wesk airspeed needle on the pilot's panel.
    const before = await canvasPixels(page);
    await page.evaluate(() => {
      const slider = document.getElementById('v61');
      slider.value = '150';
      slider.dispatchEvent(new Event('input'));
      window.weskPanel.runUpdates(30);
    });
    const after = await canvasPixels(page);
    let changedInAsi = 0, changedElsewhere = 0;
    for (let y = 0; y < after.height; y++) {
      for (let x = 0; x < after.width; x++) {
        const i = (y * after.width + x) * 4;
        if (after.data.readUInt32LE(i) === before.data.readUInt32LE(i)) continue;
        if (x >= 24 && x < 24 + 248 && y >= 24 && y < 24 + 248) changedInAsi++; else changedElsewhere++;
      }
    }
    assert.ok(changedInAsi > 100 && changedElsewhere === 0,
      `the airspeed slider changed ${changedInAsi} pixels of the airspeed indicator and ${changedElsewhere} elsewhere`);
    await page.waitForTimeout(400);  // the address is written a moment after a change
    assert.equal(await page.evaluate(() => location.hash), addressBefore, 'the pilot\'s panel stays out of the address');
    assert.deepEqual(page.problems, []);
  },

  // The same file without its bitmap, its folder picked: the window in its
  // colour, and the page says which picture it was not given.
  async no_bitmap(browser) {
    const folder = panelFolder('c172 folder/Panel', { 'panel.cfg': fs.readFileSync(real('c172_main')) });
    const page = await openPage(browser);
    await handOver(page, '#own-folder', folder);
    const said = (await page.evaluate(() => window.weskPanel.own.problems())).join('\n');
    assert.match(said, /panel 172main\.bmp, the window's picture, was not given: it is drawn in its background colour/);
    await settle(page, 0, 1);
    const theirs = nativeRender(path.join(folder, 'panel.cfg'), 0, 1);
    const d = largestDifference(await canvasPixels(page), theirs);
    assert.ok(d.largest <= 0, `differs from the native tool's by ${d.largest} at ${d.x},${d.y}`);
    assert.deepEqual(page.problems, []);
  },

  // A crowded airliner, dropped as a folder: its first window shown is the
  // first that is not a pop-up; every one of its 19 windows a tab.
  async airliner(browser) {
    const page = await openPage(browser);
    const bytes = fs.readFileSync(real('b767_fsps')).toString('base64');
    await page.evaluate(async (bytes) => {
      const blob = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      const entry = (name, content) => ({
        isFile: true, isDirectory: false, name, file: (ok) => ok(new File([content], name)),
      });
      const folder = {
        isFile: false, isDirectory: true, name: 'Panel',
        createReader() {
          let given = false;
          return { readEntries(ok) { ok(given ? [] : [entry('panel.cfg', blob), entry('notes.txt', 'x')]); given = true; } };
        },
      };
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      drop.dataTransfer = { items: [{ webkitGetAsEntry: () => folder }] };
      document.getElementById('own-drop').dispatchEvent(drop);
    }, bytes);
    await page.waitForFunction(() => window.weskPanel.own.reading !== null);
    const reading = await page.evaluate(() => window.weskPanel.own.reading);
    assert.equal((await tabs(page)).length, 1 + reading.windows.length);
    const firstShown = reading.windows.find((w) => !w.hidden);
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), firstShown.number);
    assert.deepEqual(page.problems, []);
  },

  // A file of virtual cockpits only: no window to show, the sections said
  // to be out of reach, the shipped panel still running.
  async virtual_cockpit_only(browser) {
    const page = await openPage(browser);
    await handOver(page, '#own-files', [real('c337_vc')]);
    assert.deepEqual(await tabs(page), ['The shipped panel']);
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), null);
    assert.ok(await page.locator('#own-cockpits-box').isVisible());
    assert.match(await page.locator('#own-cockpits').textContent(), /virtual cockpit sections/);
    const update = await page.evaluate(() => window.weskPanel.update);
    await page.waitForFunction((u) => window.weskPanel.update > u + 5, update);
    assert.deepEqual(page.problems, []);
  },

  // A gauge dropped with snapping on where it covers the aircraft's gauges
  // moves to room that is free of the other Wesk gauges too: the gas
  // generator's, taken from the top right down and left onto the six-pack,
  // must not land on the airspeed indicator or the temperature gauge. The
  // ten are added by the keyboard, which goes on with the first of them
  // (the Add button, all ten in, is disabled under it).
  async drop_in_free_room(browser) {
    const folder = panelFolder('free', { 'panel.cfg': fs.readFileSync(real('c172_main')) });
    fs.copyFileSync(C172_BACKGROUND, path.join(folder, 'panel 172main.bmp'));
    const page = await openPage(browser);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg'), path.join(folder, 'panel 172main.bmp')]);
    await page.selectOption('#own-add-which', 'all');
    await page.focus('#own-add');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.own-gauge[data-module="Wesk_RPM"]');
    const boxes = () => page.$$eval('.own-gauge', (all) => all.map((e) => {
      const [x, y, width, height] = e.getAttribute('aria-label').match(/ at (\d+), (\d+), (\d+) × (\d+):/).slice(1).map(Number);
      return { module: e.dataset.module, x, y, width, height };
    }));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.module), 'Wesk_ASI', 'the keyboard after Add');
    await page.keyboard.press('ArrowDown');
    assert.equal((await boxes()).find((b) => b.module === 'Wesk_ASI').y, 25, 'the arrow moves the gauge just added');
    await page.click('#own-undo');
    const from = (await boxes()).find((b) => b.module === 'Wesk_RPM');
    const k = (await page.locator('#panel').boundingBox()).width / 1280;
    for (const [dx, dy] of [[-140, 105], [-500, 380], [-860, 400]]) {
      await drag(page, (await handles(page, 'Wesk_RPM')).middle, dx * k, dy * k);
      const all = await boxes();
      const rpm = all.find((b) => b.module === 'Wesk_RPM');
      assert.notDeepEqual(rpm, from, `dropped ${dx},${dy} away, the gas generator's gauge kept its place`);
      const over = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      const hit = all.filter((b) => b.module !== 'Wesk_RPM' && over(b, rpm)).map((b) => b.module);
      assert.deepEqual(hit, [], `dropped ${dx},${dy} away, it landed at ${JSON.stringify(rpm)} over ${hit}`);
      assert.doesNotMatch(await page.locator('#own-overlaps').textContent(), /Wesk_RPM covers/, JSON.stringify(rpm));
      await page.click('#own-undo');
    }
    assert.deepEqual(page.problems, []);
  },

  // The editor on a phone, by touch: the page no wider than the screen,
  // each corner handle big enough for a finger (24 CSS px), a gauge moved
  // and resized by touch without the page scrolling, every mark of a
  // covered gauge inside the window it is drawn on (the light single's
  // radios reach past its right edge), and nothing for axe-core to find
  // against WCAG 2.1 A and AA with all ten placed and the save panel open.
  async phone(browser) {
    const folder = panelFolder('phone', { 'panel.cfg': fs.readFileSync(real('c172_main')) });
    fs.copyFileSync(C172_BACKGROUND, path.join(folder, 'panel 172main.bmp'));
    const page = await openPage(browser, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
                                           hasTouch: true, isMobile: true });
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg'), path.join(folder, 'panel 172main.bmp')]);
    await page.selectOption('#own-add-which', 'all');
    await page.click('#own-add');
    await page.waitForSelector('.own-gauge[data-module="Wesk_TIT"]');
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById('panel').getBoundingClientRect();
      const outside = (b) => b.left < canvas.left - 0.5 || b.top < canvas.top - 0.5 || b.right > canvas.right + 0.5
        || b.bottom > canvas.bottom + 0.5;
      return {
        scrollWidth: document.documentElement.scrollWidth, width: innerWidth,
        corners: [...document.querySelectorAll('.own-corner')].map((e) => {
          const b = e.getBoundingClientRect();
          return { module: e.parentElement.dataset.module, width: b.width, height: b.height };
        }),
        marks: [...document.querySelectorAll('.own-covered')].length,
        marksOutside: [...document.querySelectorAll('.own-covered')].filter((e) => outside(e.getBoundingClientRect()))
          .map((e) => e.title),
      };
    });
    assert.ok(seen.scrollWidth <= seen.width, `${seen.scrollWidth} CSS pixels wide on a screen of ${seen.width}`);
    for (const c of seen.corners) assert.ok(c.width >= 24 && c.height >= 24, `${c.module}'s corner is ${c.width} x ${c.height}`);
    assert.ok(seen.marks > 0, 'the block covers some of the aircraft\'s gauges');
    assert.deepEqual(seen.marksOutside, [], 'marks drawn past the window');

    const cdp = await page.context().newCDPSession(page);
    const touchDrag = async (from, dx, dy) => {
      const at = (i) => [{ x: from.x + (dx * i) / 5, y: from.y + (dy * i) / 5 }];
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
      for (let i = 1; i <= 5; i++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(i) });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    };
    const scrolled = await page.evaluate(() => scrollY);
    // A finger lands off the corner's middle, as fingers do.
    const corner = await page.locator('.own-gauge[data-module="Wesk_TIT"] .own-corner').boundingBox();
    await touchDrag({ x: corner.x + corner.width * 0.8, y: corner.y + corner.height * 0.8 }, -15, 0);
    const sized = (await placed(page)).gauges.find((g) => g.module === 'Wesk_TIT').box;
    assert.ok(sized && sized.width < 236 && sized.width === sized.height, `resized by touch: ${JSON.stringify(sized)}`);
    await touchDrag((await handles(page, 'Wesk_OAT')).middle, 0, 12);
    const moved = (await placed(page)).gauges.find((g) => g.module === 'Wesk_OAT').box;
    assert.ok(moved && moved.y > 60, `moved by touch: ${JSON.stringify(moved)}`);
    assert.equal(await page.evaluate(() => scrollY), scrolled, 'the page scrolled under the finger');

    await page.click('#own-save');
    await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] });
      return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join('; ')})`);
    });
    assert.deepEqual(violations, []);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'the save panel widens the page');
    assert.deepEqual(page.problems, []);
  },

  // Placing by sight on the light single: all ten added, one dragged, one
  // resized by its corner (its shape kept), one nudged with the keys, undo
  // and redo; the save shows the diff first, and its bytes are what the
  // tool writes for the same placement, natively and under Wine; every
  // byte outside the Wesk lines kept; removing them all gives back the
  // original.
  async place_light_single(browser) {
    const original = fs.readFileSync(real('c172_main'));
    const folder = panelFolder('place', { 'panel.cfg': original });
    fs.copyFileSync(C172_BACKGROUND, path.join(folder, 'panel 172main.bmp'));
    const page = await openPage(browser);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg'), path.join(folder, 'panel 172main.bmp')]);
    await page.selectOption('#own-add-which', 'all');
    await page.click('#own-add');
    await page.waitForSelector('.own-gauge[data-module="Wesk_ASI"]');
    assert.equal((await placed(page)).gauges.length, 10);

    const asi = await handles(page, 'Wesk_ASI');
    const before = await boxOfModule(page, 'Wesk_ASI');
    await drag(page, asi.middle, 40, 25);
    const moved = (await placed(page)).gauges.find((g) => g.module === 'Wesk_ASI').box;
    assert.ok(moved, `the dragged gauge has a place of its own (was ${before})`);
    const tit = await handles(page, 'Wesk_TIT');
    await drag(page, tit.corner, -30, 0);
    const sized = (await placed(page)).gauges.find((g) => g.module === 'Wesk_TIT').box;
    assert.ok(sized && sized.width === sized.height, `resized by its corner, round still: ${JSON.stringify(sized)}`);
    await page.focus('.own-gauge[data-module="Wesk_Flaps"]');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    const nudged = (await placed(page)).gauges.find((g) => g.module === 'Wesk_Flaps').box;
    assert.ok(nudged, 'nudged with the arrow keys');

    // Dropped on the aircraft's airspeed indicator with snapping off, the
    // OAT covers it: marked, and named. With snapping on, the same drop
    // lands beside it, clear of the aircraft's gauges.
    const k = (await page.locator('#panel').boundingBox()).width / 1280;
    const oat = (await placed(page)).gauges.find((g) => g.module === 'Wesk_OAT');
    assert.equal(oat.box, null, 'the OAT laid out by install');
    await page.uncheck('#own-snap');
    await drag(page, (await handles(page, 'Wesk_OAT')).middle, (400 - 320) * k, (340 - 60) * k);
    assert.match(await page.locator('#own-overlaps').textContent(), /Wesk_OAT covers 172Things!Airspeed \(line 42\)/);
    assert.ok(await page.locator('.own-covered[title^="172Things!Airspeed (line 42): covered by Wesk_OAT"]').count() === 1);
    await page.click('#own-undo');
    await page.check('#own-snap');
    await drag(page, (await handles(page, 'Wesk_OAT')).middle, (400 - 320) * k, (340 - 60) * k);
    const clear = (await placed(page)).gauges.find((g) => g.module === 'Wesk_OAT').box;
    assert.ok(clear, 'the OAT dropped');
    assert.doesNotMatch(await page.locator('#own-overlaps').textContent(), /Wesk_OAT covers/, JSON.stringify(clear));
    await page.click('#own-undo');

    // Undo takes the last nudge back, redo makes it again.
    await page.click('#own-undo');
    const undone = (await placed(page)).gauges.find((g) => g.module === 'Wesk_Flaps').box;
    assert.equal(undone.y, nudged.y - 1);
    await page.click('#own-redo');
    assert.deepEqual((await placed(page)).gauges.find((g) => g.module === 'Wesk_Flaps').box, nudged);

    // Save: the diff first.
    await page.click('#own-save');
    const diff = await page.locator('#own-diff').textContent();
    assert.match(diff, /^--- a\/panel\.cfg\n\+\+\+ b\/panel\.cfg\n@@ /);
    assert.equal((diff.match(/^\+gauge\d+=Wesk_/gm) || []).length, 10, diff);
    assert.equal((diff.match(/^-/gm) || []).length, 1, 'nothing of the file taken out');
    const saved = await savedBytes(page);
    const commands = await page.evaluate(() => window.weskPanel.own.commands());
    const written = toolBytes(original, commands);
    for (const [tool, bytes] of Object.entries(written)) {
      assert.ok(bytes.equals(saved), `the page's bytes differ from ${tool} wesk-panel ${JSON.stringify(commands)}`);
    }
    console.log(`the page's ${saved.length} bytes equal ${Object.keys(written).join(' and ')} wesk-panel's for `
      + JSON.stringify(commands));
    const others = (b) => b.toString('latin1').split('\n').filter((l) => !/^gauge\d+=Wesk_/.test(l)).join('\n');
    assert.equal(others(saved), original.toString('latin1'), 'every byte outside the Wesk lines kept');

    // The download is those bytes, named as the original.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#own-download')]);
    assert.equal(download.suggestedFilename(), 'panel.cfg');
    assert.ok(fs.readFileSync(await download.path()).equals(saved));

    // Remove takes them all out again: the original bytes.
    await page.click('#own-remove-all');
    assert.ok((await savedBytes(page)).equals(original), 'removed, the original bytes back');
    assert.deepEqual(page.problems, []);
  },

  // A new pop-up window for the gauges, titled as the pilot asks; undone, the file as it was.
  async new_window(browser) {
    const original = fs.readFileSync(real('b767_fsps'));
    const folder = panelFolder('b767', { 'panel.cfg': original });
    const page = await openPage(browser);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
    const windows = (await page.evaluate(() => window.weskPanel.own.reading)).windows.length;
    await page.fill('#own-title', 'Engine and fuel');
    await page.click('#own-new-window');
    await page.waitForSelector('.own-gauge[data-module="Wesk_RPM"]');
    const reading = await page.evaluate(() => window.weskPanel.own.reading);
    assert.equal(reading.windows.length, windows + 1);
    const made = reading.windows[reading.windows.length - 1];
    assert.equal(made.title, 'Engine and fuel');
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), made.number, 'the new window shown');
    assert.ok((await tabs(page)).some((t) => t.startsWith('Engine and fuel (pop-up')));
    const saved = await savedBytes(page);
    const commands = await page.evaluate(() => window.weskPanel.own.commands());
    for (const [tool, bytes] of Object.entries(toolBytes(original, commands))) {
      assert.ok(bytes.equals(saved), `the page's bytes differ from ${tool} wesk-panel ${JSON.stringify(commands)}`);
    }
    await page.click('#own-undo');
    assert.ok((await savedBytes(page)).equals(original), 'undone, the original bytes');
    assert.deepEqual(page.problems, []);
  },

  // A file of virtual cockpits alone, and the light single saved as
  // Notepad's "Unicode": the gauges placed, saved as the tool writes them
  // natively and under Wine (the encoding and line ends kept), removed
  // back to the original bytes.
  async place_other_files(browser) {
    const c172 = fs.readFileSync(real('c172_main'), 'latin1').replace(/\n/g, '\r\n');
    for (const [name, original, how] of [
      ['c337 virtual cockpits', fs.readFileSync(real('c337_vc')), 'window'],
      ['c172 as UTF-16', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(c172, 'utf16le')]), 'drag'],
    ]) {
      const folder = panelFolder(name, { 'panel.cfg': original });
      const page = await openPage(browser);
      await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
      if (how === 'window') {
        await page.click('#own-new-window');
      } else {
        await page.click('#own-add');
        await page.waitForSelector('.own-gauge[data-module="Wesk_OAT"]');
        await drag(page, (await handles(page, 'Wesk_OAT')).middle, -30, 40);
      }
      await page.waitForSelector('.own-gauge[data-module="Wesk_ASI"]');
      const saved = await savedBytes(page);
      assert.ok(!saved.equals(original), `${name}: nothing placed`);
      if (original[0] === 0xff) assert.deepEqual([...saved.subarray(0, 2)], [0xff, 0xfe], `${name}: its byte order mark`);
      const commands = await page.evaluate(() => window.weskPanel.own.commands());
      const written = toolBytes(original, commands);
      for (const [tool, bytes] of Object.entries(written)) {
        assert.ok(bytes.equals(saved), `${name}: the page's bytes differ from ${tool} wesk-panel ${JSON.stringify(commands)}`);
      }
      console.log(`${name}: the page's ${saved.length} bytes equal ${Object.keys(written).join(' and ')} wesk-panel's`);
      await page.click('#own-remove-all');
      assert.ok((await savedBytes(page)).equals(original), `${name}: removed, the original bytes back`);
      assert.deepEqual(page.problems, []);
      await page.context().close();
    }
  },

  // Saved into the aircraft's folder, where the browser lets the page write
  // one (Chromium's folder access, here folders of the test's own that
  // answer as the browser's do): the .gau files copied into the Gauges
  // folder, a backup beside the panel.cfg, then the panel.cfg replaced by
  // the bytes shown; a folder whose panel.cfg is not the one handed over
  // gets nothing.
  async save_into_folder(browser) {
    const original = fs.readFileSync(real('c172_main'));
    const folder = panelFolder('save', { 'panel.cfg': original });
    const context = await browser.newContext({ viewport: { width: 1500, height: 1000 } });
    await context.addInitScript(() => {
      const folderOf = (name, files) => ({
        kind: 'directory', name, files,
        async* values() { for (const [n] of files) yield { kind: 'file', name: n, ...fileOf(this, n) }; },
        async getFileHandle(n, options = {}) {
          if (!files.has(n) && !options.create) throw new DOMException('no such file', 'NotFoundError');
          if (!files.has(n)) files.set(n, new Uint8Array());
          return { kind: 'file', name: n, ...fileOf(this, n) };
        },
      });
      const fileOf = (dir, n) => ({
        getFile: async () => new File([dir.files.get(n)], n),
        async createWritable() {
          const parts = [];
          return {
            async write(b) { parts.push(new Uint8Array(b)); },
            async close() {
              const all = new Uint8Array(parts.reduce((k, p) => k + p.length, 0));
              let at = 0;
              for (const p of parts) { all.set(p, at); at += p.length; }
              dir.files.set(n, all);
            },
            async abort() {},
          };
        },
      });
      window.testFolders = { folderOf, queue: [] };
      window.showDirectoryPicker = async () => window.testFolders.queue.shift();
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(pageUrl);
    await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
    await page.click('#own-add');
    await page.waitForSelector('.own-gauge[data-module="Wesk_ASI"]');
    const saved = await savedBytes(page);
    const b64 = (b) => b.toString('base64');
    const run = (cfg) => page.evaluate(async ({ cfg }) => {
      const bytes = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
      const { folderOf, queue } = window.testFolders;
      const panel = folderOf('Panel', new Map([['Panel.CFG', bytes(cfg)], ['notes.txt', bytes('eA==')]]));
      const gau = folderOf('dist', new Map(window.weskPanel.gauges().map((g) => [`${g.name}.gau`,
        new TextEncoder().encode(`MZ ${g.name}`)])));
      const gauges = folderOf('Gauges', new Map());
      queue.push(panel, gau, gauges);
      document.getElementById('own-save').click();
      document.getElementById('own-save-folder').click();
      await new Promise((resolve) => {
        const wait = () => (document.getElementById('own-saved').textContent ? resolve() : setTimeout(wait, 20));
        wait();
      });
      const text = (m) => Object.fromEntries([...m].map(([n, b]) => [n, btoa(String.fromCharCode(...b))]));
      return { said: document.getElementById('own-saved').textContent, panel: text(panel.files), gauges: text(gauges.files) };
    }, { cfg });

    const done = await run(b64(original));
    assert.match(done.said, /^10 \.gau files copied into Gauges; Panel\.CFG saved in Panel; the old file is Panel\.CFG\.wesk-backup\.$/,
      done.said);
    assert.equal(done.panel['Panel.CFG'], b64(saved), 'the panel.cfg replaced by the bytes shown');
    assert.equal(done.panel['Panel.CFG.wesk-backup'], b64(original), 'the backup holds the original');
    assert.equal(Object.keys(done.gauges).length, 10);
    assert.equal(Buffer.from(done.gauges['Wesk_ASI.gau'], 'base64').toString(), 'MZ Wesk_ASI');

    await page.evaluate(() => { document.getElementById('own-saved').textContent = ''; });
    const other = Buffer.concat([original, Buffer.from('// mine\n')]);
    const refused = await run(b64(other));
    assert.match(refused.said, /^Nothing written: Panel\.CFG in Panel is not the file you gave the page/);
    assert.deepEqual(Object.keys(refused.panel).sort(), ['Panel.CFG', 'notes.txt']);
    assert.equal(refused.panel['Panel.CFG'], b64(other));
    assert.deepEqual(refused.gauges, {});
    assert.deepEqual(problems, []);
    await context.close();
  },

  // axe-core finds nothing against WCAG 2.1 A and AA in the editor, on a
  // phone and a laptop: a pilot's panel open, the ten placed, a gauge in
  // hand and the change shown before it is saved; the gauge in hand is
  // moved with the keyboard alone.
  async editor_accessibility(browser) {
    const folder = panelFolder('audit', { 'panel.cfg': fs.readFileSync(real('c172_main')) });
    for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
      const context = await browser.newContext({ viewport, deviceScaleFactor: 2 });
      const page = await context.newPage();
      await page.goto(pageUrl);
      await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
      await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
      await page.click('#own-add');
      await page.waitForSelector('.own-gauge[data-module="Wesk_ASI"]');
      await page.focus('.own-gauge[data-module="Wesk_ASI"]');
      const before = (await placed(page)).gauges.find((g) => g.module === 'Wesk_ASI').box;
      await page.keyboard.press('ArrowLeft');
      const after = (await placed(page)).gauges.find((g) => g.module === 'Wesk_ASI').box;
      assert.equal(before, null);
      assert.ok(after && await page.evaluate(() => document.activeElement.dataset.module) === 'Wesk_ASI',
        `${viewport.width} wide: moved by a key, still in hand: ${JSON.stringify(after)}`);
      await page.click('#own-save');
      await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
      const found = await page.evaluate(async () => {
        const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] });
        return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join('; ')})`);
      });
      assert.deepEqual(found, [], `${viewport.width} x ${viewport.height}`);
      await context.close();
    }
  },

  // Saved as Windows' Notepad saves "Unicode": read the same.
  async utf16(browser) {
    const text = fs.readFileSync(real('c172_main'), 'latin1').replace(/\n/g, '\r\n');
    const folder = panelFolder('utf16', { 'panel.cfg': Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]) });
    const page = await openPage(browser);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
    assert.equal((await tabs(page)).length, 1 + 19, JSON.stringify(await page.evaluate(() => window.weskPanel.own.reading)).slice(0, 600));
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), 0);
    assert.deepEqual(page.problems, []);
  },

  // A file the page cannot read as a panel: it says what is wrong, and the
  // shipped panel goes on.
  async unreadable(browser) {
    const folder = panelFolder('broken', { 'panel.cfg': Buffer.from([0xff, 0xfe, 0x5b, 0x00, 0x00, 0xd8]) });
    const page = await openPage(browser);
    await handOver(page, '#own-files', [path.join(folder, 'panel.cfg')]);
    assert.equal(await page.evaluate(() => window.weskPanel.own.window), null);
    assert.match(await page.locator('#own-status').textContent(), /cannot show panel\.cfg: it has errors/);
    const said = (await page.evaluate(() => window.weskPanel.own.problems())).join('\n');
    assert.match(said, /^panel\.cfg:\d+: /, said);
    const update = await page.evaluate(() => window.weskPanel.update);
    await page.waitForFunction((u) => window.weskPanel.update > u + 5, update);
    assert.deepEqual(page.problems, []);
  },
};

// ------------------------------------------------------------------ run

(async () => {
  const test = cases[caseName];
  if (!test) {
    console.error(`no case ${caseName}; the cases: ${Object.keys(cases).join(' ')}`);
    process.exit(2);
  }
  const browser = await chromium.launch({
    executablePath: process.env.WESK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    await test(browser);
    console.log(`${caseName}: passed`);
  } catch (error) {
    console.error(`${caseName}: ${error.stack || error}`);
    process.exitCode = 1;
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})();
