#!/usr/bin/env node
// The page in headless Chromium, driven over the DevTools protocol on a pipe (no packages needed):
// serves build/web on 127.0.0.1, types the answer, and checks the console, the pictures against
// the node-run zendel-capture's frames at the same ticks, the sound, Esc and the figures the page
// must meet; and that what the page played is what the node-run capture writes when it replays the
// page's input log, after seeks too; that the player's own keys never reach the program; and that a
// share link opened in a fresh browser lands on the part it names. Screenshots and measurements go to OUT (default build/web-test).
// usage: browser_test.js WEB_DIR [OUT]
'use strict';
const {spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {Serve, Browser, TreeCpuSeconds, sleep} = require('./cdp.js');

const webDir = path.resolve(process.argv[2] || 'build/web');
const outDir = path.resolve(process.argv[3] || path.join(webDir, '..', 'web-test'));
const Capture = path.join(webDir, 'zendel-capture.js');

// Ticks of the demo's timeline where the picture is checked, and what shows there.
// The title's text glows in frame by frame, so a frame a refresh off differs there; its rays do not.
const Checks = [
  {name: 'countdown', tick: 150, need: 0.97},
  {name: 'title', tick: 520, need: 0.9},
];
const EscTick = 600;               // Esc tapped in the title
const TunnelTicks = [1500, 2150];  // CPU of the renderer measured between these (the noise tunnel)
const PlasmaTick = 2500;
const LongAnswer = '0'.repeat(800000) + '2';  // port 2 after 800,000 leading zeros
// Seeks back and forth: forward to a tick, back to a tick (a rebuild), forward to a time (carried on).
const SeekTicks = [2000, 900];
const LastSeekSeconds = 40;
const ShareStep = {name: 'greetings', tick: 4255};

const failures = [];
function Check(ok, what) {
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
  if (!ok) failures.push(what);
}

function RunCapture(cwd, args) {
  return spawnSync('node', ['--no-experimental-fetch', Capture, ...args], {cwd, stdio: ['ignore', 'ignore', 'inherit']});
}

// The tick at a machine time (60 a second from the first row on, as in every capture trace).
const TickAt = (ns) => Math.floor((ns / 1e6 - 75) * 60 / 1000);

// The device's queue (sound.js) on its own: a pause or a seek fades what is heard out and in over a
// few milliseconds instead of cutting it (a click), holds the stream where it stands, and says so.
function CheckFades() {
  const vm = require('vm');
  const context = {};
  vm.runInNewContext(fs.readFileSync(path.join(webDir, 'sound.js'), 'utf8') + '\nthis.SoundQueue = SoundQueue;', context);
  const q = new context.SoundQueue();
  const tone = new Int16Array(2 * 44100).fill(16384);  // a full second at half scale
  q.take({type: 'reset', position: 0, gen: 1});
  q.take({type: 'pcm', first: 0, data: tone});
  const block = () => {
    const l = new Float32Array(128), r = new Float32Array(128);
    q.fill(l, r);
    return l;
  };
  const heard = [];
  for (let i = 0; i < 8; ++i) heard.push(...block());
  q.take({type: 'pause', on: true});
  const at = q.position;
  for (let i = 0; i < 8; ++i) heard.push(...block());
  const held = q.position, report = q.report(q.position, 0);
  for (let i = 0; i < 8; ++i) block();
  q.take({type: 'pause', on: false});
  for (let i = 0; i < 8; ++i) heard.push(...block());
  let biggestStep = 0;
  for (let i = 1; i < heard.length; ++i) biggestStep = Math.max(biggestStep, Math.abs(heard[i] - heard[i - 1]));
  const fadeFrames = held - at;
  Check(biggestStep <= 0.5 / 200 && fadeFrames >= 128 && fadeFrames <= 512 && q.position === held + 1024 &&
        report.queued === 0 && report.gen === 1,
        `the sound queue fades a pause out over ${fadeFrames} frames and in again (largest step between ` +
        `frames ${biggestStep.toFixed(4)} of full scale), holding the stream meanwhile (nothing queued reported)`);
  q.take({type: 'fade'});
  for (let i = 0; i < 4; ++i) block();
  const before = q.position;
  const silent = block();
  const stood = q.position === before && silent.every((v) => v === 0);
  q.take({type: 'reset', position: 5000, gen: 2});
  q.take({type: 'pcm', first: 5000, data: tone});
  const first = block();
  Check(stood && q.position === 5128 && first[0] < 0.01 && first[127] > 0.2 && first[127] < 0.3 &&
        q.report(q.position, 0).gen === 2,
        'a seek fades out, holds, and the reset goes on from its frame fading in');
}

async function Main() {
  fs.mkdirSync(outDir, {recursive: true});
  CheckFades();
  // Reference frames from the node-run zendel-capture (byte-identical to the native one).
  const refDir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-ref-'));
  const frameArgs = [];
  for (const c of Checks) frameArgs.push('--frame', `${c.tick}:${c.name}.png`);
  Check(RunCapture(refDir, ['--stop-at', '700', ...frameArgs]).status === 0, 'reference frames from zendel-capture.js');
  Check(RunCapture(refDir, ['--stop-at', String(ShareStep.tick + 5), '--frame',
                            `${ShareStep.tick}:${ShareStep.name}.png`]).status === 0,
        `the reference frame of "${ShareStep.name}" at tick ${ShareStep.tick}`);

  const weight = ['index.html', 'page.js', 'sound.js', 'worker.js', 'zendel.js', 'zendel.wasm']
                     .reduce((sum, f) => sum + fs.statSync(path.join(webDir, f)).size, 0);
  Check(weight < 1.5e6, `page weight ${(weight / 1e6).toFixed(3)} MB (html + js + wasm, uncompressed)`);

  const server = await Serve(webDir, refDir);
  const port = server.address().port;
  const browser = new Browser();
  const url = (query) => `http://127.0.0.1:${port}/index.html${query}`;
  try {
    const tab = await browser.openPage();
    const {page, evaluate, waitFor, key, errors} = tab;
    const screenshot = (name) => tab.screenshot(path.join(outDir, name + '.png'));
    // The tick of the picture on screen, which is the one whose sound is heard.
    const waitTick = (t, timeoutMs = 60000) => waitFor(`DemoPage.ticks >= ${t}`, timeoutMs);
    // Share of the page's current 320x200 picture equal to a reference frame.
    const match = (ref) => evaluate(`(async () => {
      const img = new Image();
      img.src = '/ref/${ref}';
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 320; c.height = 200;
      const x = c.getContext('2d');
      x.drawImage(img, 0, 0);
      const want = x.getImageData(0, 0, 320, 200).data;
      const have = DemoPage.source.getContext('2d').getImageData(0, 0, 320, 200).data;
      let same = 0;
      for (let i = 0; i < want.length; i += 4)
        if (want[i] === have[i] && want[i + 1] === have[i + 1] && want[i + 2] === have[i + 2]) same++;
      return same / (want.length / 4);
    })()`);
    const tap = async (code, keyName, vk) => {
      await key('rawKeyDown', code, keyName, vk);
      await key('keyUp', code, keyName, vk);
    };

    // ?record keeps the sound the worker hands the device, for the comparison below.
    await page('Page.navigate', {url: url('?record')});
    Check(await waitFor('!document.getElementById("answer").hidden', 20000), 'the prompt asks for the answer');
    const prompt = await evaluate('document.getElementById("text").textContent');
    Check(prompt.trim().split('\n').length >= 4, 'four prompt lines of the dialogue in the page');
    await screenshot('dialogue');
    // Typed by hand: the program's own number read parses it.
    await page('Input.insertText', {text: '2'});
    await page('Input.dispatchKeyEvent', {type: 'rawKeyDown', code: 'Enter', key: 'Enter',
                                          windowsVirtualKeyCode: 13, text: '\r'});
    await page('Input.dispatchKeyEvent', {type: 'keyUp', code: 'Enter', key: 'Enter', windowsVirtualKeyCode: 13});
    Check(await waitFor('DemoPage.stats.firstPictureAt > 0', 10000), 'a picture after Enter');
    const firstMs = await evaluate('DemoPage.stats.firstPictureAt - DemoPage.stats.enterAt');
    const modeMs = await evaluate('DemoPage.stats.modeAt - DemoPage.stats.enterAt');
    Check(firstMs < 300, `Enter to the first picture: ${firstMs.toFixed(1)} ms (graphics mode shown after ${modeMs.toFixed(1)} ms)`);
    Check(await evaluate('DemoPage.stats.sink') === 'AudioWorklet', 'the sound plays through an AudioWorklet');

    for (const c of Checks) {
      Check(await waitTick(c.tick), `tick ${c.tick} reached`);
      const share = await match(c.name + '.png');
      Check(share >= c.need, `${c.name} at tick ${c.tick}: ${(share * 100).toFixed(1)}% of pixels as zendel-capture`);
      await screenshot(c.name);
    }

    // The player's own keys (pause and play, mute and unmute, volume, the help) never reach the
    // program: the input log below holds the Esc tap alone.
    const pageKeys = [['Space', ' ', 32], ['Space', ' ', 32], ['KeyM', 'm', 77], ['KeyM', 'm', 77],
                      ['Equal', '+', 187], ['Minus', '-', 189], ['Slash', '?', 191], ['Slash', '?', 191]];
    for (const [code, name, vk] of pageKeys) await tap(code, name, vk);
    const afterKeys = await evaluate('({paused: DemoPage.paused, muted: DemoPage.muted, help: document.getElementById("help").hidden})');
    Check(!afterKeys.paused && !afterKeys.muted && afterKeys.help,
          `the player's keys act on the player (Space twice: playing, M twice: not muted, ? twice: no help): ${JSON.stringify(afterKeys)}`);

    // Esc tapped in the title, as a hand does it.
    await waitTick(EscTick);
    // The lead is under a second: the picture two seconds after the tap is the replay's.
    const afterTick = EscTick + 120;
    await evaluate(`DemoPage.snapTick = ${afterTick}`);
    await key('rawKeyDown', 'Escape', 'Escape', 27);
    await sleep(100);
    await key('keyUp', 'Escape', 'Escape', 27);
    // Three seconds of what follows, then what the page was given and what it played.
    const heardAt = await evaluate('DemoPage.heardNs(performance.now())');
    await waitFor(`DemoPage.heardNs(performance.now()) > ${heardAt + 3.5e9}`, 20000);
    const log = await evaluate('DemoPage.ask("log")');
    const keys = log.split('\n').filter((l) => l.startsWith('key '));
    Check(log.startsWith('zendel-input 1\nanswer 2\n') && keys.length === 2 &&
          keys[0].endsWith(' 01') && keys[1].endsWith(' 81'),
          `the input log has the answer and the Esc tap, and none of the player's keys: ${JSON.stringify(log)}`);
    const escNs = keys.length ? Number(keys[0].split(' ')[1]) : 0;
    const escTick = TickAt(escNs);
    console.log(`note  Esc pressed on the picture of tick ${EscTick} reached the machine at tick ${escTick} ` +
                `(${(escNs / 1e9).toFixed(3)} s): the lead`);
    const played = await evaluate(`DemoPage.ask('sound').then((m) => {
      const d = m.data;
      let sum = 0;
      for (let i = 0; i < d.length; ++i) sum += Math.abs(d[i]);
      window.__sound = d;
      return {frames: d.length / 2, level: sum / Math.max(1, d.length)};
    })`);
    Check(played.frames > 10 * 44100 && played.level > 100,
          `sound is not silent: ${played.frames} frames handed to the AudioWorklet, mean level ${played.level.toFixed(0)} of 32768`);
    // The node-run capture replays the log: its WAV must be what the page played.
    const replayDir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-replay-'));
    fs.writeFileSync(path.join(replayDir, 'input.log'), log);
    const stopTick = TickAt(played.frames * 1e9 / 44100) + 30;
    const r = RunCapture(replayDir, ['--replay', 'input.log', '--stop-at', String(stopTick), '--wav', 'replay.wav',
                                     '--frame', `${afterTick}:after-esc.png`]);
    fs.copyFileSync(path.join(replayDir, 'after-esc.png'), path.join(refDir, 'after-esc.png'));
    const wav = fs.readFileSync(path.join(replayDir, 'replay.wav'));
    const pageBytes = Buffer.from(await evaluate(`(() => {
      const b = new Uint8Array(__sound.buffer);
      let s = '';
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));
      return btoa(s);
    })()`), 'base64');
    const wavData = wav.subarray(44);
    const common = Math.min(wavData.length, pageBytes.length);
    let firstDiff = -1;
    for (let i = 0; i < common; ++i) if (wavData[i] !== pageBytes[i]) { firstDiff = i; break; }
    Check(r.status === 0 && common === pageBytes.length && firstDiff < 0 && common > (escNs / 1e9 + 3) * 44100 * 4,
          `the page's sound equals zendel-capture.js --replay's WAV byte for byte: ${common / 4} frames ` +
          `(${(common / 4 / 44100).toFixed(2)} s, through the Esc tap)` +
          (firstDiff >= 0 ? `; first difference at frame ${firstDiff >> 2}` : ''));
    fs.rmSync(replayDir, {recursive: true, force: true});
    // The picture after Esc is the replay's too.
    await waitTick(afterTick);
    await screenshot('after-esc');
    const afterEsc = await evaluate(`(async () => {
      const img = new Image();
      img.src = '/ref/after-esc.png';
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 320; c.height = 200;
      const x = c.getContext('2d');
      x.drawImage(img, 0, 0);
      const want = x.getImageData(0, 0, 320, 200).data, have = DemoPage.snap;
      let same = 0;
      for (let i = 0; have && i < want.length; i += 4)
        if (want[i] === have[i] && want[i + 1] === have[i + 1] && want[i + 2] === have[i + 2]) same++;
      return same / (want.length / 4);
    })()`);
    Check(afterEsc === 1, `after Esc, the page's picture at tick ${afterTick} is the replay's: ` +
          `${(afterEsc * 100).toFixed(1)}% of pixels equal`);

    await waitTick(TunnelTicks[0], 120000);
    const browserPid = browser.proc.pid;
    const cpu0 = TreeCpuSeconds(browserPid, '--type=renderer'), wall0 = Date.now();
    await waitTick(TunnelTicks[1], 120000);
    const cpu1 = TreeCpuSeconds(browserPid, '--type=renderer'), wall1 = Date.now();
    await screenshot('tunnel');
    const cpuShare = (cpu1 - cpu0) / ((wall1 - wall0) / 1000);
    console.log(`note  renderer CPU during the noise tunnel (ticks ${TunnelTicks.join('-')}): ` +
                `${(cpuShare * 100).toFixed(1)}% of one core (/proc utime+stime over ${((wall1 - wall0) / 1000).toFixed(1)} s)`);

    // F11 toggles fullscreen (a key press is a user gesture, as the browser requires).
    await tap('F11', 'F11', 122);
    const full = await waitFor('document.fullscreenElement !== null', 2000);
    await tap('F11', 'F11', 122);
    const back = await waitFor('document.fullscreenElement === null', 2000);
    Check(full && back, 'F11 enters fullscreen and leaves it');

    Check(await waitTick(PlasmaTick, 120000), `tick ${PlasmaTick} reached`);
    await screenshot('plasma');
    const stats = await evaluate('DemoPage.stats');
    Check(stats.underruns === 0, `no underruns: ${stats.underruns} (${stats.underrunFrames} frames of silence); ` +
          `longest work that charged no machine time ${stats.worker.longestSetUpMs.toFixed(0)} ms, ` +
          `the least lead ${stats.worker.leastAheadMs.toFixed(0)} ms`);
    Check(errors.length === 0, 'no console errors' + (errors.length ? ': ' + errors.join('; ') : ''));

    // Seeks back and forth, then played on: from the last seek on, the page's sound is what the
    // node-run capture writes for the same stretch of an uninterrupted run with the same input.
    await page('Page.navigate', {url: url('?answer=2&record')});
    Check(await waitTick(200, 20000), 'a second run for the seeks');
    for (const t of SeekTicks) {
      const before = await evaluate('DemoPage.stats.seeks.length');
      await evaluate(`DemoPage.seekTo({kind: 'tick', value: ${t}})`);
      Check(await waitFor(`DemoPage.stats.seeks.length > ${before} && DemoPage.ticks >= ${t}`, 20000),
            `a seek to tick ${t} lands there (the page's picture at tick ${await evaluate('DemoPage.ticks')})`);
      await sleep(1500);
    }
    await evaluate(`DemoPage.seekTo({kind: 'time', value: ${LastSeekSeconds}e9})`);
    const seekTick = TickAt(LastSeekSeconds * 1e9);
    Check(await waitFor(`DemoPage.stats.seeks.length >= 3 && DemoPage.ticks >= ${seekTick}`, 20000),
          `a seek forward to ${LastSeekSeconds} s lands there (tick ${await evaluate('DemoPage.ticks')})`);
    Check(await waitFor(`DemoPage.heardNs(performance.now()) > ${(LastSeekSeconds + 4) * 1e9}`, 20000),
          'the run plays on for 4 s after the last seek');
    const seekLog = await evaluate('DemoPage.ask("log")');
    const seekSound = await evaluate(`DemoPage.ask('sound').then((m) => {
      const b = new Uint8Array(m.data.buffer);
      let s = '';
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));
      return {first: m.first, bytes: btoa(s)};
    })`);
    const seekBytes = Buffer.from(seekSound.bytes, 'base64');
    const seekDir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-seek-'));
    fs.writeFileSync(path.join(seekDir, 'input.log'), seekLog);
    const stretch = RunCapture(seekDir, ['--replay', 'input.log', '--from', `${LastSeekSeconds}s`, '--stop-at',
                                         String(seekTick + Math.ceil(seekBytes.length / 4 / 44100 * 60) + 30),
                                         '--wav', 'stretch.wav']);
    const stretchData = stretch.status === 0 ? fs.readFileSync(path.join(seekDir, 'stretch.wav')).subarray(44) : Buffer.alloc(0);
    fs.rmSync(seekDir, {recursive: true, force: true});
    const seekCommon = Math.min(stretchData.length, seekBytes.length);
    let seekDiff = -1;
    for (let i = 0; i < seekCommon; ++i) if (stretchData[i] !== seekBytes[i]) { seekDiff = i; break; }
    Check(stretch.status === 0 && seekCommon === seekBytes.length && seekCommon > 3 * 44100 * 4 && seekDiff < 0,
          `after seeks to ticks ${SeekTicks.join(', ')} and ${LastSeekSeconds} s, the page's sound from the last one ` +
          `on (stream frame ${seekSound.first}) equals zendel-capture.js --replay --from ${LastSeekSeconds}s: ` +
          `${seekCommon / 4} frames` + (seekDiff >= 0 ? `; first difference at frame ${seekDiff >> 2}` : ''));
    const seekMs = await evaluate('DemoPage.stats.seeks');
    console.log(`note  seek request to first new picture: ${seekMs.map((m) => m.toFixed(0)).join(', ')} ms`);

    // ?answer= answers by itself; Esc held down skips every stage it can (the end scene still
    // runs, about 40 s): the page then shows the closing line.
    await page('Page.navigate', {url: url('?answer=2')});
    Check(await waitFor('DemoPage.stats.firstPictureAt > 0', 10000), '?answer=2 starts the demo without typing');
    await key('rawKeyDown', 'Escape', 'Escape', 27);
    const ended = await waitFor('DemoPage.stats.ended', 90000);
    const closing = ended ? (await evaluate('document.getElementById("text").textContent')).trim().split('\n').pop() : '';
    Check(ended && (await evaluate('DemoPage.stats.exitCode')) === 0 && closing.length > 0 &&
          !(await evaluate('document.getElementById("console").hidden')),
          `with Esc held the demo ends and the page shows its closing line: "${closing}"`);
    await key('keyUp', 'Escape', 'Escape', 27);
    await screenshot('ended');

    // A long answer costs its length, no more (it once grew with its square).
    const t0 = Date.now();
    await page('Page.navigate', {url: url('?answer=' + LongAnswer)});
    const longOk = await waitFor('DemoPage.stats.firstPictureAt > 0', 20000);
    const longMs = Date.now() - t0;
    const longLog = longOk ? await evaluate('DemoPage.ask("log")') : '';
    Check(longOk && longMs < 5000 && longLog.includes('answer ' + LongAnswer + '\n'),
          `an answer of ${LongAnswer.length} characters: the first picture ${longMs} ms after loading, the log has it whole`);

    // Where there is no AudioWorklet the sound plays from the same messages on the page's thread.
    await page('Page.navigate', {url: url('?answer=2&no-worklet')});
    const fallback = await waitFor('DemoPage.stats.played > 8 * 44100', 20000);
    const fb = await evaluate('DemoPage.stats');
    Check(fallback && fb.sink === 'ScriptProcessorNode' && fb.framesDrawn > 100 && fb.underruns === 0,
          `without AudioWorklet: ${fb.sink}, ${fb.played} frames played, ${fb.framesDrawn} pictures, ${fb.underruns} underruns`);

    // ?no-coprocessor builds the machine without one: the program says it needs one and ends.
    await page('Page.navigate', {url: url('?no-coprocessor')});
    Check(await waitFor('DemoPage.stats.ended', 10000) &&
          (await evaluate('document.getElementById("text").textContent')).includes('co-processor required') &&
          (await evaluate('DemoPage.stats.exitCode')) === 255,
          '?no-coprocessor: the program says it needs a co-processor and ends with 255');
    await screenshot('no-coprocessor');
    errors.length = 0;
    await page('Page.navigate', {url: `http://127.0.0.1:${port}/broken/index.html`});
    const broken = await waitFor('!document.getElementById("error").hidden', 10000);
    const line = broken ? await evaluate('document.getElementById("error").textContent') : '';
    Check(broken && line.length > 0, `without its WebAssembly the page says: "${line}"`);
    await screenshot('broken');
    // The browser's own autoplay policy: no sound before a gesture. The demo runs meanwhile on the
    // steady clock; a key press starts the sound from where the demo stands, and it goes on.
    const strict = new Browser({autoplay: false});
    try {
      const t = await strict.openPage();
      await t.page('Page.navigate', {url: url('?answer=2')});
      const state = () => t.evaluate('({on: DemoPage.audioOn, ticks: DemoPage.ticks, played: DemoPage.stats.played, ' +
                                     'underruns: DemoPage.stats.underruns})');
      await sleep(3000);
      const silent = await state();
      // A key of the program's (Space is the player's pause).
      await t.key('rawKeyDown', 'KeyA', 'a', 65);
      await t.key('keyUp', 'KeyA', 'a', 65);
      await sleep(3000);
      const sounding = await state();
      Check(!silent.on && silent.played === 0 && silent.ticks > 100 && sounding.on &&
            sounding.played > 44100 * (silent.ticks / 60) && sounding.ticks > silent.ticks + 120 &&
            sounding.underruns === 0 && t.errors.length === 0,
            `before a gesture the demo runs silently (tick ${silent.ticks} after 3 s); after a key press the ` +
            `sound plays from where it stands (tick ${sounding.ticks}, ${sounding.played} frames played, ` +
            `${sounding.underruns} underruns)`);
    } finally {
      strict.close();
    }
    // A share link opened in a fresh browser (its own new profile): after the answer, typed by hand,
    // the demo starts at the part the link names, on the very picture the capture shows there.
    const fresh = new Browser();
    try {
      const t = await fresh.openPage();
      await t.page('Page.navigate', {url: url(`#step=${ShareStep.name}`)});
      Check(await t.waitFor('!document.getElementById("answer").hidden', 20000), 'the share link asks the question first');
      await t.evaluate(`DemoPage.snapTick = ${ShareStep.tick}`);
      await t.page('Input.insertText', {text: '2'});
      await t.page('Input.dispatchKeyEvent', {type: 'rawKeyDown', code: 'Enter', key: 'Enter',
                                              windowsVirtualKeyCode: 13, text: '\r'});
      await t.page('Input.dispatchKeyEvent', {type: 'keyUp', code: 'Enter', key: 'Enter', windowsVirtualKeyCode: 13});
      const landed = await t.waitFor(`DemoPage.stats.seeks.length > 0 && DemoPage.snap`, 20000);
      const share = landed ? await t.evaluate(`(async () => {
        const img = new Image();
        img.src = '/ref/${ShareStep.name}.png';
        await img.decode();
        const c = document.createElement('canvas');
        c.width = 320; c.height = 200;
        const x = c.getContext('2d');
        x.drawImage(img, 0, 0);
        const want = x.getImageData(0, 0, 320, 200).data, have = DemoPage.snap;
        let same = 0;
        for (let i = 0; i < want.length; i += 4)
          if (want[i] === have[i] && want[i + 1] === have[i + 1] && want[i + 2] === have[i + 2]) same++;
        return {same: same / (want.length / 4), ticks: DemoPage.ticks, ms: DemoPage.stats.seeks[0],
                step: document.getElementById('stepname').textContent};
      })()`) : {same: 0};
      Check(landed && share.same === 1 && share.step === ShareStep.name,
            `#step=${ShareStep.name} in a fresh browser lands on "${share.step}": its first picture is the capture's ` +
            `at tick ${ShareStep.tick} (${(share.same * 100).toFixed(1)}% of pixels equal), ${(share.ms || 0).toFixed(0)} ms after the answer`);
      await t.screenshot(path.join(outDir, 'share-link.png'));
      Check(t.errors.length === 0, 'no console errors with the share link' + (t.errors.length ? ': ' + t.errors.join('; ') : ''));
    } finally {
      fresh.close();
    }
    fs.writeFileSync(path.join(outDir, 'figures.json'), JSON.stringify({
      pageBytes: weight, enterToFirstPictureMs: firstMs, rendererCpuShareDuringTunnel: cpuShare, escNs,
      soundFrames: played.frames, meanAudioLevel: played.level, underruns: stats.underruns,
      longestUnchargedWorkMs: stats.worker.longestSetUpMs, leastLeadMs: stats.worker.leastAheadMs,
      longAnswerMs: longMs}, null, 2));
  } finally {
    browser.close();
    server.close();
    fs.rmSync(refDir, {recursive: true, force: true});
  }
  console.log(failures.length ? `${failures.length} check(s) failed` : `all checks passed; screenshots in ${outDir}`);
  process.exit(failures.length ? 1 : 0);
}

Main().catch((e) => {
  console.error('browser test: ' + (e.stack || e));
  process.exit(1);
});
