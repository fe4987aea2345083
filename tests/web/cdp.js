// Chromium driven over the DevTools protocol on a pipe (no packages needed), and a static file server:
// what the browser test and the page's bench share.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Serves root; /ref/... from refDir; /broken/... is the page with its WebAssembly missing. Plain
// static files with no special headers, as any server gives them.
function Serve(root, refDir) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.png': 'image/png'};
  // Large enough for a long ?answer= in the URL.
  const server = http.createServer({maxHeaderSize: 8 << 20}, (req, res) => {
    const url = new URL(req.url, 'http://x');
    let file = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    if (file.startsWith('/broken/')) {
      file = file.slice(7);
      if (file === '/zendel.wasm') { res.writeHead(404); res.end(); return; }
    }
    const base = file.startsWith('/ref/') && refDir ? refDir : root;
    if (file.startsWith('/ref/')) file = file.slice(4);
    const full = path.join(base, path.normalize(file));
    if (!full.startsWith(base)) { res.writeHead(403); res.end(); return; }
    fs.readFile(full, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      // With its length, as any static file server sends it (the page's loading progress reads it).
      res.writeHead(200, {'Content-Type': types[path.extname(full)] || 'application/octet-stream',
                          'Content-Length': data.length});
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// --remote-debugging-pipe: fd 3 in, fd 4 out, messages end in NUL. `prefix` runs the browser under
// another command (e.g. ['taskset', '-c', '0,1']).
class Browser {
  // autoplay false: the browser's own policy (sound only after a gesture).
  // headless false: a window on DISPLAY (e.g. a private Xvfb), drawn as a user's is.
  constructor({prefix = [], chromium = process.env.CHROMIUM || 'chromium', extra = [], autoplay = true,
               headless = true} = {}) {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-chromium-'));
    const args = [
      ...(headless ? ['--headless=new'] : []), '--no-sandbox', '--remote-debugging-pipe', '--no-first-run',
      ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : []), '--window-size=960,720',
      '--user-data-dir=' + this.profile, '--mute-audio', '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding', ...extra, 'about:blank'];
    const command = prefix.length ? prefix[0] : chromium;
    this.proc = spawn(command, prefix.length ? [...prefix.slice(1), chromium, ...args] : args,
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
  // A tab with helpers: page(method, params), evaluate(expression), waitFor(expression, ms),
  // screenshot(file), and the console errors it logged.
  async openPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = (method, params) => this.send(method, params, sessionId);
    const errors = [];
    this.listeners.push((m) => {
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
      if (result.exceptionDetails) throw new Error(expression.slice(0, 80) + ': ' + result.exceptionDetails.text);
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
    const screenshot = async (file) => {
      const shot = await page('Page.captureScreenshot', {format: 'png'});
      fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
    };
    const key = (type, code, keyName, vk) =>
      page('Input.dispatchKeyEvent', {type, code, key: keyName, windowsVirtualKeyCode: vk});
    return {page, evaluate, waitFor, screenshot, key, errors, session: sessionId};
  }
  close() {
    this.proc.kill();
    // Chromium may still be writing its profile as it exits.
    this.proc.once('exit', () => {
      try {
        fs.rmSync(this.profile, {recursive: true, force: true, maxRetries: 5});
      } catch (e) { /* a helper process still writing: the folder stays in the temporary folder */ }
    });
  }
}

// CPU seconds (utime + stime) of a process tree under pid; with `only`, of the processes whose
// command line contains it (e.g. '--type=renderer').
function TreeCpuSeconds(pid, only) {
  const tick = 100;  // USER_HZ
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), {ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / tick});
    } catch (e) { /* gone */ }
  }
  let total = 0;
  const walk = (p) => {
    const info = parents.get(p);
    if (info) {
      let counts = true;
      if (only) {
        try { counts = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(only); } catch (e) { counts = false; }
      }
      if (counts) total += info.cpu;
    }
    for (const [child, c] of parents) if (c.ppid === p) walk(child);
  };
  walk(pid);
  return total;
}

module.exports = {Serve, Browser, TreeCpuSeconds, sleep};
