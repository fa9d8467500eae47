#!/usr/bin/env node
// The live panel page's own frame cost, in headless chromium: one host
// update and one draw of the full shipped panel onto the page's canvas,
// with every needle moving (each update sweeps every variable to a new
// value, faster than the needles may turn), as the page itself measures
// it, at one and at two device pixels per panel pixel. The goal: at most
// 2 ms at one. The browser's clock counts in tenths of a millisecond.
//
//   bench/page_frame_cost.js [dist/panel.html]
//
// Beside it, build/bench/bench/panel_bench's HostFrame is the same update
// and draw of the native host, optimised, on a panel of the gauges at
// their pictures' own size.
'use strict';

const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const page_path = process.argv[2] || 'dist/panel.html';
const updates = 1000;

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
  for (const scale of [1, 2]) {
    const context = await browser.newContext({ deviceScaleFactor: scale, viewport: { width: 1920, height: 1080 } });
    const page = await context.newPage();
    await page.goto(pathToFileURL(path.resolve(page_path)).href + '#t=0&run=0');
    await page.waitForFunction(() => window.weskPanel && window.weskPanel.update >= 0);
    await page.evaluate((n) => window.weskPanel.measure(n), 200);  // warm up the engine's compiler
    const times = await page.evaluate((n) => window.weskPanel.measure(n), updates);
    const size = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
    const { median, p95, max } = summary(times);
    console.log(`page, ${scale} device pixel${scale > 1 ? 's' : ''} a panel pixel (${size[0]}x${size[1]}), ${updates} updates: ` +
                `update + draw median ${median.toFixed(3)} ms, 95th percentile ${p95.toFixed(3)} ms, ` +
                `slowest ${max.toFixed(3)} ms${scale === 1 ? ` (goal 2 ms: ${median <= 2 ? 'met' : 'NOT met'})` : ''}`);
    await context.close();
  }
  await browser.close();
})();
