#!/usr/bin/env node
// The live panel page's own frame cost, in headless chromium: one host
// update and the presentation of what it changed (the rectangles the host
// restored, put on the canvas), as the page's clock does it, at device
// pixel ratios 1, 2 and 3 with the shipped panel at its own CSS size, so
// the host draws 1, 2 and 3 panel pixels to each of the panel.cfg's.
//
// - While the default scenario plays: its whole play's cost over its
//   frames, the best of five plays (the browser's clock counts in tenths
//   of a millisecond, so one frame at a time is too coarse). The goals: at
//   most 0.3, 0.6 and 1.2 ms. bench/shipped_panel_bench is the native
//   host's figure for the same panel and scenario.
// - With every needle moving (each update sweeps every variable to a new
//   value, faster than the needles may turn): the median and the slowest.
//
//   bench/page_frame_cost.js [dist/panel.html] [LINES]
//
// The closing lines, one per device pixel ratio, go to LINES as well when
// it is given (make bench prints them last).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const page_path = process.argv[2] || 'dist/panel.html';
const lines_path = process.argv[3];
const updates = 1000;
const goals = { 1: 0.3, 2: 0.6, 3: 1.2 };

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted.at(-1) };
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.WESK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const closing = [];
  for (const ratio of [1, 2, 3]) {
    const context = await browser.newContext({ deviceScaleFactor: ratio, viewport: { width: 1920, height: 1080 } });
    const page = await context.newPage();
    await page.goto(pathToFileURL(path.resolve(page_path)).href + '#t=0&run=0');
    await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
    const size = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
    await page.evaluate(() => window.weskPanel.measureScenario());  // warm up the engine's compiler
    let best = Infinity;
    let frames = 0;
    for (let play = 0; play < 5; play++) {
      const run = await page.evaluate(() => window.weskPanel.measureScenario());
      frames = run.frames;
      best = Math.min(best, run.ms / run.frames);
    }
    await page.evaluate((n) => window.weskPanel.measure(n), 200);
    const { median, max } = summary(await page.evaluate((n) => window.weskPanel.measure(n), updates));
    console.log(`page at device pixel ratio ${ratio} (${size[0]}x${size[1]}): the default scenario, ${frames} frames, ` +
                `${best.toFixed(3)} ms per frame (goal ${goals[ratio]} ms: ${best <= goals[ratio] ? 'met' : 'NOT met'}); ` +
                `every needle moving, ${updates} updates: median ${median.toFixed(3)} ms, slowest ${max.toFixed(3)} ms`);
    closing.push(`page at device pixel ratio ${ratio}: ${best.toFixed(3)} ms per frame`);
    await context.close();
  }
  await browser.close();
  if (lines_path) fs.writeFileSync(lines_path, closing.join('\n') + '\n');
  else console.log(closing.join('\n'));
})();
