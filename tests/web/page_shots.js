#!/usr/bin/env node
// The page as people see it, in headless Chromium: screenshots of the player's controls at 1920x1080,
// the page on a 390x844 phone in touch emulation (Chromium's device emulation over the DevTools
// protocol), and a walk through it by touch alone: answer, start, pause, seek, Esc, share link. Also
// the share of the picture's shown pixels that are blends of two picture pixels, at several sizes and
// device pixel ratios. Checks what each step must do; screenshots go to OUT.
// usage: page_shots.js WEB_DIR [OUT]
'use strict';
const fs = require('fs');
const path = require('path');
const {Serve, Browser, sleep} = require('./cdp.js');

const webDir = path.resolve(process.argv[2] || 'build/web');
const outDir = path.resolve(process.argv[3] || path.join(webDir, '..', 'web-shots'));
const failures = [];
function Check(ok, what) {
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
  if (!ok) failures.push(what);
}

// In the page: the shown canvas in a screenshot (a PNG's base64) against the 320x200 picture; a shown
// pixel is sharp when its colour is one of the colours of the picture pixels it covers.
const BlendShare = (png) => `(async () => {
  const img = new Image();
  img.src = 'data:image/png;base64,${png}';
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width; c.height = img.height;
  const x = c.getContext('2d');
  x.drawImage(img, 0, 0);
  const r = document.getElementById('canvas').getBoundingClientRect(), k = img.width / innerWidth;
  const left = Math.ceil(r.left * k), top = Math.ceil(r.top * k);
  const w = Math.floor(r.right * k) - left, h = Math.floor(r.bottom * k) - top;
  const shot = x.getImageData(left, top, w, h).data;
  const src = DemoPage.source.getContext('2d').getImageData(0, 0, 320, 200).data;
  let blended = 0;
  for (let y = 0; y < h; ++y) {
    for (let i = 0; i < w; ++i) {
      const o = 4 * (y * w + i);
      // The picture pixels under this device pixel (its edges may touch two in each direction).
      const sx0 = Math.floor(i * 320 / w), sx1 = Math.min(319, Math.floor((i + 1) * 320 / w - 1e-6));
      const sy0 = Math.floor(y * 200 / h), sy1 = Math.min(199, Math.floor((y + 1) * 200 / h - 1e-6));
      let same = false;
      for (let sy = Math.max(0, sy0 - 1); !same && sy <= Math.min(199, sy1 + 1); ++sy)
        for (let sx = Math.max(0, sx0 - 1); !same && sx <= Math.min(319, sx1 + 1); ++sx) {
          const p = 4 * (sy * 320 + sx);
          if (Math.abs(src[p] - shot[o]) <= 1 && Math.abs(src[p + 1] - shot[o + 1]) <= 1 && Math.abs(src[p + 2] - shot[o + 2]) <= 1) same = true;
        }
      if (!same) blended++;
    }
  }
  return {blended: blended / (w * h), w, h, buffer: [DemoPage.el('canvas').width, DemoPage.el('canvas').height]};
})()`;

async function Main() {
  fs.mkdirSync(outDir, {recursive: true});
  const server = await Serve(webDir);
  const port = server.address().port;
  const url = (rest) => `http://127.0.0.1:${port}/index.html${rest}`;
  const figures = {blends: []};

  // --- 1920x1080, mouse: the controls, the tip over a part, the help ---
  let browser = new Browser();
  try {
    const t = await browser.openPage();
    await t.page('Emulation.setDeviceMetricsOverride', {width: 1920, height: 1080, deviceScaleFactor: 1, mobile: false});
    await t.page('Page.navigate', {url: url('?answer=2#step=greetings')});
    Check(await t.waitFor('DemoPage.stats.seeks.length > 0', 20000), 'desktop: the share link lands');
    await sleep(2500);
    await t.evaluate('DemoPage.setPaused(true)');
    await sleep(300);
    // The pointer over the seek bar, on the plasma's mark: the tip names the part.
    const bar = await t.evaluate(`(() => { const r = document.getElementById('track').getBoundingClientRect();
      const st = DemoPage.order.steps.find((s) => s.name === 'plasma');
      return {x: r.left + r.width * (st.timeNs + 2e9) / DemoPage.totalNs, y: r.top + r.height / 2}; })()`);
    await t.page('Input.dispatchMouseEvent', {type: 'mouseMoved', x: bar.x, y: bar.y});
    await sleep(300);
    const tip = await t.evaluate('document.getElementById("tip").textContent');
    Check(tip.startsWith('plasma'), `desktop: hovering the bar names the part: "${tip}"`);
    await t.screenshot(path.join(outDir, 'controls-1920x1080.png'));
    await t.page('Input.dispatchMouseEvent', {type: 'mouseMoved', x: 960, y: 300});
    await t.key('rawKeyDown', 'Slash', '?', 191);
    await t.key('keyUp', 'Slash', '?', 191);
    await sleep(200);
    await t.screenshot(path.join(outDir, 'keys-1920x1080.png'));
    await t.key('rawKeyDown', 'Slash', '?', 191);
    await t.key('keyUp', 'Slash', '?', 191);
    // The seek keys, paused: each lands where it says, and the picture stays paused there.
    const press = async (code, name, vk) => {
      const n = await t.evaluate('DemoPage.stats.seeks.length');
      await t.key('rawKeyDown', code, name, vk);
      await t.key('keyUp', code, name, vk);
      await t.waitFor(`DemoPage.stats.seeks.length > ${n}`, 10000);
      await sleep(200);
      return t.evaluate('({s: DemoPage.positionNs() / 1e9, step: document.getElementById("stepname").textContent, paused: DemoPage.paused})');
    };
    const p0 = await t.evaluate('DemoPage.positionNs() / 1e9');
    const next = await press('PageDown', 'PageDown', 34);
    const back = await press('ArrowLeft', 'ArrowLeft', 37);
    const on = await press('ArrowRight', 'ArrowRight', 39);
    const previous = await press('PageUp', 'PageUp', 33);
    const home = await press('Home', 'Home', 36);
    Check(next.step === 'credits' && Math.abs(back.s - (next.s - 5)) < 0.1 && Math.abs(on.s - next.s) < 0.1 &&
          previous.step === 'greetings' && home.s < 0.1 && home.paused,
          `the seek keys (from ${p0.toFixed(1)} s, paused): Page Down "${next.step}" ${next.s.toFixed(1)} s, Left ` +
          `${back.s.toFixed(1)} s, Right ${on.s.toFixed(1)} s, Page Up "${previous.step}", Home ${home.s.toFixed(1)} s, still paused`);
    // Sharpness at several sizes and device pixel ratios (the controls out of the way).
    await t.evaluate('document.getElementById("controls").style.visibility = "hidden"');
    for (const [w, h, dpr] of [[1920, 1080, 1], [1366, 768, 1], [1280, 720, 1.5], [1000, 700, 1.25], [390, 844, 3], [844, 390, 2]]) {
      await t.page('Emulation.setDeviceMetricsOverride', {width: w, height: h, deviceScaleFactor: dpr, mobile: false});
      await sleep(400);
      const shot = await t.page('Page.captureScreenshot', {format: 'png'});
      const b = await t.evaluate(BlendShare(shot.data));
      figures.blends.push({viewport: `${w}x${h}`, dpr, shown: `${b.w}x${b.h}`, buffer: b.buffer.join('x'), blended: b.blended});
      console.log(`note  ${w}x${h} at ${dpr}x: shown ${b.w}x${b.h} device pixels from a ${b.buffer.join('x')} buffer, ` +
                  `${(b.blended * 100).toFixed(2)}% blended`);
    }
    Check(figures.blends.every((b) => b.blended < 0.01), 'every size: under 1% of the shown pixels are blends');
    Check(t.errors.length === 0, 'desktop: no console errors' + (t.errors.length ? ': ' + t.errors.join('; ') : ''));
  } finally {
    browser.close();
  }

  // --- a slow link: the loading shows its progress; from a file, the page says to serve it ---
  browser = new Browser();
  try {
    const t = await browser.openPage();
    await t.page('Emulation.setDeviceMetricsOverride', {width: 1280, height: 720, deviceScaleFactor: 1, mobile: false});
    await t.page('Network.enable');
    // About 1.5 Mbit/s: the page's 0.85 MB in some 5 s.
    await t.page('Network.emulateNetworkConditions', {offline: false, latency: 150, downloadThroughput: 190000,
                                                      uploadThroughput: 100000});
    await t.page('Page.navigate', {url: url('')});
    await t.waitFor('!document.getElementById("loading").hidden && document.getElementById("progress").value > 0.2', 15000);
    const progress = await t.evaluate('({shown: !document.getElementById("loading").hidden, value: document.getElementById("progress").value, ' +
                                      'text: document.getElementById("loaded").textContent})');
    await t.screenshot(path.join(outDir, 'loading-slow-link.png'));
    Check(progress.shown && progress.value > 0 && progress.value < 1, `slow link: the loading shows its progress (${progress.text})`);
    Check(await t.waitFor('!document.getElementById("answer").hidden', 30000), 'slow link: then the question');
    await t.page('Network.emulateNetworkConditions', {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    await t.page('Page.navigate', {url: 'file://' + path.join(webDir, 'index.html')});
    await t.waitFor('!document.getElementById("error").hidden', 10000);
    const line = await t.evaluate('document.getElementById("error").hidden ? "" : document.getElementById("error").textContent');
    await t.screenshot(path.join(outDir, 'from-a-file.png'));
    Check(/served/.test(line), `from a file: "${line}"`);
  } finally {
    browser.close();
  }

  // --- a 390x844 phone, by touch alone ---
  browser = new Browser();
  try {
    const t = await browser.openPage();
    await t.page('Emulation.setDeviceMetricsOverride', {width: 390, height: 844, deviceScaleFactor: 3, mobile: true});
    await t.page('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
    // A finger's tap: touch down and up (the browser makes the pointer events and the click).
    const tap = async (x, y) => {
      await t.page('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x, y}]});
      await sleep(60);
      await t.page('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
      await sleep(400);
    };
    const centre = (id) => t.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height}; })()`);
    await t.page('Page.navigate', {url: url('')});
    Check(await t.waitFor('!document.getElementById("answer").hidden', 20000), 'touch: the question');
    const answers = await t.evaluate('document.getElementById("answers").hidden ? 0 : document.getElementById("answers").children.length');
    const numeric = await t.evaluate('document.getElementById("answer").inputMode');
    Check(answers === 4 && numeric === 'numeric', `touch: four answer buttons beside the prompt (${answers}), the field numeric (${numeric})`);
    // A tap elsewhere keeps the focus in the field.
    await tap(300, 700);
    Check(await t.evaluate('document.activeElement === document.getElementById("answer")'), 'touch: a tap elsewhere keeps the focus in the field');
    await t.screenshot(path.join(outDir, 'touch-1-answer.png'));
    const two = await t.evaluate(`(() => { const r = document.getElementById('answers').children[1].getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()`);
    await tap(two.x, two.y);
    Check(await t.waitFor('DemoPage.stats.firstPictureAt > 0', 10000), 'touch: the answer "2" starts the demo');
    await sleep(4000);
    await t.screenshot(path.join(outDir, 'touch-2-start.png'));
    // The controls: shown by a tap on the picture when hidden.
    if (await t.evaluate('document.getElementById("screen").classList.contains("idle")')) {
      const c = await centre('canvas');
      await tap(c.x, c.y);
    }
    const play = await centre('play');
    Check(play.w >= 44 && play.h >= 44, `touch: the buttons are big targets (${play.w}x${play.h} CSS px)`);
    await tap(play.x, play.y);
    Check(await t.evaluate('DemoPage.paused'), 'touch: the play button pauses');
    const heldAt = await t.evaluate('DemoPage.heardNs(performance.now())');
    await sleep(1000);
    const heldNow = await t.evaluate('DemoPage.heardNs(performance.now())');
    Check(Math.abs(heldNow - heldAt) < 20e6, `touch: paused, the sound heard stands still (${((heldNow - heldAt) / 1e6).toFixed(1)} ms in 1 s)`);
    await t.screenshot(path.join(outDir, 'touch-3-paused.png'));
    // A tap on the bar at 60%: the seek lands there and, paused, shows its picture.
    const track = await t.evaluate(`(() => { const r = document.getElementById('track').getBoundingClientRect();
      return {x: r.left + r.width * 0.6, y: r.top + r.height / 2}; })()`);
    const seeks = await t.evaluate('DemoPage.stats.seeks.length');
    await tap(track.x, track.y);
    Check(await t.waitFor(`DemoPage.stats.seeks.length > ${seeks}`, 10000), 'touch: a tap on the seek bar seeks');
    await sleep(300);
    const seekTo = await t.evaluate('({ticks: DemoPage.ticks, at: DemoPage.positionNs() / DemoPage.totalNs, ' +
                                    'step: document.getElementById("stepname").textContent, dim: document.getElementById("canvas").className})');
    Check(Math.abs(seekTo.at - 0.6) < 0.01 && seekTo.dim === '',
          `touch: it lands at ${(seekTo.at * 100).toFixed(1)}% (tick ${seekTo.ticks}, ${seekTo.step}), its picture shown while paused ("${seekTo.dim}")`);
    await t.screenshot(path.join(outDir, 'touch-4-seeked.png'));
    await tap(play.x, play.y);
    Check(!(await t.evaluate('DemoPage.paused')), 'touch: the play button plays on');
    // Left alone, the controls go.
    Check(await t.waitFor('document.getElementById("screen").classList.contains("idle")', 5000),
          'touch: left alone while playing, the controls hide');
    // Esc, the program's own key, from its button.
    if (await t.evaluate('document.getElementById("screen").classList.contains("idle")')) {
      const c = await centre('canvas');
      await tap(c.x, c.y);
    }
    const esc = await centre('esc');
    await tap(esc.x, esc.y);
    await sleep(1500);
    const log = await t.evaluate('DemoPage.ask("log")');
    Check(/ 01\n.* 81\n$/s.test(log), `touch: the Esc button presses Esc for the program: ${JSON.stringify(log.split('\n').slice(2))}`);
    await t.screenshot(path.join(outDir, 'touch-5-esc.png'));
    // The share link: copied (or shown) by its button; opened, it lands where it was taken.
    if (await t.evaluate('document.getElementById("screen").classList.contains("idle")')) {
      const c = await centre('canvas');
      await tap(c.x, c.y);
    }
    const share = await centre('share');
    await tap(share.x, share.y);
    await t.waitFor('!document.getElementById("toast").hidden', 3000);
    const link = await t.evaluate('DemoPage.lastLink || ""');
    await t.screenshot(path.join(outDir, 'touch-6-link.png'));
    const m = /#t=([0-9.]+)$/.exec(link);
    Check(m !== null, `touch: the link button gives a link to the moment: ${link}`);
    if (m) {
      await t.page('Page.navigate', {url: link.replace(/index\.html/, 'index.html?') });
      await t.waitFor('!document.getElementById("answer").hidden', 20000);
      const b = await t.evaluate(`(() => { const r = document.getElementById('answers').children[1].getBoundingClientRect();
        return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()`);
      await tap(b.x, b.y);
      Check(await t.waitFor('DemoPage.stats.seeks.length > 0', 20000), 'touch: the link opens and, after the answer, seeks');
      const landed = await t.evaluate('DemoPage.heardNs(performance.now()) / 1e9');
      Check(landed >= Number(m[1]) - 0.1 && landed < Number(m[1]) + 2, `touch: it plays from ${landed.toFixed(2)} s (the link said ${m[1]} s)`);
      await sleep(1500);
      await t.screenshot(path.join(outDir, 'touch-7-opened-link.png'));
    }
    Check(t.errors.length === 0, 'touch: no console errors' + (t.errors.length ? ': ' + t.errors.join('; ') : ''));
  } finally {
    browser.close();
    server.close();
  }
  fs.writeFileSync(path.join(outDir, 'figures.json'), JSON.stringify(figures, null, 2));
  console.log(failures.length ? `${failures.length} check(s) failed` : `all checks passed; screenshots in ${outDir}`);
  process.exit(failures.length ? 1 : 0);
}

Main().catch((e) => {
  console.error('page shots: ' + (e.stack || e));
  process.exit(1);
});
