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

async function openPage(browser, hash = '', options = {}) {
  const context = await browser.newContext({ viewport: { width: 1500, height: 1000 }, ...options });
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
function nativeRender(settings, updates, night) {
  const out = path.join(work, `render${renders++}.png`);
  const args = ['render', panelCfg, '--modules', nativeModules, '--updates', String(updates), '--out', out];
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

// The page at a point of a gauge's own pixels, as a scenario names it.
async function clickGauge(page, module, x, y) {
  const gauge = (await page.evaluate(() => window.weskPanel.gauges())).find((g) => g.name === module);
  assert.ok(gauge, `${module} on the panel`);
  const px = gauge.x + Math.trunc(x * gauge.width / gauge.ownWidth);
  const py = gauge.y + Math.trunc(y * gauge.height / gauge.ownHeight);
  const box = await page.locator('#panel').boundingBox();
  const scale = await page.evaluate(() => window.weskPanel.scale);
  await page.mouse.move(box.x + (px + 0.25) / scale, box.y + (py + 0.25) / scale);
  await page.mouse.down();
  await page.mouse.up();
  return { px, py };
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
    assert.match(await page.locator('#v418 ~ .sim').textContent(), /^14400 lb\/ft²$/);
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
    assert.match(await page.locator('#elements').textContent(), /Wesk_Flaps2200\.000>-4,0/);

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
