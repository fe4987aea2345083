#!/usr/bin/env node
// The page in headless Chromium, driven over the DevTools protocol on a pipe (no packages needed):
// serves build/web on 127.0.0.1, types the answer, and checks the console, the pictures against
// the node-run zendel-capture's frames at the same ticks, the sound, Esc and the figures the page
// must meet. Screenshots and measurements go to OUT (default build/web-test).
// usage: browser_test.js WEB_DIR [OUT]
'use strict';
const {spawn, spawnSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const webDir = path.resolve(process.argv[2] || 'build/web');
const outDir = path.resolve(process.argv[3] || path.join(webDir, '..', 'web-test'));
const Chromium = process.env.CHROMIUM || 'chromium';

// Ticks of the demo's timeline where the picture is checked, and what shows there.
// The title's text glows in frame by frame, so a frame painted late differs there; its rays do not.
const Checks = [
  {name: 'countdown', tick: 150, need: 0.97},
  {name: 'title', tick: 520, need: 0.9},
];
const EscTick = 600;             // Esc pressed in the title...
const AfterEscTick = 680;        // ...so the second picture shows here instead of the title
const TunnelTicks = [1500, 2150];  // CPU of the renderer measured between these (the noise tunnel)
const PlasmaTick = 2500;
const MatchNeeded = 0.97;        // share of equal pixels (the page paints a frame or two late)
const TitleLate = 'title-late.png';

const failures = [];
function Check(ok, what) {
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
  if (!ok) failures.push(what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- a static file server for the page and the reference frames ---
function Serve(root, refDir) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.png': 'image/png'};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let file = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    // /broken/ is the page with its WebAssembly missing: the page must say so.
    if (file.startsWith('/broken/')) {
      file = file.slice(7);
      if (file === '/zendel.wasm') { res.writeHead(404); res.end(); return; }
    }
    const base = file.startsWith('/ref/') ? refDir : root;
    if (file.startsWith('/ref/')) file = file.slice(4);
    const full = path.join(base, path.normalize(file));
    if (!full.startsWith(base)) { res.writeHead(403); res.end(); return; }
    fs.readFile(full, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, {'Content-Type': types[path.extname(full)] || 'application/octet-stream'});
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// --- the DevTools protocol over --remote-debugging-pipe (fd 3 in, fd 4 out, messages end in NUL) ---
class Browser {
  constructor() {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-chromium-'));
    this.proc = spawn(Chromium, [
      '--headless=new', '--no-sandbox', '--remote-debugging-pipe', '--no-first-run',
      '--autoplay-policy=no-user-gesture-required', '--window-size=960,720',
      '--user-data-dir=' + this.profile, '--mute-audio', '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding', 'about:blank'],
      {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    this.proc.stderr.on('data', () => {});
    this.out = this.proc.stdio[3];
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = '';
    this.proc.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const {resolve, reject} = this.pending.get(message.id);
          this.pending.delete(message.id);
          message.error ? reject(new Error(JSON.stringify(message.error))) : resolve(message.result);
        } else {
          for (const l of this.listeners) l(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.out.write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
  }
  close() {
    this.proc.kill();
    // Chromium may still be writing its profile as it exits.
    this.proc.once('exit', () => fs.rmSync(this.profile, {recursive: true, force: true, maxRetries: 5}));
  }
}

// The renderer processes of this browser (children whose command line says --type=renderer).
function RendererCpuSeconds(browserPid) {
  const tick = 100;  // USER_HZ
  let total = 0;
  const children = (pid) => {
    const list = [];
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === pid) list.push(Number(entry));
      } catch (e) { /* gone */ }
    }
    return list;
  };
  const walk = (pid) => {
    for (const child of children(pid)) {
      try {
        const cmd = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
        if (cmd.includes('--type=renderer') && !cmd.includes('--extension-process')) {
          const f = fs.readFileSync(`/proc/${child}/stat`, 'utf8');
          const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
          total += (Number(fields[11]) + Number(fields[12])) / tick;  // utime + stime
        }
      } catch (e) { /* gone */ }
      walk(child);
    }
  };
  walk(browserPid);
  return total;
}

async function Main() {
  fs.mkdirSync(outDir, {recursive: true});
  // Reference frames from the node-run zendel-capture (byte-identical to the native one).
  const refDir = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-ref-'));
  const frameArgs = [];
  for (const c of Checks) frameArgs.push('--frame', `${c.tick}:${c.name}.png`);
  frameArgs.push('--frame', `${AfterEscTick}:title-late.png`);
  let r = spawnSync('node', ['--no-experimental-fetch', path.join(webDir, 'zendel-capture.js'), '--stop-at',
                             '700', ...frameArgs], {cwd: refDir, stdio: ['ignore', 'ignore', 'inherit']});
  Check(r.status === 0, 'reference frames from zendel-capture.js');
  r = spawnSync('node', ['--no-experimental-fetch', path.join(webDir, 'zendel-capture.js'), '--esc',
                         `${EscTick}-${EscTick + 6}`, '--stop-at', '700', '--frame', `${AfterEscTick}:after-esc.png`],
                {cwd: refDir, stdio: ['ignore', 'ignore', 'inherit']});

  const weight = ['index.html', 'page.js', 'zendel.js', 'zendel.wasm']
                     .reduce((sum, f) => sum + fs.statSync(path.join(webDir, f)).size, 0);
  Check(weight < 1.5e6, `page weight ${(weight / 1e6).toFixed(3)} MB (html + js + wasm, uncompressed)`);

  const server = await Serve(webDir, refDir);
  const port = server.address().port;
  const browser = new Browser();
  const errors = [];
  try {
    const {targetId} = await browser.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await browser.send('Target.attachToTarget', {targetId, flatten: true});
    const page = (method, params) => browser.send(method, params, sessionId);
    browser.listeners.push((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === 'Runtime.exceptionThrown') errors.push(m.params.exceptionDetails.text +
        ' ' + (m.params.exceptionDetails.exception || {}).description);
      if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error')
        errors.push(m.params.args.map((a) => a.value || a.description).join(' '));
      if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error')
        errors.push(m.params.entry.text + ' ' + (m.params.entry.url || ''));
    });
    await page('Runtime.enable');
    await page('Log.enable');
    await page('Page.enable');
    const evaluate = async (expression) => {
      const result = await page('Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true});
      if (result.exceptionDetails) throw new Error(expression + ': ' + result.exceptionDetails.text);
      return result.result.value;
    };
    const waitFor = async (expression, timeoutMs) => {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        // While the page loads its scripts the expression may not evaluate yet.
        if (await evaluate(expression).catch(() => false)) return true;
        await sleep(5);
      }
      return false;
    };
    const ticks = () => evaluate('Module.calledRun ? Module._WebTicks() : -1');
    const waitTick = (t, timeoutMs = 60000) => waitFor(`Module.calledRun && Module._WebTicks() >= ${t}`, timeoutMs);
    const screenshot = async (name) => {
      const shot = await page('Page.captureScreenshot', {format: 'png'});
      fs.writeFileSync(path.join(outDir, name + '.png'), Buffer.from(shot.data, 'base64'));
    };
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
    const key = async (code, key, vk) => {
      await page('Input.dispatchKeyEvent', {type: 'rawKeyDown', code, key, windowsVirtualKeyCode: vk});
      await page('Input.dispatchKeyEvent', {type: 'keyUp', code, key, windowsVirtualKeyCode: vk});
    };

    await page('Page.navigate', {url: `http://127.0.0.1:${port}/index.html`});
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
    Check(firstMs < 200, `Enter to the first picture: ${firstMs.toFixed(1)} ms (graphics mode set after ${modeMs.toFixed(1)} ms)`);

    for (const c of Checks) {
      Check(await waitTick(c.tick), `tick ${c.tick} reached`);
      await sleep(50);  // a frame or two for the canvas to paint
      const share = await match(c.name + '.png');
      Check(share >= c.need, `${c.name} at tick ${c.tick}: ${(share * 100).toFixed(1)}% of pixels as zendel-capture`);
      await screenshot(c.name);
    }
    const level = await evaluate('DemoPage.stats.audioAbsSum / Math.max(1, 2 * DemoPage.stats.audioFrames)');
    const audioFrames = await evaluate('DemoPage.stats.audioFrames');
    Check(audioFrames > 44100 && level > 100,
          `sound is not silent: ${audioFrames} frames through WebAudio, mean level ${level.toFixed(0)} of 32768`);

    await waitTick(EscTick);
    await page('Input.dispatchKeyEvent', {type: 'rawKeyDown', code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
    await sleep(100);
    await page('Input.dispatchKeyEvent', {type: 'keyUp', code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
    // How long the flash after the first picture takes here: paced by the program's delays, it
    // ends at tick 646 in zendel-capture with Esc at 600.
    let pictureBTick = -1;
    while (pictureBTick < 0 && (await ticks()) < AfterEscTick) {
      const t = await ticks();
      if ((await match('after-esc.png')) > 0.45) pictureBTick = t;
    }
    console.log(`note  after Esc at tick ${EscTick}, the next picture showed at tick ${pictureBTick} ` +
                '(646 in zendel-capture with Esc at 600)');
    await waitTick(AfterEscTick);
    await sleep(50);
    // Without Esc the title runs to tick 720; with it the pictures that follow show by now.
    const stillTitle = await match(TitleLate), afterEsc = await match('after-esc.png');
    await screenshot('after-esc');
    Check(stillTitle < 0.5, `Esc cuts the title short: at tick ${AfterEscTick} ${(stillTitle * 100).toFixed(1)}% ` +
          `of pixels as the title, ${(afterEsc * 100).toFixed(1)}% as the run with Esc`);

    await waitTick(TunnelTicks[0], 120000);
    const browserPid = browser.proc.pid;
    const cpu0 = RendererCpuSeconds(browserPid), wall0 = Date.now();
    await waitTick(TunnelTicks[1], 120000);
    const cpu1 = RendererCpuSeconds(browserPid), wall1 = Date.now();
    await screenshot('tunnel');
    const cpuShare = (cpu1 - cpu0) / ((wall1 - wall0) / 1000);
    console.log(`note  renderer CPU during the noise tunnel (ticks ${TunnelTicks.join('-')}): ` +
                `${(cpuShare * 100).toFixed(1)}% of one core (/proc utime+stime over ${((wall1 - wall0) / 1000).toFixed(1)} s)`);

    // F11 toggles fullscreen (a key press is a user gesture, as the browser requires).
    await key('F11', 'F11', 122);
    const full = await waitFor('document.fullscreenElement !== null', 2000);
    await key('F11', 'F11', 122);
    const back = await waitFor('document.fullscreenElement === null', 2000);
    Check(full && back, 'F11 enters fullscreen and leaves it');

    Check(await waitTick(PlasmaTick, 120000), `tick ${PlasmaTick} reached`);
    await sleep(50);
    await screenshot('plasma');
    Check(errors.length === 0, 'no console errors' + (errors.length ? ': ' + errors.join('; ') : ''));
    const ticksAtEnd = await ticks();

    // ?answer= answers by itself; ?no-coprocessor builds the machine without one, and the program
    // says it needs one and ends.
    await page('Page.navigate', {url: `http://127.0.0.1:${port}/index.html?answer=2`});
    Check(await waitFor('DemoPage.stats.firstPictureAt > 0', 10000), '?answer=2 starts the demo without typing');
    // Esc held down skips every stage it can (the end scene still runs, about 40 s): the page then
    // shows the closing line.
    await page('Input.dispatchKeyEvent', {type: 'rawKeyDown', code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
    const ended = await waitFor('DemoPage.stats.ended', 90000);
    const closing = ended ? (await evaluate('document.getElementById("text").textContent')).trim().split('\n').pop() : '';
    Check(ended && (await evaluate('DemoPage.stats.exitCode')) === 0 && closing.length > 0 &&
          !(await evaluate('document.getElementById("console").hidden')),
          `with Esc held the demo ends and the page shows its closing line: "${closing}"`);
    await page('Input.dispatchKeyEvent', {type: 'keyUp', code: 'Escape', key: 'Escape', windowsVirtualKeyCode: 27});
    await screenshot('ended');
    await page('Page.navigate', {url: `http://127.0.0.1:${port}/index.html?no-coprocessor`});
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
    fs.writeFileSync(path.join(outDir, 'figures.json'), JSON.stringify({
      pageBytes: weight, enterToFirstPictureMs: firstMs, rendererCpuShareDuringTunnel: cpuShare, pictureBTick,
      audioFrames, meanAudioLevel: level, ticksAtEnd}, null, 2));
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
