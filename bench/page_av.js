#!/usr/bin/env node
// The page over a whole run in headless Chromium: picture against sound (A/V offset), sound underruns,
// Esc-to-picture latency and the CPU of the browser's processes; optionally on a few cores with a
// CPU load beside it. Works on this page and on the single-thread page that came before it (that one
// has no picture times: its picture's machine time is read from the tick counter, 16.7 ms steps).
//
// usage: bench/page_av.js WEB_DIR [--cores 0,1] [--load N] [--json FILE]
//   --cores  runs Chromium (and the load) on these cores only (taskset)
//   --load N stress-ng --cpu N on the same cores (apt-get install stress-ng); 0: one per core
// Prints one JSON object; A/V offset = machine time of the picture on screen minus that of the sound
// heard then (negative: the picture is behind). A picture that does not change stands for every
// retrace until the next one. Takes about 2.5 minutes.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const path = require('path');
const {Serve, Browser, TreeCpuSeconds, sleep} = require('../tests/web/cdp.js');

const args = process.argv.slice(2);
const webDir = path.resolve(args[0] || 'build/web');
const option = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? null : args[i + 1];
};
const cores = option('--cores');
const load = args.includes('--load') ? Number(option('--load')) || 0 : null;
const jsonOut = option('--json');
const isWorkerPage = fs.existsSync(path.join(webDir, 'worker.js'));
const Rate = 44100;
const RetraceNs = 1e9 / 70;
const EndTick = 7460;  // the end picture is held from about tick 7290
// The tick counter's machine time: 60 a second from the first row on (checked against capture traces).
const TickNs = (t) => 75e6 + t * 1e9 / 60;

function Quantiles(values) {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return null;
  const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  const within = v.filter((x) => Math.abs(x) < RetraceNs / 1e6 + 0.01).length;
  return {n: v.length, median: q(0.5), p01: q(0.01), p99: q(0.99), min: v[0], max: v[v.length - 1],
          worstAbs: Math.max(Math.abs(v[0]), Math.abs(v[v.length - 1])), withinOneRetrace: within / v.length};
}

// Sampling injected into the single-thread page: its audio callbacks (the stream position and the
// silence still to come before it, when the buffer plays) and, at every animation frame, the machine
// time of the newest picture and the output's context time. The probes (WebProbe*) are three lines
// added to that build's web_host.cpp for measuring; without them the picture's time is read from the
// tick counter, which also counts the prompt's time, so only the drift is meaningful.
const OldSampler = `(() => {
  const d = DemoPage, s = window.__bench = {callbacks: [], measure: [], frames: []};
  const probes = typeof Module._WebProbeShownNs === 'function';
  s.probes = probes;
  const node = d.audioNode, original = node.onaudioprocess;
  node.onaudioprocess = (event) => {
    if (!s.first && d.stats.audioFrames > 0) s.first = {time: event.playbackTime, supplied: d.stats.audioFrames};
    if (probes) s.callbacks.push(event.playbackTime, Module._WebProbeConsumed(), Module._WebProbePad());
    else s.callbacks.push(event.playbackTime, d.stats.audioFrames - 2560, 0);
    original(event);
  };
  let last = -1;
  const loop = (t) => {
    const ctx = d.audio, ts = ctx.getOutputTimestamp();
    const heard = ts.contextTime + (t + 16.7 - ts.performanceTime) / 1000;
    const cb = s.callbacks;
    let k = cb.length - 3;
    while (k > 0 && cb[k] > heard) k -= 3;
    if (d.mode === 0x13 && Module.calledRun && k >= 0 && cb[k] <= heard) {
      const frames = cb[k + 1] + Math.max(0, (heard - cb[k]) * ${Rate} - Math.min(cb[k + 2], 1024));
      const shown = probes ? Module._WebProbeShownNs() : 75e6 + Module._WebTicks() * 1e9 / 60;
      if (shown !== last) s.frames.push(shown);
      last = shown;
      s.measure.push(t + 16.7, frames * 1e9 / ${Rate}, shown);
    }
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  return true;
})()`;

function NewOffsets(measure, frameTimes) {
  const times = [...frameTimes].sort((a, b) => a - b);
  const out = [];
  let j = 0;
  for (let i = 0; i < measure.length; i += 3) {
    const at = measure[i], heard = measure[i + 1], shown = measure[i + 2];
    while (j < times.length && times[j] <= shown) ++j;
    const next = j < times.length ? times[j] : Infinity;
    // The retrace the picture on screen stands for: the one heard now, unless a later picture was due.
    let retrace = Math.floor(Math.min(heard, next - 1) / RetraceNs) * RetraceNs;
    if (retrace < shown) retrace = shown;
    out.push({at, offsetMs: (retrace - heard) / 1e6});
  }
  return out;
}

async function Main() {
  const server = await Serve(webDir);
  const port = server.address().port;
  const browser = new Browser({prefix: cores ? ['taskset', '-c', cores] : []});
  let stress = null;
  const result = {page: isWorkerPage ? 'worker' : 'single-thread', cores: cores || 'all',
                  machineLoadAverage: fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0],
                  load: load === null ? 'none' : `stress-ng --cpu ${load || 'one per core'}`};
  try {
    const tab = await browser.openPage();
    const {evaluate, waitFor, key} = tab;
    if (load !== null) {
      const n = load || (cores ? cores.split(',').length : require('os').cpus().length);
      stress = spawn(cores ? 'taskset' : 'stress-ng',
                     [...(cores ? ['-c', cores, 'stress-ng'] : []), '--cpu', String(n), '--timeout', '600'],
                     {stdio: 'ignore'});
    }
    await tab.page('Page.navigate', {url: `http://127.0.0.1:${port}/index.html?answer=2${isWorkerPage ? '&measure' : ''}`});
    if (!await waitFor(isWorkerPage ? 'DemoPage.stats.firstPictureAt > 0' : 'DemoPage.stats.firstPictureAt > 0 && DemoPage.audioNode', 20000))
      throw new Error('no picture');
    if (!isWorkerPage) await evaluate(OldSampler);
    const cpu0 = TreeCpuSeconds(browser.proc.pid), renderer0 = TreeCpuSeconds(browser.proc.pid, '--type=renderer');
    const wall0 = Date.now();
    // Up to the held end picture.
    const heardTick = isWorkerPage ? 'DemoPage.heardNs(performance.now())' : 'Module._WebTicks() * 1e9 / 60';
    const progress = isWorkerPage ? 'DemoPage.heardNs(performance.now()) / 1e9' : 'Module._WebTicks() / 60';
    while (!await evaluate(`${heardTick} >= ${TickNs(EndTick)}`)) {
      await sleep(2000);
      if (process.stderr.isTTY) process.stderr.write(`\r  ${(await evaluate(progress)).toFixed(0)} s of the run`);
      if (Date.now() - wall0 > 400000) throw new Error('the run did not reach its end picture');
    }
    const cpu1 = TreeCpuSeconds(browser.proc.pid), renderer1 = TreeCpuSeconds(browser.proc.pid, '--type=renderer');
    const wall1 = Date.now();
    // Esc on the held end picture: the time from the key event to the refresh that no longer shows it.
    await evaluate(`(() => {
      window.__key = {down: 0, changed: 0};
      document.addEventListener('keydown', () => { if (!__key.down) __key.down = performance.now(); }, true);
      const loop = (t) => {
        if (__key.down && !__key.changed && document.getElementById('screen').hidden) __key.changed = t;
        requestAnimationFrame(loop);
      };
      requestAnimationFrame(loop);
      return true;
    })()`);
    await key('rawKeyDown', 'Escape', 'Escape', 27);
    await sleep(100);
    await key('keyUp', 'Escape', 'Escape', 27);
    await waitFor('__key.changed > 0', 10000);
    const k = await evaluate('__key');
    result.escToPictureMs = k.changed ? k.changed - k.down : null;
    if (!k.changed) {
      result.escNote = `no change seen after Esc: ${JSON.stringify(k)}; ` + JSON.stringify(await evaluate(
        '({mode: DemoPage.mode, ended: DemoPage.stats.ended, hidden: document.getElementById("screen").hidden, ' +
        'ticks: typeof Module._WebTicks === "function" ? Module._WebTicks() : DemoPage.ticks})'));
    }
    result.wallSeconds = (wall1 - wall0) / 1000;
    result.cpuSecondsAllProcesses = cpu1 - cpu0;
    result.cpuSecondsRenderer = renderer1 - renderer0;
    result.cpuShareOfOneCore = result.cpuSecondsAllProcesses / result.wallSeconds;
    let offsets;
    if (isWorkerPage) {
      const m = await evaluate('({measure: DemoPage.measure, frames: DemoPage.frameTimes, stats: DemoPage.stats})');
      offsets = NewOffsets(m.measure, m.frames);
      result.underruns = m.stats.underruns;
      result.underrunMs = m.stats.underrunFrames * 1000 / Rate;
      result.lastUnderrunAtS = m.stats.lastUnderrunAt / Rate;
      result.sink = m.stats.sink;
      result.longestUnchargedWorkMs = m.stats.worker.longestSetUpMs;
      result.longestUnchargedWorkAtS = m.stats.worker.longestSetUpAtNs / 1e9;
      result.latestWakeMs = m.stats.worker.latestWakeMs;
      result.leastLeadMs = m.stats.worker.leastAheadMs;
      result.leastLeadAtS = m.stats.worker.leastAheadAtNs / 1e9;
    } else {
      const s = await evaluate('({callbacks: __bench.callbacks, measure: __bench.measure, frames: __bench.frames, probes: __bench.probes, first: __bench.first, ctx: DemoPage.audio.currentTime, supplied: DemoPage.stats.audioFrames})');
      // The device's clock past the frames it was given (the silence it played for callbacks that
      // came too late), as the page's own figures tell it.
      result.clockPastSuppliedMs = ((s.ctx - s.first.time) * Rate - (s.supplied - s.first.supplied)) * 1000 / Rate;
      offsets = NewOffsets(s.measure, s.frames);
      result.pictureTimeFrom = s.probes ? 'probes' : 'tick counter (only the drift is meaningful)';
      // What the device played that the page never supplied: its clock past the frames it was given.
      // A callback that comes more than a buffer and a half after the one before: the browser played
      // silence for the buffer it skipped.
      const cb = s.callbacks;
      let late = 0;
      for (let i = 3; i < cb.length; i += 3)
        if (cb[i] - cb[i - 3] > 1.5 * 1024 / Rate) late++;
      result.underruns = late;
    }
    const all = offsets.map((o) => o.offsetMs);
    result.avOffsetMs = Quantiles(all);
    // Drift: the median of each half-minute.
    const start = offsets.length ? offsets[0].at : 0;
    result.avOffsetMedianBy30s = [];
    for (let w = 0; ; ++w) {
      const part = offsets.filter((o) => o.at - start >= w * 30000 && o.at - start < (w + 1) * 30000);
      if (!part.length) break;
      result.avOffsetMedianBy30s.push(Number(Quantiles(part.map((o) => o.offsetMs)).median.toFixed(1)));
    }
  } finally {
    if (stress) stress.kill();
    browser.close();
    server.close();
  }
  if (process.stderr.isTTY) process.stderr.write('\r\x1b[K');
  const text = JSON.stringify(result, (k, v) => (typeof v === 'number' ? Number(v.toFixed(2)) : v), 2);
  console.log(text);
  if (jsonOut) fs.writeFileSync(jsonOut, text + '\n');
}

Main().catch((e) => {
  console.error('page_av: ' + (e.stack || e));
  process.exit(1);
});
