// The page's main thread: the console dialogue, the canvas, the keys and the sound device. The machine
// runs in a Worker (worker.js); its sound goes straight to an AudioWorklet (sound.js) or, where there
// is none, to a ScriptProcessorNode here, fed from the same messages. Every picture and every change
// of screen carries its machine time, and is shown when the sound of that time is heard.
'use strict';

const AudioRate = 44100;        // the machine's output rate
const FallbackBufferFrames = 2048;  // the ScriptProcessorNode's buffer (46 ms), on this busy thread
const NsPerFrame = 1e9 / AudioRate;

// Browser key codes to set-1 make codes, as a PC keyboard sends them.
const Set1 = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
  Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E,
  Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
  KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
  ControlLeft: 0x1D, ControlRight: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22,
  KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
  ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30,
  KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36,
  NumpadMultiply: 0x37, AltLeft: 0x38, AltRight: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B,
  F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
  NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A,
  Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50,
  Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, NumpadEnter: 0x1C, F12: 0x58,
  ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4B, ArrowRight: 0x4D, Home: 0x47, End: 0x4F,
  PageUp: 0x49, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
};

const DemoPage = {
  // Figures the browser test and the bench read.
  stats: {enterAt: 0, modeAt: 0, firstPictureAt: 0, framesDrawn: 0, ended: false, exitCode: null,
          played: 0, underruns: 0, underrunFrames: 0, sink: 'none', worker: {}},
  ticks: -1,            // the tick count of the picture on screen
  // Set (by a test or ?measure) to log every refresh: [performance time, heard ns, shown picture ns].
  measure: null,
  frameTimes: [],       // with measure: the machine time of every picture received
  inDialogue: true,
  mode: 0x03,
  audio: null,
  audioOn: false,
  sinkReady: false,
  queue: null,          // the fallback's sound queue, on this thread
  reports: [],          // the device's recent reports: stream frame at context time
  clock: null,          // without a device: the worker's steady-clock position
  events: [],           // console text and screen changes, in machine time order
  frames: [],           // pictures not yet due, in machine time order
  shownNs: -1,
  ended: null,          // {code, timeNs, soundFrames} once the program has ended
  refreshMs: 16.7,
  reportSlack: 1200,    // frames past the newest report the clock may run: the worklet reports every 512
  lastRefresh: 0,

  el(id) { return document.getElementById(id); },

  showError(text) {
    const line = this.el('error');
    line.textContent = text;
    line.hidden = false;
  },

  // --- the worker ---
  onWorkerMessage(m) {
    switch (m.type) {
      case 'console':
      case 'mode':
        this.events.push(m);
        this.applyDue();
        break;
      case 'wantInput': this.wantInput(m.wanted); break;
      case 'frame':
        // Tests: the first picture made once the tick counter has reached snapTick, as the capture's
        // --frame TICK takes it.
        if (this.snapTick !== undefined && !this.snap && m.ticks >= this.snapTick) this.snap = m.rgba.slice();
        this.frames.push(m);
        if (this.measure) this.frameTimes.push(m.timeNs);
        // Never more than the latest picture due now and what comes after (the page may not be
        // drawing); which one is shown is the refresh's to choose, for its own time.
        {
          const heard = this.heardNs(performance.now());
          while (this.frames.length > 1 && this.frames[1].timeNs <= heard) this.frames.shift();
        }
        break;
      case 'clock': this.clock = m; break;
      case 'stats': this.stats.worker = m; break;
      case 'ended':
        this.ended = m;
        this.applyDue();
        break;
      case 'abort':
        this.showError(m.calledRun
          ? 'The demo stopped with an error: ' + m.what.replace(/ Build with .*$/, '')
          : 'The demo could not be loaded (zendel.wasm is missing or unreadable).');
        break;
      case 'log':
      case 'sound':
        if (this.replies[m.type]) this.replies[m.type](m.type === 'log' ? m.text : m.data);
        break;
    }
  },
  replies: {},
  // Tests: what the page gave the program (the input log) and the sound it handed the device.
  ask(type) {
    return new Promise((resolve) => {
      this.replies[type] = resolve;
      this.worker.postMessage({type});
    });
  },

  // --- the clock the listener hears ---
  // The stream position (in frames) heard at performance time atMs: the device's report for the
  // context time then sounding at the output, moved on by the time since, never past what it had.
  heardFrames(atMs) {
    if (!this.audioOn) {
      const c = this.clock;
      if (!c) return 0;
      const p = c.frame + (performance.timeOrigin + atMs - c.at) * AudioRate / 1000;
      return Math.max(0, Math.min(p, c.sent));
    }
    const ctx = this.audio;
    let at = -1;
    if (ctx.getOutputTimestamp) {
      const ts = ctx.getOutputTimestamp();
      if (ts.performanceTime > 0) at = ts.contextTime + (atMs - ts.performanceTime) / 1000;
    }
    if (at < 0) at = ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0) +
                     (atMs - performance.now()) / 1000;
    const r = this.reports;
    let i = r.length - 1;
    while (i > 0 && r[i].contextTime > at) --i;
    if (i < 0) return 0;
    const base = r[i];
    let p = base.position + Math.min(Math.max(0, (at - base.contextTime) * AudioRate), base.queued);
    // Past the newest report by more than about two of its intervals, the device has stalled (its
    // thread not scheduled): the picture waits with it rather than running ahead of the sound.
    p = i + 1 < r.length ? Math.min(p, r[i + 1].position) : Math.min(p, base.position + this.reportSlack);
    return p;
  },
  heardNs(atMs) {
    const e = this.ended;
    const frames = this.heardFrames(atMs);
    // Once the program has ended and its last sound is played, everything it left is due.
    if (e && frames >= e.soundFrames - 1) return Infinity;
    return frames * NsPerFrame;
  },
  onReport(report) {
    this.stats.played = report.position;
    this.stats.underruns = report.underruns;
    this.stats.underrunFrames = report.underrunFrames;
    this.stats.lastUnderrunAt = report.lastUnderrunAt;
    if (!this.audioOn) return;
    this.reports.push(report);
    if (this.reports.length > 400) this.reports.splice(0, 200);
  },
  updateAudio() {
    const on = this.sinkReady && this.audio !== null && this.audio.state === 'running';
    if (on === this.audioOn) return;
    this.audioOn = on;
    this.reports = [];
    if (this.worker) this.worker.postMessage({type: 'audio', on});
  },

  // --- console text and screen changes, when they are heard ---
  applyDue() {
    const now = this.heardNs(performance.now());
    while (this.events.length && this.events[0].timeNs <= now) {
      const m = this.events.shift();
      if (m.type === 'console') this.consoleWrite(m.text);
      else this.videoMode(m.mode);
    }
    if (this.ended && this.events.length === 0 && now === Infinity && !this.stats.ended) this.programEnded(this.ended.code);
  },
  consoleWrite(text) {
    this.el('text').append(text);
  },
  wantInput(wanted) {
    const field = this.el('answer');
    field.hidden = !wanted;
    if (wanted) {
      if (this.autoAnswer !== null) {
        this.submit(this.autoAnswer);  // ?answer=... types it once
        this.autoAnswer = null;
      } else {
        field.focus();
      }
    }
  },
  videoMode(mode) {
    if (mode === 0x13 && !this.stats.modeAt) this.stats.modeAt = performance.now();
    this.mode = mode;
    this.inDialogue = false;
    this.el('answer').blur();
    this.el('screen').hidden = mode !== 0x13;
    this.el('console').hidden = mode === 0x13;
    if (mode === 0x13) this.layout();
  },
  programEnded(code) {
    this.stats.ended = true;
    this.stats.exitCode = code;
    this.el('screen').hidden = true;
    this.el('console').hidden = false;
    this.el('status').textContent = 'The demo has ended. Reload the page to watch it again.';
  },

  // --- the dialogue ---
  submit(text) {
    // The terminal's echo: the answer as one line, however long, in one piece.
    const line = text.split('\n')[0];
    this.consoleWrite(line + '\n');
    this.el('answer').value = '';
    this.el('answer').hidden = true;
    this.stats.enterAt = performance.now();
    this.worker.postMessage({type: 'answer', text: line});
    // Enter is the gesture that lets the sound start.
    this.resumeAudio();
  },

  // --- sound ---
  resumeAudio() {
    if (this.audio && this.audio.state === 'suspended') this.audio.resume().catch(() => {});
  },
  // The device: an AudioWorklet fed by the worker's port, else a ScriptProcessorNode here, else none
  // (the worker then keeps time on the steady clock). Made at load: opening the device takes a
  // while, and it stays suspended until the first gesture unless autoplay is allowed.
  async startAudio(port) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      this.showError('This browser has no WebAudio: the demo runs without sound.');
      return;
    }
    try {
      this.audio = new Context({sampleRate: AudioRate, latencyHint: 'interactive'});
    } catch (e) {
      this.showError('Sound could not start (' + e.message + '): the demo runs silently.');
      return;
    }
    this.audio.onstatechange = () => this.updateAudio();
    let node = null;
    if (this.audio.audioWorklet && typeof AudioWorkletNode === 'function' && !this.params.has('no-worklet')) {
      try {
        await this.audio.audioWorklet.addModule('sound.js');
        node = new AudioWorkletNode(this.audio, 'zendel-sound',
                                    {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        node.port.onmessage = (event) => this.onReport(event.data);
        node.port.postMessage({type: 'port', port}, [port]);
        this.stats.sink = 'AudioWorklet';
      } catch (e) {
        node = null;
      }
    }
    if (node === null) {
      // Where there is no AudioWorklet: the same queue on this thread.
      this.queue = new SoundQueue();
      port.onmessage = (event) => this.queue.take(event.data);
      node = this.audio.createScriptProcessor(FallbackBufferFrames, 1, 2);
      node.onaudioprocess = (event) => {
        const out = event.outputBuffer, at = this.queue.position;
        this.queue.fill(out.getChannelData(0), out.getChannelData(1));
        const report = this.queue.report(at, event.playbackTime);
        port.postMessage(report);
        this.onReport(report);
      };
      this.stats.sink = 'ScriptProcessorNode';
      this.reportSlack = 2 * FallbackBufferFrames + 512;
    }
    node.connect(this.audio.destination);
    this.audioNode = node;
    this.sinkReady = true;
    this.resumeAudio();
    this.updateAudio();
  },

  // --- the picture ---
  layout() {
    // 320x200 shown at 4:3, as large as the page allows.
    const screen = this.el('screen'), canvas = this.el('canvas');
    const w = screen.clientWidth || window.innerWidth, h = screen.clientHeight || window.innerHeight;
    let cw = w, ch = Math.floor(w * 3 / 4);
    if (ch > h) {
      ch = h;
      cw = Math.floor(h * 4 / 3);
    }
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    const ratio = window.devicePixelRatio || 1;
    const pw = Math.max(1, Math.round(cw * ratio)), ph = Math.max(1, Math.round(ch * ratio));
    // Sharp scaling: the canvas holds the picture in whole-pixel blocks (every row the same
    // height), at least as large as the final size; the browser then scales it smoothly down to
    // its place on the page, off the page's own thread.
    const kw = 320 * Math.max(1, Math.floor(pw / 320)), kh = 200 * Math.max(1, Math.floor(ph / 200));
    if (canvas.width !== kw || canvas.height !== kh) {
      canvas.width = kw;
      canvas.height = kh;
    }
    this.present();
  },
  present() {
    const canvas = this.el('canvas');
    const c = canvas.getContext('2d', {alpha: false});
    c.imageSmoothingEnabled = false;
    c.drawImage(this.source, 0, 0, canvas.width, canvas.height);
  },
  // The latest picture whose machine time is not later than heardNs, or null; older ones go.
  takeDueFrame(heardNs) {
    let due = null;
    while (this.frames.length && this.frames[0].timeNs <= heardNs) due = this.frames.shift();
    return due;
  },
  onAnimationFrame(timestamp) {
    // The picture drawn now is on the screen about one refresh later: it is chosen for then.
    if (this.lastRefresh) {
      const d = timestamp - this.lastRefresh;
      if (d > 0 && d < 100) this.refreshMs += (d - this.refreshMs) * 0.1;
    }
    this.lastRefresh = timestamp;
    const shownAt = timestamp + Math.min(Math.max(this.refreshMs, 4), 50);
    this.applyDue();
    const heard = this.heardNs(shownAt);
    const f = this.takeDueFrame(heard);
    if (f) {
      this.source.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(f.rgba.buffer), 320, 200), 0, 0);
      this.shownNs = f.timeNs;
      this.ticks = f.ticks;
      if (this.mode === 0x13) {
        this.present();
        this.stats.framesDrawn++;
        if (!this.stats.firstPictureAt) this.stats.firstPictureAt = performance.now();
      }
    }
    if (this.statsLine && timestamp - this.statsShownAt > 250) {
      this.statsShownAt = timestamp;
      const st = this.stats;
      this.statsLine.textContent = `${st.sink}${this.audioOn ? '' : ' (not playing)'} · played ` +
        `${st.played} frames (${(st.played / AudioRate).toFixed(1)} s) · underruns ${st.underruns} · ` +
        `tick ${this.ticks}`;
    }
    if (this.measure && this.mode === 0x13 && this.shownNs >= 0 && heard !== Infinity)
      this.measure.push(shownAt, heard, this.shownNs);
    requestAnimationFrame((t) => this.onAnimationFrame(t));
  },
  toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else {
      const screen = this.el('screen');
      if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
    }
  },

  // --- keys ---
  onKey(event, down) {
    this.resumeAudio();
    if (this.inDialogue) return;  // the answer field has them
    if (down && (event.code === 'F11' || (event.altKey && event.code === 'Enter'))) {
      event.preventDefault();
      this.toggleFullscreen();
      return;
    }
    const make = Set1[event.code];
    if (make === undefined) return;
    event.preventDefault();
    if (event.repeat) return;  // the key is down already
    // The key reaches the machine at a machine time: what the listener heard when it went down.
    const heard = this.heardNs(performance.now());
    this.worker.postMessage({type: 'key', code: down ? make : make | 0x80,
                             heardNs: heard === Infinity ? 0 : heard});
    if (down && this.keyDownAt !== undefined) this.keyDownAt.push(performance.now());
  },

  start() {
    if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
      this.showError('This browser cannot run WebAssembly in a worker, which the demo needs.');
      return false;
    }
    const params = new URLSearchParams(location.search);
    this.params = params;
    this.autoAnswer = params.has('answer') ? params.get('answer') : null;
    if (params.has('measure')) this.measure = [];
    // ?stats: a line with the sound device, what it has played and its underruns.
    if (params.has('stats')) {
      this.statsLine = this.el('stats');
      this.statsLine.hidden = false;
      this.statsShownAt = 0;
    }
    this.source = document.createElement('canvas');
    this.source.width = 320;
    this.source.height = 200;
    const field = this.el('answer');
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        this.submit(field.value);
      }
    });
    document.addEventListener('keydown', (event) => this.onKey(event, true));
    document.addEventListener('keyup', (event) => this.onKey(event, false));
    document.addEventListener('pointerdown', () => {
      this.resumeAudio();
      if (this.inDialogue && !field.hidden) setTimeout(() => field.focus(), 0);
    });
    this.el('fullscreen').addEventListener('click', () => this.toggleFullscreen());
    window.addEventListener('resize', () => {
      if (this.mode === 0x13) this.layout();
    });
    document.addEventListener('fullscreenchange', () => this.layout());

    const sound = new MessageChannel();
    this.worker = new Worker('worker.js');
    this.worker.onmessage = (event) => this.onWorkerMessage(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.showError('Could not start the demo (' + (event.message || 'worker.js or zendel.js is missing') + ').');
    };
    this.worker.postMessage({type: 'start', coprocessor: !params.has('no-coprocessor'),  // as zendel --no-coprocessor
                             record: params.has('record'), sound: sound.port2}, [sound.port2]);
    this.startAudio(sound.port1);
    requestAnimationFrame((t) => this.onAnimationFrame(t));
    return true;
  },
};
