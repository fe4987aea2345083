#!/usr/bin/env node
// Where the page's CPU goes: Chromium in a window on DISPLAY (a private Xvfb, as bench/page_cpu.py
// runs it), answered through ?answer=2, records a trace of the renderer and the GPU process over a
// stretch of the demo and lists, per process and thread, the trace events that took the most time of
// their own (an event's duration less that of the events inside it).
//
// usage: DISPLAY=:N bench/page_trace.js WEB_DIR [--at 25] [--for 5] [--size 960x720] [--top 12]
//        [--query EXTRA] [--json FILE] [--profile]   (EXTRA: more of the page's query, e.g. no-worklet;
//        --profile: the JavaScript profiler's self time per function on the page and in its worker)
'use strict';
const fs = require('fs');
const path = require('path');
const {Serve, Browser, sleep} = require('../tests/web/cdp.js');

const args = process.argv.slice(2);
const webDir = path.resolve(args[0] || 'build/web');
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i < 0 ? fallback : args[i + 1];
};
const atS = Number(option('--at', 25)), forS = Number(option('--for', 5)), top = Number(option('--top', 12));
const [w, h] = option('--size', '960x720').split('x').map(Number);
const extra = option('--query', '');
const jsonOut = option('--json', null);
const profile = args.includes('--profile');  // the JavaScript profiler on the page and its worker instead

const Categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'gpu', 'viz',
                    'toplevel', 'v8', 'benchmark', 'renderer.scheduler', 'disabled-by-default-devtools.timeline.frame'];

// Self time per (process, thread, event name) from complete events and begin/end pairs.
function Summarise(events) {
  const names = {}, threads = {};
  for (const e of events) {
    if (e.ph !== 'M') continue;
    if (e.name === 'process_name') names[e.pid] = e.args.name;
    if (e.name === 'thread_name') threads[`${e.pid}/${e.tid}`] = e.args.name;
  }
  const spans = {};
  const open = {};
  for (const e of events) {
    const key = `${e.pid}/${e.tid}`;
    if (e.ph === 'X' && e.dur !== undefined) {
      (spans[key] = spans[key] || []).push({name: e.name, start: e.ts, end: e.ts + e.dur});
    } else if (e.ph === 'B') {
      (open[key] = open[key] || []).push(e);
    } else if (e.ph === 'E' && open[key] && open[key].length) {
      const b = open[key].pop();
      (spans[key] = spans[key] || []).push({name: b.name, start: b.ts, end: e.ts});
    }
  }
  const self = {}, busy = {};
  for (const [key, list] of Object.entries(spans)) {
    list.sort((a, b) => a.start - b.start || b.end - a.end);
    const stack = [];
    const close = (s) => {
      const k = `${names[key.split('/')[0]] || key.split('/')[0]} | ${threads[key] || key} | ${s.name}`;
      self[k] = (self[k] || 0) + Math.max(0, s.end - s.start - s.inner);
    };
    for (const s of list) {
      s.inner = 0;
      while (stack.length && stack[stack.length - 1].end <= s.start) close(stack.pop());
      if (stack.length) stack[stack.length - 1].inner += s.end - s.start;
      else {
        const t = `${names[key.split('/')[0]] || key.split('/')[0]} | ${threads[key] || key}`;
        busy[t] = (busy[t] || 0) + (s.end - s.start);
      }
      stack.push(s);
    }
    while (stack.length) close(stack.pop());
  }
  return {self, busy};
}

(async () => {
  const server = await Serve(webDir);
  const url = `http://127.0.0.1:${server.address().port}/index.html?answer=2${extra ? '&' + extra : ''}`;
  const browser = new Browser({headless: false, extra: [`--window-size=${w},${h}`, '--window-position=0,0',
                                                         `--app=about:blank`]});
  try {
    const tab = await browser.openPage();
    // The page's threads for the JavaScript profiler: the worker (and the worklet, where it is listed).
    const workers = [];
    browser.listeners.push((m) => {
      if (m.method === 'Target.attachedToTarget' && m.params.targetInfo.type !== 'page')
        workers.push({type: m.params.targetInfo.type, url: m.params.targetInfo.url, session: m.params.sessionId});
    });
    if (profile) await tab.page('Target.setAutoAttach', {autoAttach: true, waitForDebuggerOnStart: false, flatten: true});
    await tab.page('Emulation.setDeviceMetricsOverride', {width: w, height: h, deviceScaleFactor: 1, mobile: false});
    await tab.page('Page.navigate', {url});
    if (!(await tab.waitFor('DemoPage.stats.enterAt > 0', 30000))) throw new Error('the page took no answer');
    const enterAt = await tab.evaluate('DemoPage.stats.enterAt');
    const now = await tab.evaluate('performance.now()');
    await sleep(Math.max(0, atS * 1000 - (now - enterAt)));
    const events = [];
    let done;
    const finished = new Promise((r) => { done = r; });
    browser.listeners.push((m) => {
      if (m.method === 'Tracing.dataCollected') events.push(...m.params.value);
      if (m.method === 'Tracing.tracingComplete') done();
    });
    const profiled = profile ? [{type: 'page', session: tab.session}, ...workers] : [];
    for (const t of profiled) {
      await browser.send('Profiler.enable', {}, t.session);
      await browser.send('Profiler.setSamplingInterval', {interval: 200}, t.session);
      await browser.send('Profiler.start', {}, t.session);
    }
    if (!profile) await browser.send('Tracing.start', {traceConfig: {includedCategories: Categories, recordMode: 'recordAsMuchAsPossible'},
                                         transferMode: 'ReportEvents'});
    await sleep(forS * 1000);
    for (const t of profiled) {
      const {profile: p} = await browser.send('Profiler.stop', {}, t.session);
      // Self time per function from the samples.
      const byId = new Map(p.nodes.map((n) => [n.id, n]));
      const self = {};
      for (let i = 0; i < p.samples.length; ++i) {
        const n = byId.get(p.samples[i]), f = n.callFrame;
        const name = `${f.functionName || '(anonymous)'} ${f.url ? path.basename(f.url) + ':' + f.lineNumber : ''}`;
        self[name] = (self[name] || 0) + (p.timeDeltas[i] || 0);
      }
      const total = p.endTime - p.startTime;
      console.log(`${t.type} ${t.url ? path.basename(t.url) : ''}: self time, % of the stretch`);
      for (const [k, v] of Object.entries(self).sort((a, b) => b[1] - a[1]).slice(0, top * 2))
        console.log(`  ${(100 * v / total).toFixed(1)}  ${k}`);
    }
    if (profile) process.exit(0);
    await browser.send('Tracing.end');
    await finished;
    const stats = await tab.evaluate(`({tick: DemoPage.ticks, drawn: DemoPage.stats.framesDrawn,
      underruns: DemoPage.stats.underruns, canvas: [document.getElementById('canvas').width,
      document.getElementById('canvas').height]})`);
    const {self, busy} = Summarise(events);
    const pct = (us) => (100 * us / (forS * 1e6)).toFixed(1);
    console.log(`at ${atS}-${atS + forS} s after the answer: tick ${stats.tick}, canvas ${stats.canvas.join('x')}, ` +
                `${stats.drawn} pictures drawn in all, underruns ${stats.underruns}`);
    console.log('busy (% of the stretch, outermost events) per thread:');
    for (const [k, v] of Object.entries(busy).sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${pct(v)}  ${k}`);
    console.log('self time per event:');
    for (const [k, v] of Object.entries(self).sort((a, b) => b[1] - a[1]).slice(0, top * 2)) console.log(`  ${pct(v)}  ${k}`);
    if (jsonOut) fs.writeFileSync(jsonOut, JSON.stringify({stats, self, busy}, null, 1));
  } finally {
    browser.close();
    server.close();
  }
  process.exit(0);
})().catch((e) => {
  console.error('page_trace:', e.message);
  process.exit(1);
});
