#!/usr/bin/env node
// The live panel page in a real browser: Debian's chromium, headless,
// driven by playwright-core. Each case opens dist's page (the build's
// panel.html) from file:// and checks it against the native wesk-panel,
// which nobody here wrote for the page: its pictures and its traces.
//
//   page_test.js CASE PAGE NATIVE_TOOL NATIVE_MODULES PANEL_CFG
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { readPng } = require('./png');

const [caseName, pagePath, nativeTool, nativeModules, panelCfg] = process.argv.slice(2);
if (!fs.existsSync(nativeTool)) {
  console.log(`no native build at ${nativeTool}: build the native preset (make) to compare`);
  process.exit(77);
}
const pageUrl = pathToFileURL(path.resolve(pagePath)).href;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wesk-page-'));

// ------------------------------------------------------------------ helpers

// At 1920 x 1080 the panel is shown at its panel.cfg size, one panel pixel
// a CSS pixel.
async function openPage(browser, hash = '', options = {}) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url().slice(0, 100)}`));
  page.on('request', (request) => {
    if (!/^(file|data|blob):/.test(request.url())) problems.push(`network request: ${request.url()}`);
  });
  await page.goto(pageUrl + hash);
  await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
  page.problems = problems;
  return page;
}

const trace = (page) => page.evaluate(() => window.weskPanel.trace);

async function step(page, times = 1) {
  const lines = [];
  for (let i = 0; i < times; i++) {
    await page.click('#step');
    lines.push(await trace(page));
  }
  return lines;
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

// The largest difference of any channel of any pixel, and where.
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

let renders = 0;
function nativeRender(settings, updates, night, scale = 1) {
  const out = path.join(work, `render${renders++}.png`);
  const args = ['render', panelCfg, '--modules', nativeModules, '--updates', String(updates), '--out', out];
  if (scale !== 1) args.push('--scale', String(scale));
  for (const [name, value] of Object.entries(settings)) args.push('--set', `${name}=${value}`);
  if (night) args.push('--night');
  execFileSync(nativeTool, args);
  return readPng(fs.readFileSync(out));
}

function nativeTrace(scenarioText) {
  const scenario = path.join(work, `case${renders++}.scenario`);
  const out = `${scenario}.trace`;
  fs.writeFileSync(scenario, scenarioText);
  execFileSync(nativeTool, ['run', scenario, '--panel', panelCfg, '--modules', nativeModules, '--trace', out, '--quiet']);
  return fs.readFileSync(out, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'));
}

// A point of a gauge's own pixels, as a scenario names it, in the page's
// CSS pixels.
async function gaugePoint(page, module, x, y) {
  const gauge = (await page.evaluate(() => window.weskPanel.gauges())).find((g) => g.name === module);
  assert.ok(gauge, `${module} on the panel`);
  const px = gauge.x + Math.trunc(x * gauge.width / gauge.ownWidth);
  const py = gauge.y + Math.trunc(y * gauge.height / gauge.ownHeight);
  const box = await page.locator('#panel').boundingBox();
  const scale = await page.evaluate(() => window.weskPanel.scale);
  return { x: box.x + (px + 0.5) / scale, y: box.y + (py + 0.5) / scale };
}

async function clickGauge(page, module, x, y) {
  const at = await gaugePoint(page, module, x, y);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.up();
}

// A trace line without the pointer's place, which is in the pixels of the
// panel as drawn.
const unplaced = (line) => line.replace(/ \| pointer \d+,\d+ /, ' | pointer ');

// The screens the page is held on: a phone, a laptop, a desktop, and the
// narrowest the page is made for (where the first slider is a scroll
// away); every one at two device pixels a CSS pixel.
const SCREENS = [
  { width: 390, height: 844, touch: true, firstSliderSeen: true },
  { width: 1280, height: 800, touch: false, firstSliderSeen: true },
  { width: 1920, height: 1080, touch: false, firstSliderSeen: true },
  { width: 320, height: 568, touch: true, firstSliderSeen: false },
];
const screenOptions = ({ width, height, touch }, ratio = 2) =>
  ({ viewport: { width, height }, deviceScaleFactor: ratio, hasTouch: touch, isMobile: touch });

// Everything axe-core finds against WCAG 2.1 levels A and AA.
async function accessibilityViolations(page) {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] });
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join('; ')})`);
  });
  return found;
}

// Names as `wesk-panel variables` lists them, and their ids.
const VARIABLE_IDS = {
  oil_pressure: 418, oil_temperature: 416, turbine_inlet_temperature: 631, torque: 629, gas_generator_rpm: 624,
  fuel_centre: 303, fuel_front: 304, fuel_rear: 305, fuel_selector: 307, airspeed: 61, outside_air_temperature: 350,
  flaps: 328,
};
const addressOf = (settings, extra = '') =>
  `#v=${Object.entries(settings).map(([name, value]) => `${VARIABLE_IDS[name]}:${value}`).join(',')}${extra}`;

const gaugePart = (line, module) => line.split(' | ').find((part) => part.startsWith(module + ' '));

// ------------------------------------------------------------------ cases

const CRUISE = {
  oil_pressure: 12240, oil_temperature: 626.67, turbine_inlet_temperature: 1751.67, torque: 0.74,
  gas_generator_rpm: 95, fuel_front: 44, fuel_centre: 58, fuel_rear: 22, fuel_selector: 3, airspeed: 110,
  outside_air_temperature: 0.01953125, flaps: 8192,
};
const PICTURES = [
  // name, values, updates before the picture, night
  ['ramp, cold, fuel off', { oil_temperature: 518.67, fuel_selector: 0, fuel_front: 48 }, 1, false],
  ['cruise, settled', CRUISE, 60, false],
  ['cruise at night', CRUISE, 60, true],
  ['past every stop', { oil_pressure: 99999, oil_temperature: 99999, turbine_inlet_temperature: -500, torque: 9,
                        gas_generator_rpm: 150, fuel_front: 999, airspeed: 400, outside_air_temperature: -1,
                        fuel_selector: 6, flaps: 16384 }, 80, false],
];

const cases = {
  // From file://: no console error or warning, no failed request, nothing
  // fetched from the network, and the host running.
  async load(browser) {
    const page = await openPage(browser);
    const first = await page.evaluate(() => window.weskPanel.update);
    await page.waitForFunction((from) => window.weskPanel.update > from + 3, first);
    assert.match(await trace(page), /^\d+ \d+\.\d{3}s \| Wesk_ASI \[3\]/);
    assert.equal(await page.locator('#error').textContent(), '');
    assert.deepEqual(page.problems, []);
  },

  // The canvas equals the native host's picture of the same values after
  // the same updates, within one level per channel.
  async pixels(browser) {
    for (const [name, values, updates, night] of PICTURES) {
      const page = await openPage(browser, addressOf(values, `&t=${updates - 1}&run=0${night ? '&night=1' : ''}`));
      const difference = largestDifference(await canvasPixels(page), nativeRender(values, updates, night));
      assert.ok(difference.largest <= 1, `${name}: ${difference.largest} levels apart at ${difference.x},${difference.y}`);
      assert.deepEqual(page.problems, [], name);
      await page.context().close();
    }
  },

  // On a screen of twice the density the host draws twice the pixels into
  // the same place on the page.
  async dense_screen(browser) {
    const sizeOf = (page) => page.evaluate(() => {
      const canvas = document.getElementById('panel');
      const box = canvas.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, cssWidth: box.width, cssHeight: box.height };
    });
    const one = await sizeOf(await openPage(browser, '#t=0&run=0'));
    assert.deepEqual(one, { width: one.cssWidth, height: one.cssHeight, cssWidth: one.cssWidth, cssHeight: one.cssHeight });
    const panel = fs.readFileSync(panelCfg, 'utf8').match(/^size_mm=(\d+),(\d+)/m);
    assert.deepEqual([one.width, one.height], [Number(panel[1]), Number(panel[2])], 'the window as panel.cfg sizes it');
    const two = await sizeOf(await openPage(browser, '#t=0&run=0', { deviceScaleFactor: 2 }));
    assert.deepEqual(two, { width: 2 * one.width, height: 2 * one.height, cssWidth: one.cssWidth, cssHeight: one.cssHeight });
  },

  // On each screen: no sideways scrolling, the whole panel in the window
  // at the top, the canvas holding one panel pixel for each device pixel
  // it covers, the picture the native host draws at that scale, the first
  // control in view beside or below the panel, and the panel still in view
  // with the last control scrolled to.
  async screens(browser) {
    for (const screen of SCREENS) {
      const name = `${screen.width}x${screen.height}`;
      const page = await openPage(browser, addressOf(CRUISE, '&t=59&run=0'), screenOptions(screen));
      const seen = await page.evaluate(() => {
        const canvas = document.getElementById('panel');
        const box = canvas.getBoundingClientRect();
        return { scrollWidth: document.documentElement.scrollWidth, width: innerWidth, height: innerHeight,
                 box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height },
                 pixels: [canvas.width, canvas.height], ratio: devicePixelRatio, panelScale: window.weskPanel.panelScale };
      });
      assert.ok(seen.scrollWidth <= seen.width, `${name}: ${seen.scrollWidth} CSS pixels wide in a window of ${seen.width}`);
      const { box } = seen;
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= seen.width && box.bottom <= seen.height,
        `${name}: the panel at ${JSON.stringify(box)} lies outside the window`);
      assert.ok(box.width >= 0.6 * Math.min(1280, seen.width), `${name}: the panel is only ${box.width} CSS pixels wide`);
      assert.deepEqual(seen.pixels, [Math.round(box.width * seen.ratio), Math.round(box.height * seen.ratio)],
        `${name}: canvas pixels against its ${box.width} x ${box.height} CSS pixels at ${seen.ratio}`);
      const difference = largestDifference(await canvasPixels(page), nativeRender(CRUISE, 60, false, seen.panelScale));
      assert.ok(difference.largest <= 1, `${name}: ${difference.largest} levels from the native host's picture ` +
                `at ${seen.panelScale} at ${difference.x},${difference.y}`);
      const first = await page.locator('#v418').boundingBox();
      if (screen.firstSliderSeen) {
        assert.ok(first.y + first.height <= seen.height, `${name}: the first slider starts at ${first.y}, out of view`);
      }
      await page.locator('#v328').scrollIntoViewIfNeeded();
      const panelAfter = await page.locator('#panel').boundingBox();
      assert.ok(panelAfter.y >= 0 && panelAfter.y + panelAfter.height <= seen.height,
        `${name}: with the flaps slider in view the panel is at ${panelAfter.y}`);
      assert.deepEqual(page.problems, [], name);
      await page.context().close();
    }
  },

  // A phone's taps on the selector's FRONT label and on the flaps' down
  // end send their events, as the native host's trace of clicks there.
  async touch(browser) {
    const page = await openPage(browser, '#t=0&run=0', screenOptions(SCREENS[0], 3));
    let at = await gaugePoint(page, 'Wesk_Tank_Switch', 20, 70);
    await page.touchscreen.tap(at.x, at.y);
    const selector = await step(page, 2);
    assert.deepEqual(selector.map(unplaced), nativeTrace('at 1 click Wesk_Tank_Switch:20,70\nat 2 end\n').slice(1).map(unplaced));
    assert.match(selector[0], /events Wesk_Tank_Switch click 0x101A5 \(fuel selector front\)$/);
    at = await gaugePoint(page, 'Wesk_Flaps', 30, 90);
    await page.touchscreen.tap(at.x, at.y);
    const [flaps] = await step(page);
    assert.match(flaps, /events Wesk_Flaps click 0x100DE \(flaps down\)$/);
    // A touch that slides off where it landed sends nothing.
    const box = await page.locator('#panel').boundingBox();
    const cdp = await page.context().newCDPSession(page);
    const touchAt = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
    await touchAt('touchStart', at.x, at.y);
    await touchAt('touchMove', at.x + 30, at.y);
    await touchAt('touchEnd');
    const [slid] = await step(page);
    assert.match(slid, /\| events -$/, 'a touch that slid sent nothing');
    assert.ok(box.width < 400, 'on the phone the panel is scaled down');
    assert.deepEqual(page.problems, []);
  },

  // By the keyboard alone: Tab reaches the panel's click zones, each ringed
  // over its place and named by what it does; the arrows move between them;
  // Enter on the selector's FRONT and Space on the flaps' down end send what
  // a click there sends, as the native host's trace.
  async keyboard(browser) {
    const page = await openPage(browser, '#t=0&run=0', screenOptions(SCREENS[1]));
    const focused = () => page.evaluate(() => {
      const e = document.activeElement;
      const box = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      return { name: e.getAttribute('aria-label') || e.textContent, zone: e.dataset.zone,
               outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
               middle: [box.left + box.width / 2, box.top + box.height / 2] };
    });
    let presses = 0;
    while ((await focused()).zone === undefined) {
      assert.ok(++presses < 10, 'the panel\'s first click zone within ten Tabs of the top');
      await page.keyboard.press('Tab');
    }
    const zones = await page.evaluate(() => window.weskPanel.zones());
    assert.deepEqual(zones.map((z) => z.label),
      ['Fuel selector off', 'Fuel selector front', 'Fuel selector centre', 'Fuel selector rear', 'Flaps down', 'Flaps up']);
    const seen = [];
    for (let i = 0; i < zones.length; i++) {
      const now = await focused();
      seen.push(now.name);
      assert.ok(now.outline, `${now.name}: a focus ring`);
      // The button lies over its zone: the host finds the zone's event under its middle.
      const gauge = (await page.evaluate(() => window.weskPanel.gauges()))[zones[i].gauge];
      const [x, y] = await page.evaluate(([cx, cy]) => window.weskPanel.toPanel(cx, cy), now.middle);
      assert.ok(x >= gauge.x && x < gauge.x + gauge.width && y >= gauge.y && y < gauge.y + gauge.height,
        `${now.name}: its ring at ${x},${y} is on its gauge`);
      await page.keyboard.press(i % 2 === 0 ? 'ArrowRight' : 'Tab');
    }
    assert.deepEqual(seen, zones.map((z) => z.label), 'each zone in turn, by arrow and by Tab');
    await page.locator('#zones button[data-zone="1"]').focus();
    await page.keyboard.press('Enter');
    await page.locator('#step').focus();
    await page.keyboard.press('Enter');
    const [selector] = [await trace(page)];
    assert.equal(unplaced(selector), unplaced(nativeTrace('at 1 click Wesk_Tank_Switch:20,70\nat 1 end\n')[1]));
    await page.locator('#zones button[data-zone="4"]').focus();
    await page.keyboard.press('Space');
    await page.locator('#step').focus();
    await page.keyboard.press('Space');
    assert.match(await trace(page), /events Wesk_Flaps click 0x100DE \(flaps down\)$/);
    assert.deepEqual(page.problems, []);
  },

  // axe-core finds nothing against WCAG 2.1 A and AA on the phone and the
  // laptop, live and with the default scenario paused; every slider says
  // its value with its unit.
  async accessibility(browser) {
    for (const [screen, hash] of [[SCREENS[0], '#t=0&run=0'], [SCREENS[1], '#src=default&t=300&run=0']]) {
      const page = await openPage(browser, hash, screenOptions(screen));
      assert.deepEqual(await accessibilityViolations(page), [], `${screen.width}x${screen.height} ${hash}`);
      await page.context().close();
    }
    const page = await openPage(browser, '#t=0&run=0');
    await page.fill('#t418', '50');
    await page.press('#t418', 'Tab');
    assert.equal(await page.getByRole('slider', { name: 'Oil pressure' }).getAttribute('aria-valuetext'), '50 psi');
    assert.equal(await page.getByRole('spinbutton', { name: 'Oil pressure, psi' }).inputValue(), '50');
    for (const role of ['slider', 'spinbutton', 'combobox', 'checkbox', 'button']) {
      for (const control of await page.getByRole(role).all()) {
        const name = await control.evaluate((e) => e.labels?.[0]?.textContent || e.getAttribute('aria-label') || e.textContent);
        assert.ok(name && name.trim(), `a ${role} without a name`);
        if (role === 'slider' && !(await control.isDisabled())) {
          assert.match(await control.getAttribute('aria-valuetext') || '', /^-?[\d.]+ \S/, `${name}: its value and unit`);
        }
      }
    }
  },

  // Every control against the gauge element it moves: each typed in a
  // value of its own, in the dial's unit, and each element reading it (and
  // no other control's) once the needles have arrived. The selector and
  // the flaps move the switch's handle and the lever.
  async every_control(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    const table = [
      // control, typed (dial unit), gauge, element, display value it reads
      ['#t418', '55', 'Wesk_Oil_Pressure', 3, '55.000'],
      ['#t416', '85', 'Wesk_Oil_Temp', 3, '85.000'],
      ['#t631', '640', 'Wesk_TIT', 3, '640.000'],
      ['#t629', '35', 'Wesk_Torque', 3, '35.000'],
      ['#t624', '92.5', 'Wesk_RPM', 3, '92.500'],
      ['#t304', '31', 'Wesk_Fuel_Qty', 5, '31.000'],
      ['#t303', '44', 'Wesk_Fuel_Qty', 4, '44.000'],
      ['#t305', '12', 'Wesk_Fuel_Qty', 3, '12.000'],
      ['#t61', '135', 'Wesk_ASI', 3, '135.000'],
      ['#t350', '-12', 'Wesk_OAT', 3, '-12.000'],
      ['#t328', '50', 'Wesk_Flaps', 2, '8192.000'],
    ];
    for (const [control, typed] of table) {
      await page.fill(control, typed);
      await page.press(control, 'Tab');
    }
    await page.selectOption('#v307', '6');  // REAR
    table.push(['#v307', 'REAR', 'Wesk_Tank_Switch', 2, '3.000']);
    const line = (await step(page, 150)).at(-1);
    for (const [control, typed, module, element, reads] of table) {
      const part = gaugePart(line, module);
      const found = new RegExp(`\\[${element}\\](-?[\\d.]+)`).exec(part);
      assert.ok(found, `${control}: no element ${element} in ${part}`);
      assert.equal(found[1], reads, `${control} set to ${typed}: ${module} element ${element} reads ${found[1]} (${part})`);
    }
    assert.deepEqual(page.problems, []);
  },

  // Values typed that the aircraft cannot have are refused or held, with a
  // word beside the field; values past the dial that it can have are taken
  // and said to be off the scale; the failures are named by what fails and
  // each control tells its help when it has the focus.
  async pilot_words(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    const type = async (id, text) => {
      await page.fill(`#t${id}`, text);
      await page.press(`#t${id}`, 'Tab');
      return { say: await page.locator(`#say${id}`).textContent(), value: await page.evaluate((i) => window.weskPanel.value(i), id) };
    };
    const cases = [
      // id, typed, the simulator's value taken, the word beside it
      [418, '-20', 0, /refused: an oil pressure is not below 0 psi; 0 psi taken/],
      [328, '130', 16384, /refused: the flaps go no further than full, 100 %; 100 % taken/],
      [416, '-300', 0, /refused: nothing is colder than −273.15 °C/],
      [61, '300', 300 / 1.15, /^off the scale: the dial reads up to 220 mph$/],
      [350, '-55', -55 / 256, /^off the scale: the dial reads down to -40 °C$/],
      [629, '20', 20 / 43, /^$/],
    ];
    for (const [id, typed, simValue, word] of cases) {
      const { say, value } = await type(id, typed);
      assert.ok(Math.abs(value - simValue) < 1e-9, `${id} typed ${typed}: the aircraft holds ${value}, not ${simValue}`);
      assert.match(say, word, `${id} typed ${typed}`);
    }
    const [, flaps] = /Wesk_Flaps \[2\]([\d.]+)/.exec((await step(page, 90)).at(-1));
    assert.equal(flaps, '16384.000', 'the lever stops at full travel');

    assert.equal((await page.locator('label[for=fail20]').textContent()).trim(), 'Engine instruments and fuel quantity fail');
    assert.equal((await page.locator('label[for=fail3]').textContent()).trim(), 'Airspeed indicator fail');
    const visible = await page.evaluate(() => document.querySelector('main').innerText);
    for (const jargon of [/Failure \d/, /Wesk_/, /on dial/, /\/\d+\.\d+/, /#\d/]) {
      assert.doesNotMatch(visible, jargon, 'developer words on the page');
    }
    assert.match(await page.locator('#how').textContent(), /slider.*Tab/s);
    const help = page.locator('#help418');
    assert.equal(await help.isVisible(), false);
    await page.focus('#v418');
    assert.equal(await help.isVisible(), true, 'the help shows with the focus');
    assert.match(await help.textContent(), /oil pressure/i);
    assert.equal(await page.locator('#v418').evaluate((e) => e.closest('.variable').title), await help.textContent(), 'and on hover');
    assert.deepEqual(page.problems, []);
  },

  // The address is read again when it changes in the same tab; each part
  // the page cannot read is left out with a note and never stops it; an
  // update past the scenario's end opens at the end after no more updates
  // than the scenario has; the address follows what is shown.
  async links(browser) {
    const shipped = nativeTrace(fs.readFileSync(path.join(path.dirname(panelCfg), 'default.scenario'), 'utf8'));
    const last = shipped.length - 1;
    const malformed = [
      ['#t=%', /“t=%” is not a well-formed part/],
      ['#v=418:%E0%A4%A', /is not a well-formed part/],
      ['#src=%ZZ', /is not a well-formed part/],
      ['#t=abc&run=0', /t=abc: not a number of updates/],
      ['#v=999:5,418:x,61:60&run=0', /variable 999: not one of this panel's; variable 418: “x” is not a number/],
      ['#fail=77,3&night=maybe', /failure 77: no gauge of this panel knows it; night=maybe: only 0 or 1/],
      ['#v=307:5', /Fuel tank selected: 5 is no position of the selector/],
      ['#v=418:-2880', /Oil pressure: -20 psi refused/],
      ['#zoom=3', /“zoom” means nothing to this page/],
    ];
    for (const [hash, note] of malformed) {
      const page = await openPage(browser, hash);
      assert.match(await page.locator('#notes').textContent(), note, hash);
      assert.deepEqual(page.problems, [], hash);
      assert.ok(!/%|zoom|abc|999|77|maybe/.test(new URL(page.url()).hash), `${hash}: the address now ${new URL(page.url()).hash}`);
      await page.context().close();
    }
    let page = await openPage(browser, '#fail=77,3&run=0');
    assert.equal(await page.isChecked('#fail3'), true, 'the readable part is kept');
    await page.context().close();

    page = await openPage(browser, '#src=default&t=1000000');
    assert.equal(await page.evaluate(() => window.weskPanel.update), last);
    assert.ok(await page.evaluate(() => window.weskPanel.hostUpdates) <= last + 1, 'no more updates than the scenario');
    assert.equal(await trace(page), shipped[last]);
    assert.match(await page.locator('#notes').textContent(), new RegExp(`past the scenario's end: shown at its end, update ${last}`));
    await page.waitForFunction((end) => location.hash.includes(`t=${end}`) && location.hash.includes('run=0'), last);
    await page.context().close();

    page = await openPage(browser, '#t=1000000&run=0');
    assert.ok(await page.evaluate(() => window.weskPanel.hostUpdates) <= 18 * 60 + 1, 'a live panel runs a minute at most');
    await page.context().close();

    // Changed in the same tab: what a page opened there shows.
    page = await openPage(browser, '#t=0&run=0');
    const cruise = addressOf(CRUISE, '&night=1&fail=3&t=59&run=0');
    await page.evaluate((hash) => { location.hash = hash; }, cruise);
    await page.waitForFunction(() => window.weskPanel.update === 59);
    const fresh = await openPage(browser, cruise);
    assert.equal(await trace(page), await trace(fresh));
    assert.equal(largestDifference(await canvasPixels(page), await canvasPixels(fresh)).largest, 0);
    assert.equal(await page.isChecked('#night'), true);
    await page.evaluate(() => { location.hash = '#src=default&t=306&run=0'; });
    await page.waitForFunction(() => window.weskPanel.update === 306);
    assert.equal(await trace(page), shipped[306]);
    assert.equal(await page.isChecked('#night'), false, 'night as the address says');
    assert.equal(await page.isChecked('#fail3'), false, 'failures as the address says');

    // Played to its end, the address says so.
    await page.evaluate((from) => { location.hash = `#src=default&t=${from}`; }, last - 20);
    await page.waitForFunction((end) => !window.weskPanel.playing && window.weskPanel.update === end, last, { timeout: 10000 });
    await page.waitForFunction((end) => location.hash.includes(`t=${end}`) && location.hash.includes('run=0'), last);
    assert.deepEqual(page.problems, []);
  },

  // A click on the selector's FRONT label sends its event and turns the
  // handle in the same update; the trace equals the native host's of a
  // scenario that clicks there.
  async tank_selector(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    const before = await canvasPixels(page);
    await clickGauge(page, 'Wesk_Tank_Switch', 20, 70);
    const lines = await step(page, 3);
    assert.match(gaugePart(lines[0], 'Wesk_Tank_Switch'), /\[2\]1\.000#1/);
    assert.match(lines[0], /events Wesk_Tank_Switch click 0x101A5 \(fuel selector front\)$/);
    assert.deepEqual(lines, nativeTrace('at 1 click Wesk_Tank_Switch:20,70\nat 3 end\n').slice(1));
    assert.ok(largestDifference(await canvasPixels(page), before).largest > 100, 'the handle turned');
  },

  // A click on the flaps' down end: the event in its update, with the
  // lever where it was, since the lever steps after the element pass; from
  // the next update on 200 units an update, as the native host's trace of
  // the same click.
  async flaps(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    await clickGauge(page, 'Wesk_Flaps', 30, 90);
    const lines = await step(page, 5);
    assert.match(lines[0], /events Wesk_Flaps click 0x100DE \(flaps down\)$/);
    const lever = lines.map((line) => Number(/Wesk_Flaps \[2\]([\d.]+)>/.exec(line)[1]));
    assert.deepEqual(lever, [0, 200, 400, 600, 800]);
    assert.deepEqual(lines, nativeTrace('at 1 click Wesk_Flaps:30,90\nat 5 end\n').slice(1));
  },

  // Night changes the picture to the native host's night picture and the
  // trace not at all; a failure key holds exactly the needles that name
  // it, and they move again once it clears.
  async night_and_failure(browser) {
    const page = await openPage(browser, addressOf(CRUISE, '&t=59&run=0'));
    const day = await trace(page);
    await page.check('#night');
    let difference = largestDifference(await canvasPixels(page), nativeRender(CRUISE, 60, true));
    assert.ok(difference.largest <= 1, `night: ${difference.largest} levels apart at ${difference.x},${difference.y}`);
    assert.equal(await trace(page), day);
    await page.uncheck('#night');
    difference = largestDifference(await canvasPixels(page), nativeRender(CRUISE, 60, false));
    assert.ok(difference.largest <= 1, `day again: ${difference.largest} levels apart`);

    await page.check('#fail20');
    await page.fill('#t418', '20');  // oil pressure, psi
    await page.fill('#t61', '50');   // airspeed, mph
    const [held] = await step(page);
    for (const module of ['Wesk_Torque', 'Wesk_TIT', 'Wesk_RPM', 'Wesk_Oil_Pressure', 'Wesk_Oil_Temp', 'Wesk_Fuel_Qty']) {
      const needles = gaugePart(held, module).match(/\/[\d.]+\*?/g);
      assert.ok(needles.every((n) => n.endsWith('*')), `${module} held: ${gaugePart(held, module)}`);
    }
    assert.equal(gaugePart(held, 'Wesk_Oil_Pressure').match(/\/[\d.]+/)[0], gaugePart(day, 'Wesk_Oil_Pressure').match(/\/[\d.]+/)[0]);
    assert.doesNotMatch(gaugePart(held, 'Wesk_ASI'), /\*/);
    assert.notEqual(gaugePart(held, 'Wesk_ASI'), gaugePart(day, 'Wesk_ASI'));
    await page.uncheck('#fail20');
    const [free] = await step(page);
    assert.doesNotMatch(free, /\*/);
    assert.notEqual(gaugePart(free, 'Wesk_Oil_Pressure'), gaugePart(held, 'Wesk_Oil_Pressure').replace('*', ''));
  },

  // The oil pressure slider to the top: the needle turns 6 degrees an
  // update, its limit, until it arrives.
  async slider_slew(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    await page.locator('#v418').fill('100');
    assert.equal(await page.evaluate(() => document.getElementById('t418').value), '100');
    assert.match(await page.locator('#v418 ~ .sim').textContent(), /^simulator: 14400 lb\/ft²$/);
    const angles = (await step(page, 60)).map((line) => Number(/Wesk_Oil_Pressure \[3\]100\.000\/([\d.]+)/.exec(line)[1]));
    const turns = angles.map((a, i) => ((a - (i === 0 ? 209.87 : angles[i - 1]) + 540) % 360) - 180);
    const moving = turns.filter((t) => Math.abs(t) > 0.005);
    assert.ok(moving.length > 10, `the needle moved for ${moving.length} updates`);
    for (const t of moving.slice(0, -1)) assert.ok(Math.abs(t - 6) < 0.015, `a turn of ${t} degrees, not 6`);
    assert.ok(moving.at(-1) > 0 && moving.at(-1) <= 6.01, 'the last turn arrives');
    assert.equal(angles.at(-1), angles.at(-2), 'it stays');
  },

  // The address keeps the values, night, failures and time: a second page
  // opened at it shows the same picture and trace once the needles have
  // arrived, live, and at once in a scenario.
  async address(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    await page.fill('#t631', '700');
    await page.fill('#t629', '30');  // torque, psi: the RPM vernier would take minutes to arrive
    await page.check('#night');
    await page.check('#fail3');
    await step(page, 70);
    await page.waitForFunction(() => location.hash.includes('t=70'));
    const url = page.url();
    assert.match(url, /night=1/);
    assert.match(url, /fail=3/);
    const again = await openPage(browser, new URL(url).hash);
    assert.equal(await trace(again), await trace(page));
    assert.equal(largestDifference(await canvasPixels(again), await canvasPixels(page)).largest, 0);
    assert.equal(await again.isChecked('#night'), true);
    assert.equal(await again.isChecked('#fail3'), true);

    await page.selectOption('#source', 'default');
    await page.locator('#scrubber').fill('306');
    await page.waitForFunction(() => location.hash.includes('t=306'));
    const replay = await openPage(browser, new URL(page.url()).hash);
    assert.equal(await trace(replay), await trace(page));
    assert.equal(await replay.evaluate(() => window.weskPanel.playing), false);
  },

  // The default scenario and a dropped one: scrubbing and stepping show
  // the native host's trace line of that update, and play runs on.
  async scenarios(browser) {
    const page = await openPage(browser, '#t=0&run=0');
    const shipped = nativeTrace(fs.readFileSync(path.join(path.dirname(panelCfg), 'default.scenario'), 'utf8'));
    await page.selectOption('#source', 'default');
    for (const update of [0, 18, 306, 700, shipped.length - 1]) {
      await page.locator('#scrubber').fill(String(update));
      assert.equal(await trace(page), shipped[update], `default scenario, update ${update}`);
    }
    await page.locator('#scrubber').fill('305');
    assert.deepEqual(await step(page, 2), shipped.slice(306, 308));
    assert.match(await page.locator('#elements').textContent(), /Flapslever1 % of fullmoved -4, 0 px/);

    const mine = 'at 0 set airspeed=90\nat 3 fail 3\nat 4 set airspeed=20\nat 8 end\n';
    const dropped = await page.evaluateHandle((text) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], 'mine.scenario'));
      return transfer;
    }, mine);
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: dropped });
    // The drop is read asynchronously: until it is, the page still stands
    // paused at update 307 of the default scenario, which would pass a wait
    // on the update alone.
    await page.waitForFunction(() => document.querySelector('#source').value === 'dropped'
      && window.weskPanel.update >= 8 && !window.weskPanel.playing);
    assert.equal(await trace(page), nativeTrace(mine)[8]);
    assert.match(await page.locator('#status').textContent(), /^mine\.scenario, paused$/);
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
