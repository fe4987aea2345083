#!/usr/bin/env node
// Seek latency in the page, in headless Chromium: from the seek request (the page's call, as a click
// or a key makes it) to the first new picture drawn, for seeks to the start, the middle and the end
// of the demo, each both back (the worker rebuilds the machine and replays to the point) and forward
// (the run is carried on unseen); median and worst of several. Optionally on a few cores with a CPU
// load beside it.
//
// usage: bench/page_seek.js WEB_DIR [--runs N] [--cores 0,1] [--load N] [--json FILE]
//   --runs   seeks of each kind (default 5)
//   --cores  runs Chromium (and the load) on these cores only (taskset)
//   --load N stress-ng --cpu N on the same cores; 0: one per core
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const path = require('path');
const {Serve, Browser, sleep} = require('../tests/web/cdp.js');

const args = process.argv.slice(2);
const webDir = path.resolve(args[0] || 'build/web');
const option = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? null : args[i + 1];
};
const runs = Number(option('--runs')) || 5;
const cores = option('--cores');
const load = args.includes('--load') ? Number(option('--load')) || 0 : null;
const jsonOut = option('--json');

function Summary(values) {
  const v = [...values].sort((a, b) => a - b);
  return {n: v.length, median: v[Math.floor((v.length - 1) / 2)], worst: v[v.length - 1], all: values};
}

async function Main() {
  const server = await Serve(webDir);
  const port = server.address().port;
  const browser = new Browser({prefix: cores ? ['taskset', '-c', cores] : []});
  let stress = null;
  const result = {cores: cores || 'all', machineLoadAverage: fs.readFileSync('/proc/loadavg', 'utf8').trim(),
                  load: load === null ? 'none' : `stress-ng --cpu ${load || 'one per core'}`, runs};
  try {
    const {page, evaluate, waitFor} = await browser.openPage();
    if (load !== null) {
      const n = load || (cores ? cores.split(',').length : require('os').cpus().length);
      stress = spawn(cores ? 'taskset' : 'stress-ng',
                     [...(cores ? ['-c', cores, 'stress-ng'] : []), '--cpu', String(n), '--timeout', '900'],
                     {stdio: 'ignore'});
    }
    await page('Page.navigate', {url: `http://127.0.0.1:${port}/index.html?answer=2`});
    if (!await waitFor('DemoPage.stats.firstPictureAt > 0 && DemoPage.order', 20000)) throw new Error('no picture');
    const order = await evaluate('DemoPage.order');
    const last = order.steps[order.endStep - 1];
    // The points: the start, the middle (a time) and the last picture (a step's tick).
    const points = {
      start: {kind: 'tick', value: 0, ns: 0},
      middle: {kind: 'time', value: Math.round(last.timeNs / 2), ns: last.timeNs / 2},
      end: {kind: 'tick', value: last.tick, ns: last.timeNs},
    };
    // From where each kind of seek starts: back from after the point, forward from before it.
    const from = {start: {back: points.middle}, middle: {back: points.end, forward: points.start},
                  end: {forward: points.start}};
    const seek = async (p) => {
      const n = await evaluate('DemoPage.stats.seeks.length');
      await evaluate(`DemoPage.seekTo({kind: '${p.kind}', value: ${p.value}})`);
      if (!await waitFor(`DemoPage.stats.seeks.length > ${n}`, 30000)) throw new Error('a seek did not land');
      // Played on a little, as a viewer would before the next seek.
      await sleep(400);
      return evaluate(`DemoPage.stats.seeks[${n}]`);
    };
    result.latencyMs = {};
    for (const [name, target] of Object.entries(points)) {
      for (const [direction, origin] of Object.entries(from[name])) {
        const times = [];
        for (let i = 0; i < runs; ++i) {
          await seek(origin);
          times.push(await seek(target));
        }
        result.latencyMs[`${name}, ${direction}`] = Summary(times);
      }
    }
    result.underruns = await evaluate('DemoPage.stats.underruns');
  } finally {
    if (stress) stress.kill();
    browser.close();
    server.close();
  }
  const text = JSON.stringify(result, (k, v) => (typeof v === 'number' ? Number(v.toFixed(1)) : v), 2);
  console.log(text);
  if (jsonOut) fs.writeFileSync(jsonOut, text + '\n');
}

Main().catch((e) => {
  console.error('page_seek: ' + (e.stack || e));
  process.exit(1);
});
