// The page's main thread: the console dialogue, the canvas, the keys and the sound device. The machine
// runs in a Worker (worker.js); its sound goes straight to an AudioWorklet (sound.js) or, where there
// is none, to a ScriptProcessorNode here, fed from the same messages. Every picture and every change
// of screen carries its machine time, and is shown when the sound of that time is heard. Over the
// picture, a player's controls: pause, a seek bar with the running order's parts, volume, a link to the
// moment; a seek rebuilds the machine in the worker and replays its input to the point.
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

const Icons = {
  play: '<svg viewBox="0 0 24 24"><path d="M7 4.5v15l12.5-7.5z"/></svg>',
  pause: '<svg viewBox="0 0 24 24"><path d="M6 4.5h4.2v15H6zM13.8 4.5H18v15h-4.2z"/></svg>',
  sound: '<svg viewBox="0 0 24 24"><path d="M4 9h4l5-4.5v15L8 15H4z"/><path d="M15.5 8.2a5 5 0 0 1 0 7.6l-1.2-1.3a3.3 3.3 0 0 0 0-5z"/><path d="M17.6 5.6a8.6 8.6 0 0 1 0 12.8l-1.2-1.3a6.9 6.9 0 0 0 0-10.2z"/></svg>',
  muted: '<svg viewBox="0 0 24 24"><path d="M4 9h4l5-4.5v15L8 15H4z"/><path d="M15.3 9.4l1.3-1.3 2.4 2.4 2.4-2.4 1.3 1.3-2.4 2.4 2.4 2.4-1.3 1.3-2.4-2.4-2.4 2.4-1.3-1.3 2.4-2.4z"/></svg>',
  fullscreen: '<svg viewBox="0 0 24 24"><path d="M4 4h6v2H6v4H4zM14 4h6v6h-2V6h-4zM4 14h2v4h4v2H4zM18 14h2v6h-6v-2h4z"/></svg>',
};

const SeekStepNs = 5e9;      // Left and Right
const ControlsIdleMs = 3000;  // the controls hide after this long without a move, a tap or a key
const ControlsFadeMs = 400;   // and are faded out this long after (index.html's transition, 0.25 s)
const EscTapMs = 120;         // the Esc button's key press, as a finger's

// "1:23" from nanoseconds.
function FormatTime(ns) {
  const s = Math.max(0, Math.floor(ns / 1e9));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
// A step's name as a link or a person writes it: any case, '-' or '_' for a space.
const StepKey = (name) => name.toLowerCase().replace(/[-_+]/g, ' ').trim();

const DemoPage = {
  // Figures the browser test and the bench read.
  stats: {enterAt: 0, modeAt: 0, firstPictureAt: 0, framesDrawn: 0, ended: false, exitCode: null,
          played: 0, underruns: 0, underrunFrames: 0, sink: 'none', worker: {},
          seeks: []},  // ms from each seek request to its first picture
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
  order: null,          // the running order from the program: {steps: [{name, tick, timeNs, brief}], ...}
  totalNs: 0,           // the seek bar's length: up to the last picture
  paused: false,
  seeking: null,        // {ns}: a seek asked for and not yet landed (the bar shows its target)
  gen: 0,               // the stretch of output shown: the worker's count of starts and seeks
  showNext: false,      // after a seek, the first picture is shown as soon as it comes
  seekSeq: 0,           // seeks asked for; landedSeq: the newest one the run has landed on
  landedSeq: 0,
  openSample: 0,        // the stream frame the stretch of output now playing begins at
  shareTarget: null,    // from #t= or #step=, taken after the answer
  volume: 1,
  muted: false,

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
        if (this.snapTick !== undefined && !this.snap && m.ticks >= this.snapTick) this.snap = this.paint(m, new ImageData(320, 200)).data;
        if (this.seekSeq !== this.landedSeq) break;  // the old stretch, or on the way: never shown
        if (this.showNext) {
          // The first picture after a seek: shown at once, even while paused, so nothing stale stays.
          this.showNext = false;
          this.draw(m);
          this.seeking = null;
          this.el('canvas').classList.remove('seeking');
          if (this.seekAskedAt) {
            this.stats.seeks.push(performance.now() - this.seekAskedAt);
            this.seekAskedAt = 0;
          }
          break;
        }
        this.frames.push(m);
        if (this.measure) this.frameTimes.push(m.timeNs);
        // Never more than the latest picture due now and what comes after (the page may not be
        // drawing); which one is shown is the refresh's to choose, for its own time.
        {
          const heard = this.heardNs(performance.now());
          while (this.frames.length > 1 && this.frames[1].timeNs <= heard) this.frames.shift();
        }
        break;
      case 'clock': if (m.gen === this.gen) this.clock = m; break;
      case 'order': this.setOrder(m.order); break;
      case 'opened': this.onOpened(m); break;
      case 'replaying': this.el('canvas').classList.toggle('seeking', m.on || this.seeking !== null); break;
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
        if (this.replies[m.type]) this.replies[m.type](m.type === 'log' ? m.text : m);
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
      const p = c.paused ? c.frame : c.frame + (performance.timeOrigin + atMs - c.at) * AudioRate / 1000;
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
    if (i < 0) return this.openSample;  // no report yet of this stretch: it begins there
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
    if (!this.audioOn || report.gen !== this.gen) return;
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
        this.el('hint').hidden = false;
        this.el('answers').hidden = !this.touch;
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
    if (mode === 0x13) {
      this.layout();
      this.wake();  // the controls show for a moment at the start, so that a viewer knows they are there
    }
  },
  programEnded(code) {
    this.stats.ended = true;
    this.setPaused(false);
    this.stats.exitCode = code;
    this.el('screen').hidden = true;
    this.el('console').hidden = false;
    this.el('status').textContent = 'The demo has ended. Reload the page to watch it again' +
      (this.order ? ', or press Home (or any key of the player) to play it again from the start.' : '.');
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
    this.el('hint').hidden = true;
    this.el('answers').hidden = true;
    // A shared moment: the run goes there as soon as it has its answer (the answer is the gesture).
    if (this.shareTarget) {
      this.seekTo(this.shareTarget, true);
      this.shareTarget = null;
    }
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
      // 'playback': the device's larger buffers wake the audio threads (here, the browser's audio
      // service and the sound server) several times less often. The picture follows the time heard
      // whatever the latency; a key shows about 25 ms later.
      this.audio = new Context({sampleRate: AudioRate, latencyHint: 'playback'});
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
    // Volume and mute act on what is heard only; the stream the machine makes stays as it is.
    this.gainNode = this.audio.createGain();
    this.gainNode.gain.value = this.muted ? 0 : this.volume;
    node.connect(this.gainNode);
    this.gainNode.connect(this.audio.destination);
    this.audioNode = node;
    if (this.paused) this.sendPause();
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
    const ratio = window.devicePixelRatio || 1;
    const pw = Math.max(1, Math.round(cw * ratio)), ph = Math.max(1, Math.round(ch * ratio));
    // Shown at whole device pixels, so that the browser adds no blend of its own at the border.
    canvas.style.width = pw / ratio + 'px';
    canvas.style.height = ph / ratio + 'px';
    // Sharp scaling: the canvas buffer is exactly the size shown, in device pixels, so the browser
    // scales nothing, and the picture is drawn into it pixel by pixel (nearest): no shown pixel is a
    // blend. Where the size is no whole multiple of 320x200, picture pixels differ by one device
    // pixel in width or height, which a smoothed downscale would have turned into blended edges.
    const kw = pw, kh = ph;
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
  // A picture's RGBA into image: each palette index looked up in its colours.
  paint(f, image) {
    const out = new Uint32Array(image.data.buffer), lut = new Uint32Array(f.colours.buffer), px = f.indices;
    for (let i = 0; i < px.length; ++i) out[i] = lut[px[i]];
    return image;
  },
  draw(f) {
    // One image for every picture: nothing to allocate (and collect) at each refresh.
    if (!this.image) this.image = new ImageData(320, 200);
    this.source.getContext('2d').putImageData(this.paint(f, this.image), 0, 0);
    this.shownNs = f.timeNs;
    this.ticks = f.ticks;
    if (this.mode === 0x13) {
      this.present();
      this.stats.framesDrawn++;
      if (!this.stats.firstPictureAt) this.stats.firstPictureAt = performance.now();
    }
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
    if (f) this.draw(f);
    this.updateControls(timestamp);
    if (this.statsLine && timestamp - this.statsShownAt > 250) {
      this.statsShownAt = timestamp;
      const st = this.stats;
      this.statsLine.textContent = `${st.sink}${this.audioOn ? '' : ' (not playing)'} · played ` +
        `${st.played} frames (${(st.played / AudioRate).toFixed(1)} s) · underruns ${st.underruns} · ` +
        `tick ${this.ticks} · canvas ${this.el('canvas').width}x${this.el('canvas').height}`;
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

  // --- the player: position, seeking, pause, volume ---
  setOrder(order) {
    this.order = order;
    const last = order.steps[order.endStep - 1];
    this.totalNs = last.timeNs;
    const marks = this.el('marks');
    marks.textContent = '';
    for (const st of order.steps) {
      if (st.brief || st.tick === 0) continue;
      const m = document.createElement('div');
      m.className = 'mark';
      m.style.left = (100 * Math.min(1, st.timeNs / this.totalNs)) + '%';
      marks.append(m);
    }
    this.el('bar').setAttribute('aria-valuemax', String(Math.round(this.totalNs / 1e9)));
    if (this.pendingHash) this.takeHash(this.pendingHash);
  },
  // The step playing at machine time ns (a brief one stands for the part after it). A step begins a
  // few milliseconds after the tick that starts it (a clear, a palette), and a seek to its tick
  // lands on that tick: so a step counts from 20 ms before its time.
  stepAt(ns) {
    if (!this.order) return null;
    let found = null;
    for (const st of this.order.steps) if (!st.brief && st.timeNs <= ns + 20e6) found = st;
    return found || this.order.steps[0];
  },
  stepNamed(name) {
    if (!this.order) return null;
    const key = StepKey(name);
    return this.order.steps.find((st) => st.name === key) || null;
  },
  // A target's machine time, for the bar: a tick is where its step begins in a run without keys.
  targetNs(target) {
    if (target.kind === 'time') return target.value;
    const st = this.order && this.order.steps.find((x) => x.tick === target.value);
    return st ? st.timeNs : target.value * 1e9 / 60;
  },
  // Where the run is heard now (the target while a seek is on its way).
  positionNs() {
    if (this.seeking !== null) return this.seeking.ns;
    if (this.stats.ended) return this.totalNs;
    const h = this.heardNs(performance.now());
    return h === Infinity ? this.totalNs : Math.max(0, h);
  },
  seekTo(target, evenInDialogue = false) {
    if (!this.worker || (this.inDialogue && !evenInDialogue)) return;
    if (target.kind === 'time') target = {kind: 'time', value: Math.max(0, Math.min(target.value, this.totalNs || target.value))};
    // The demo's start, for a viewer, is its first picture: the machine's own start lies before the
    // prompt is answered and the screen switched, which a seek there would show as text.
    const first = this.order && this.order.steps[0];
    if (first && (target.kind === 'tick' ? target.value <= first.tick : target.value < first.timeNs))
      target = {kind: 'time', value: first.timeNs};
    this.seeking = {ns: this.targetNs(target)};
    this.seekAskedAt = performance.now();
    this.el('canvas').classList.add('seeking');
    // Nothing of the old stretch is shown from now on.
    this.frames = [];
    this.worker.postMessage({type: 'seek', kind: target.kind, value: target.value, seq: ++this.seekSeq});
    this.updateMediaPosition();
  },
  seekBy(ns) { this.seekTo({kind: 'time', value: this.positionNs() + ns}); },
  seekStep(direction) {
    if (!this.order) return;
    const at = this.positionNs();
    const parts = this.order.steps.filter((st) => !st.brief);
    let target;
    if (direction < 0) {
      // Within 2 s of a part's start, back to the part before, as a player's previous track does.
      const before = parts.filter((st) => st.timeNs < at - 2e9);
      target = before.length ? before[before.length - 1] : parts[0];
    } else {
      target = parts.find((st) => st.timeNs > at + 0.1e9);
    }
    if (target) this.seekTo({kind: 'tick', value: target.tick});
  },
  restart() { this.seekTo({kind: 'tick', value: 0}); },
  // Output begins at a point of the run: the start, or where a seek landed.
  onOpened(m) {
    this.gen = m.gen;
    this.openSample = m.sample;
    this.landedSeq = m.seq;
    this.reports = [];
    this.clock = null;
    this.frames = [];
    this.events = [];
    if (m.gen > 1) {
      this.showNext = true;
      if (this.ended) {
        // Played again after its end: back from the closing line to the picture.
        this.ended = null;
        this.stats.ended = false;
        this.el('status').textContent = '';
      }
      if (m.mode !== this.mode) this.videoMode(m.mode);
    }
  },
  setPaused(on) {
    if (on === this.paused) return;
    this.paused = on;
    this.sendPause();
    const b = this.el('play');
    b.innerHTML = on ? Icons.play : Icons.pause;
    b.title = on ? 'Play (Space)' : 'Pause (Space)';
    b.setAttribute('aria-label', on ? 'play' : 'pause');
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = on ? 'paused' : 'playing';
    this.wake();
    this.updateMediaPosition();
  },
  sendPause() {
    const m = {type: 'pause', on: this.paused};
    if (this.audioNode && this.audioNode.port) this.audioNode.port.postMessage(m);
    if (this.queue) this.queue.take(m);
    if (this.worker) this.worker.postMessage(m);
  },
  setVolume(v, muted) {
    this.volume = Math.max(0, Math.min(1, Math.round(v * 20) / 20));
    this.muted = muted;
    if (this.gainNode) this.gainNode.gain.setTargetAtTime(muted ? 0 : this.volume, this.audio.currentTime, 0.01);
    this.el('volume').value = String(this.volume);
    this.el('mute').innerHTML = muted || this.volume === 0 ? Icons.muted : Icons.sound;
    this.el('mute').setAttribute('aria-label', muted ? 'unmute' : 'mute');
    try {
      localStorage.setItem('zendel-volume', JSON.stringify({volume: this.volume, muted}));
    } catch (e) { /* private mode: the setting lasts for the visit */ }
    this.wake();
  },
  // The keys the player keeps for itself; true when the event was one.
  playerKey(event, down) {
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    const k = event.key, c = event.code;
    const mine = c === 'Space' || c === 'ArrowLeft' || c === 'ArrowRight' || c === 'PageUp' || c === 'PageDown' ||
                 c === 'Home' || c === 'KeyM' || k === '+' || k === '-' || k === '=' || k === '?' ||
                 c === 'NumpadAdd' || c === 'NumpadSubtract';
    if (!mine) return false;
    if (!down) return true;
    if (this.stats.ended && !(c === 'Home' || c === 'ArrowLeft' || c === 'PageUp')) {
      this.restart();
      return true;
    }
    if (c === 'Space') {
      if (!event.repeat) this.setPaused(!this.paused);
    } else if (c === 'ArrowLeft') {
      this.seekBy(-SeekStepNs);
    } else if (c === 'ArrowRight') {
      this.seekBy(SeekStepNs);
    } else if (c === 'PageUp') {
      this.seekStep(-1);
    } else if (c === 'PageDown') {
      this.seekStep(1);
    } else if (c === 'Home') {
      this.restart();
    } else if (c === 'KeyM') {
      if (!event.repeat) this.setVolume(this.volume, !this.muted);
    } else if (k === '+' || k === '=' || c === 'NumpadAdd') {
      this.setVolume(this.volume + 0.1, false);
    } else if (k === '-' || c === 'NumpadSubtract') {
      this.setVolume(this.volume - 0.1, false);
    } else if (k === '?') {
      this.el('help').hidden = !this.el('help').hidden;
    }
    return true;
  },
  // Shows the controls for a while (they stay while paused, or while the pointer is on them).
  wake() {
    this.lastActivity = performance.now();
    this.el('screen').classList.remove('idle');
  },
  updateControls(timestamp) {
    if (this.mode !== 0x13 || !this.order) return;
    const screen = this.el('screen');
    const idle = !this.paused && !this.overControls && !this.dragging && this.el('help').hidden &&
                 timestamp - (this.lastActivity || 0) > ControlsIdleMs;
    if (idle !== screen.classList.contains('idle')) {
      screen.classList.toggle('idle', idle);
      this.idleAt = timestamp;
    }
    // Faded out, the controls are left as they stand: a change to them would cost a style, layout
    // and paint pass at every refresh for nothing seen. wake() shows them, updated at once.
    if (idle && timestamp - this.idleAt > ControlsFadeMs) {
      if (timestamp - (this.mediaAt || 0) > 1000) this.updateMediaPosition();
      return;
    }
    const at = this.dragging ? this.dragNs : this.positionNs();
    const share = `${(this.totalNs ? Math.min(1, at / this.totalNs) : 0) * 100}%`;
    if (share !== this.shownShare) {
      this.shownShare = share;
      this.el('filled').style.width = share;
      this.el('thumb').style.left = share;
    }
    // A seek that takes a while (deep into the demo, on a busy machine) says where it is going.
    const label = this.el('seeking'), long = this.seeking !== null && performance.now() - this.seekAskedAt > 250;
    if (long) label.textContent = `seeking to ${FormatTime(this.seeking.ns)}…`;
    if (label.hidden === long) label.hidden = !long;
    const time = `${FormatTime(at)} / ${FormatTime(this.totalNs)}`;
    if (this.el('time').textContent !== time) this.el('time').textContent = time;
    const st = this.stepAt(at);
    if (st && this.el('stepname').textContent !== st.name) this.el('stepname').textContent = st.name;
    const valueText = `${FormatTime(at)}, ${st ? st.name : ''}`;
    if (valueText !== this.shownValueText) {
      this.shownValueText = valueText;
      this.el('bar').setAttribute('aria-valuenow', String(Math.round(at / 1e9)));
      this.el('bar').setAttribute('aria-valuetext', valueText);
    }
    if (timestamp - (this.mediaAt || 0) > 1000) this.updateMediaPosition();
  },
  barNs(event) {
    const r = this.el('track').getBoundingClientRect();
    return Math.max(0, Math.min(1, (event.clientX - r.left) / r.width)) * this.totalNs;
  },
  showTip(ns) {
    const tip = this.el('tip'), st = this.stepAt(ns);
    tip.textContent = `${st ? st.name + ' · ' : ''}${FormatTime(ns)}`;
    tip.style.left = (100 * ns / this.totalNs) + '%';
    tip.hidden = false;
  },
  setUpControls() {
    const bar = this.el('bar');
    bar.addEventListener('pointerdown', (e) => {
      if (!this.order) return;
      bar.setPointerCapture(e.pointerId);
      this.dragging = true;
      bar.classList.add('dragging');
      this.dragNs = this.barNs(e);
      this.showTip(this.dragNs);
      e.preventDefault();
    });
    bar.addEventListener('pointermove', (e) => {
      if (!this.order) return;
      const ns = this.barNs(e);
      if (this.dragging) this.dragNs = ns;
      this.showTip(ns);
    });
    const release = (e, take) => {
      if (!this.dragging) return;
      this.dragging = false;
      bar.classList.remove('dragging');
      if (take) this.seekTo({kind: 'time', value: this.barNs(e)});
      if (e.pointerType !== 'mouse') setTimeout(() => { if (!this.dragging) this.el('tip').hidden = true; }, 900);
    };
    bar.addEventListener('pointerup', (e) => release(e, true));
    bar.addEventListener('pointercancel', (e) => release(e, false));
    bar.addEventListener('pointerleave', (e) => { if (!this.dragging && e.pointerType === 'mouse') this.el('tip').hidden = true; });
    const controls = this.el('controls');
    controls.addEventListener('pointerenter', (e) => { if (e.pointerType === 'mouse') this.overControls = true; });
    controls.addEventListener('pointerleave', () => { this.overControls = false; });
    this.el('play').addEventListener('click', () => this.setPaused(!this.paused));
    this.el('mute').addEventListener('click', () => this.setVolume(this.volume || 1, !this.muted));
    this.el('volume').addEventListener('input', (e) => this.setVolume(Number(e.target.value), false));
    this.el('keys').addEventListener('click', () => { this.el('help').hidden = !this.el('help').hidden; });
    this.el('help').addEventListener('click', () => { this.el('help').hidden = true; });
    this.el('share').addEventListener('click', () => this.copyLink());
    // Esc as a finger presses it: down, then up a moment later, through the same way as the key.
    this.el('esc').addEventListener('click', () => {
      this.resumeAudio();
      this.sendKey(Set1.Escape, true);
      setTimeout(() => this.sendKey(Set1.Escape, false), EscTapMs);
    });
    // The buttons keep no focus, so that Space and Enter stay the player's and the program's.
    for (const b of this.el('row').querySelectorAll('button'))
      b.addEventListener('pointerup', () => setTimeout(() => b.blur(), 0));
    const screen = this.el('screen');
    screen.addEventListener('pointermove', (e) => { if (e.pointerType === 'mouse') this.wake(); });
    // A tap on the picture shows the controls, or hides them when they show (as video players do).
    this.el('canvas').addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'mouse') {
        this.wake();
      } else if (screen.classList.contains('idle')) {
        this.wake();
      } else {
        this.lastActivity = -1e9;
      }
    });
    this.setVolume(this.volume, this.muted);
    this.el('play').innerHTML = Icons.pause;
    this.el('fullscreen').innerHTML = Icons.fullscreen;
  },
  // The link: this page with #t= at the moment heard now, to a tenth of a second.
  linkToNow() {
    const t = Math.floor(this.positionNs() / 1e8) / 10;
    return location.href.replace(/#.*$/, '') + '#t=' + t.toFixed(1);
  },
  async copyLink() {
    const link = this.linkToNow();
    this.lastLink = link;
    let copied = false;
    try {
      // A browser that asks for leave to write the clipboard may never answer: the link shows anyway.
      copied = await Promise.race([navigator.clipboard.writeText(link).then(() => true),
                                   new Promise((resolve) => setTimeout(() => resolve(false), 1500))]);
    } catch (e) {
      copied = false;
    }
    this.toast(copied ? 'Link copied: ' + link : link);
  },
  toast(text) {
    const t = this.el('toast');
    t.textContent = text;
    t.hidden = false;
    clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => { t.hidden = true; }, 3500);
  },
  // #t=83.2 (seconds) or #step=greetings: where the run goes once it has its answer.
  takeHash(hash) {
    const h = new URLSearchParams(hash.replace(/^#/, ''));
    let target = null;
    if (h.has('t')) {
      const t = Number(h.get('t'));
      if (Number.isFinite(t) && t >= 0) target = {kind: 'time', value: Math.round(t * 1e9)};
    } else if (h.has('step')) {
      if (!this.order) {
        this.pendingHash = hash;  // the names come with the running order
        return;
      }
      const st = this.stepNamed(h.get('step'));
      if (st) target = {kind: 'tick', value: st.tick};
      else this.toast(`No part of the demo is called "${h.get('step')}".`);
    }
    this.pendingHash = null;
    if (!target) return;
    if (this.inDialogue) this.shareTarget = target; else this.seekTo(target);
  },
  // The system's media keys and lock screen.
  setUpMediaSession() {
    if (!('mediaSession' in navigator)) return;
    const ms = navigator.mediaSession;
    if (typeof MediaMetadata === 'function') ms.metadata = new MediaMetadata({title: 'Zendel', artist: 'Zendel demo'});
    const on = (action, handler) => {
      try {
        ms.setActionHandler(action, handler);
      } catch (e) { /* an action this browser does not know */ }
    };
    on('play', () => this.setPaused(false));
    on('pause', () => this.setPaused(true));
    on('seekbackward', (d) => this.seekBy(-((d && d.seekOffset) || 5) * 1e9));
    on('seekforward', (d) => this.seekBy(((d && d.seekOffset) || 5) * 1e9));
    on('seekto', (d) => { if (d && Number.isFinite(d.seekTime)) this.seekTo({kind: 'time', value: Math.round(d.seekTime * 1e9)}); });
    on('previoustrack', () => this.seekStep(-1));
    on('nexttrack', () => this.seekStep(1));
  },
  updateMediaPosition() {
    this.mediaAt = performance.now();
    if (!('mediaSession' in navigator) || !navigator.mediaSession.setPositionState || !this.totalNs) return;
    try {
      navigator.mediaSession.setPositionState({duration: this.totalNs / 1e9, playbackRate: 1,
                                               position: Math.min(this.positionNs(), this.totalNs) / 1e9});
    } catch (e) { /* a position past the end, as at the held last picture */ }
  },
  sendKey(make, down) {
    if (this.inDialogue || !this.worker) return;
    // The key reaches the machine at a machine time: what the listener heard when it went down.
    const heard = this.heardNs(performance.now());
    this.worker.postMessage({type: 'key', code: down ? make : make | 0x80,
                             heardNs: heard === Infinity ? 0 : heard});
    if (down && this.keyDownAt !== undefined) this.keyDownAt.push(performance.now());
  },

  // --- loading ---
  // The WebAssembly with its progress from the first byte (the page's bulk), handed to the worker.
  async fetchWasm() {
    const box = this.el('loading'), bar = this.el('progress'), label = this.el('loaded');
    const shown = setTimeout(() => { box.hidden = false; }, 150);
    try {
      const response = await fetch('zendel.wasm');
      if (!response.ok) throw new Error(String(response.status));
      // A compressed or chunked answer gives no length of what the stream yields: then the bar only
      // moves, with the kilobytes so far.
      const length = Number(response.headers.get('Content-Length')) || 0;
      const total = response.headers.get('Content-Encoding') ? 0 : length;
      if (!response.body) return await response.arrayBuffer();
      if (!total) bar.removeAttribute('value');
      const reader = response.body.getReader(), parts = [];
      let got = 0;
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        parts.push(value);
        got += value.length;
        if (total) bar.value = Math.min(1, got / total);
        label.textContent = total ? `${Math.round(got / 1024)} of ${Math.round(total / 1024)} kB`
                                  : `${Math.round(got / 1024)} kB`;
      }
      const all = new Uint8Array(got);
      let at = 0;
      for (const p of parts) {
        all.set(p, at);
        at += p.length;
      }
      return all.buffer;
    } catch (e) {
      return null;
    } finally {
      clearTimeout(shown);
      box.hidden = true;
    }
  },

  // --- keys ---
  onKey(event, down) {
    this.resumeAudio();
    if (this.inDialogue) return;  // the answer field has them
    this.wake();
    // The player's own keys: they never reach the program (its key up neither, so it sees nothing).
    if (this.playerKey(event, down)) {
      event.preventDefault();
      return;
    }
    if (down && (event.code === 'F11' || (event.altKey && event.code === 'Enter'))) {
      event.preventDefault();
      this.toggleFullscreen();
      return;
    }
    const make = Set1[event.code];
    if (make === undefined) return;
    event.preventDefault();
    if (event.repeat) return;  // the key is down already
    this.sendKey(make, down);
  },

  start() {
    if (location.protocol === 'file:') {
      // Browsers run no worker from a file: one clear line instead of a black page.
      this.showError('This page has to be served: run "python3 -m http.server" in its folder and open ' +
                     'http://localhost:8000/ (any static file server will do).');
      return false;
    }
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
    // A tap anywhere keeps the focus in the answer (and with it the on-screen keyboard).
    document.addEventListener('pointerdown', (e) => {
      this.resumeAudio();
      if (this.inDialogue && !field.hidden && !e.target.closest('#answers')) {
        if (e.target !== field) e.preventDefault();
        setTimeout(() => field.focus(), 0);
      }
    });
    this.touch = (window.matchMedia && window.matchMedia('(any-pointer: coarse)').matches) ||
                 navigator.maxTouchPoints > 0;
    const answers = this.el('answers');
    for (const [n, port] of [[1, 210], [2, 220], [3, 230], [4, 240]]) {
      const b = document.createElement('button');
      b.textContent = `${n} · ${port}`;
      b.setAttribute('aria-label', `answer ${n}, port ${port}`);
      b.addEventListener('click', () => { if (!field.hidden) this.submit(String(n)); });
      answers.append(b);
    }
    try {
      const v = JSON.parse(localStorage.getItem('zendel-volume') || 'null');
      if (v && Number.isFinite(v.volume)) {
        this.volume = v.volume;
        this.muted = !!v.muted;
      }
    } catch (e) { /* no stored setting */ }
    this.setUpControls();
    this.setUpMediaSession();
    if (location.hash) this.takeHash(location.hash);
    window.addEventListener('hashchange', () => this.takeHash(location.hash));
    this.el('fullscreen').addEventListener('click', () => this.toggleFullscreen());
    window.addEventListener('resize', () => {
      if (this.mode === 0x13) this.layout();
    });
    document.addEventListener('fullscreenchange', () => this.layout());

    this.startWorker(params);
    requestAnimationFrame((t) => this.onAnimationFrame(t));
    return true;
  },
  async startWorker(params) {
    const wasm = await this.fetchWasm();
    if (!wasm) {
      this.showError('The demo could not be loaded (zendel.wasm is missing or unreadable).');
      return;
    }
    const sound = new MessageChannel();
    this.worker = new Worker('worker.js');
    this.worker.onmessage = (event) => this.onWorkerMessage(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.showError('Could not start the demo (' + (event.message || 'worker.js or zendel.js is missing') + ').');
    };
    this.worker.postMessage({type: 'start', coprocessor: !params.has('no-coprocessor'),  // as zendel --no-coprocessor
                             record: params.has('record'), sound: sound.port2, wasm}, [sound.port2, wasm]);
    this.startAudio(sound.port1);
  },
};
