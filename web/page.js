// The page's side of the web host: the console dialogue, the canvas, WebAudio and the keys.
// zendel.js (the program compiled to WebAssembly) calls into DemoPage; DemoPage calls the
// program's exported Web* functions.
'use strict';

const AudioRate = 44100;       // the machine's output rate
const AudioBufferFrames = 1024;  // about 23 ms a callback: the page's one thread also draws and computes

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
  // Figures the browser test reads.
  stats: {enterAt: 0, firstPictureAt: 0, framesDrawn: 0, audioFrames: 0, audioAbsSum: 0, ended: false,
          exitCode: null},
  input: [],            // characters typed, handed to the program's console read
  inDialogue: true,
  mode: 0x03,
  audio: null,
  driving: false,

  el(id) { return document.getElementById(id); },

  showError(text) {
    const line = this.el('error');
    line.textContent = text;
    line.hidden = false;
  },

  // --- called by the program ---
  consoleWrite(text) {
    this.el('text').append(text);
  },
  takeInputChar() {
    return this.input.length ? this.input.shift() : -1;
  },
  wantInput(wanted) {
    const field = this.el('answer');
    field.hidden = !wanted;
    if (wanted && this.input.length === 0) {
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
  audioClockFrames() {
    if (!this.driving || this.audio === null || this.audio.state !== 'running') return -1;
    return this.audio.currentTime * AudioRate;
  },
  programEnded(code) {
    this.stats.ended = true;
    this.stats.exitCode = code;
    this.el('screen').hidden = true;
    this.el('console').hidden = false;
    this.el('status').textContent = 'The demo has ended. Reload the page to watch it again.';
  },

  // The program's waits: a timer, then a message hop to resume it. Resuming from a message task
  // keeps the browser from stretching the next short timer (nested timers are held to 4 ms).
  sleep(ms, wakeUp) {
    const resume = () => {
      this.wakeUps.push(wakeUp);
      this.channel.port2.postMessage(0);
    };
    if (ms > 0) setTimeout(resume, ms); else resume();
  },

  // --- the dialogue ---
  submit(text) {
    this.consoleWrite(text + '\n');  // the terminal's echo
    for (const ch of text + '\n') this.input.push(ch.charCodeAt(0) & 0xFF);
    this.el('answer').value = '';
    this.el('answer').hidden = true;
    this.stats.enterAt = performance.now();
    // Enter is the gesture that lets the sound start.
    if (this.audio && this.audio.state === 'suspended') this.audio.resume().catch(() => {});
  },

  // --- sound ---
  startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (this.audio === null) {
      try {
        this.audio = new Context({sampleRate: AudioRate, latencyHint: 'interactive'});
      } catch (e) {
        this.showError('Sound could not start (' + e.message + '): the demo runs silently.');
        return;
      }
      const node = this.audio.createScriptProcessor(AudioBufferFrames, 1, 2);
      node.onaudioprocess = (event) => this.renderAudio(event.outputBuffer);
      node.connect(this.audio.destination);
      this.audioNode = node;
      this.audio.onstatechange = () => {
        if (this.audio.state !== 'running') this.driving = false;
      };
    }
    if (this.audio.state === 'suspended') this.audio.resume().catch(() => {});
  },
  renderAudio(buffer) {
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    if (this.audio.state !== 'running' || !Module.calledRun) {
      left.fill(0);
      right.fill(0);
      return;
    }
    // From here on WebAudio drives machine time, from where the browser's clock left it.
    this.driving = true;
    const now = performance.now();
    if (this.lastCallback) (this.stats.callbackGaps = this.stats.callbackGaps || []).push(Math.round(now - this.lastCallback));
    this.lastCallback = now;
    const n = buffer.length;
    const p = Module._WebTakeAudio(n) >> 1;
    const s = Module.HEAP16.subarray(p, p + 2 * n);
    let sum = 0;
    for (let i = 0; i < n; ++i) {
      const l = s[2 * i], r = s[2 * i + 1];
      left[i] = l / 32768;
      right[i] = r / 32768;
      sum += Math.abs(l) + Math.abs(r);
    }
    this.stats.audioFrames += n;
    this.stats.audioAbsSum += sum;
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
  onAnimationFrame() {
    if (Module.calledRun && Module._WebTakeFrame) {
      const p = Module._WebTakeFrame();
      if (p) {
        this.image.data.set(Module.HEAPU8.subarray(p, p + 320 * 200 * 4));
        this.source.getContext('2d').putImageData(this.image, 0, 0);
        if (this.mode === 0x13) {
          this.present();
          this.stats.framesDrawn++;
          if (!this.stats.firstPictureAt) this.stats.firstPictureAt = performance.now();
        }
      }
    }
    requestAnimationFrame(() => this.onAnimationFrame());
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
    if (this.audio && this.audio.state === 'suspended') this.audio.resume().catch(() => {});
    if (this.inDialogue) return;  // the answer field has them
    if (down && (event.code === 'F11' || (event.altKey && event.code === 'Enter'))) {
      event.preventDefault();
      this.toggleFullscreen();
      return;
    }
    const make = Set1[event.code];
    if (make === undefined || !Module.calledRun) return;
    event.preventDefault();
    Module._WebKey(make, down ? 1 : 0);
  },

  start() {
    if (typeof WebAssembly !== 'object') {
      this.showError('This browser cannot run WebAssembly, which the demo needs.');
      return false;
    }
    if (!window.AudioContext && !window.webkitAudioContext)
      this.showError('This browser has no WebAudio: the demo runs without sound.');
    const params = new URLSearchParams(location.search);
    this.autoAnswer = params.has('answer') ? params.get('answer') : null;
    this.coprocessor = !params.has('no-coprocessor');  // as demo --no-coprocessor
    this.source = document.createElement('canvas');
    this.source.width = 320;
    this.source.height = 200;
    this.image = new ImageData(320, 200);
    this.wakeUps = [];
    this.channel = new MessageChannel();
    this.channel.port1.onmessage = () => this.wakeUps.shift()();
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
      if (this.audio && this.audio.state === 'suspended') this.audio.resume().catch(() => {});
        if (this.inDialogue && !field.hidden) setTimeout(() => field.focus(), 0);
    });
    this.el('fullscreen').addEventListener('click', () => this.toggleFullscreen());
    window.addEventListener('resize', () => {
      if (this.mode === 0x13) this.layout();
    });
    document.addEventListener('fullscreenchange', () => this.layout());
    // Made now, not on Enter: opening the audio device takes the browser a while. It stays
    // suspended until the first gesture (Enter, a key, a click) unless autoplay is allowed.
    this.startAudio();
    requestAnimationFrame(() => this.onAnimationFrame());
    return true;
  },
};

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  onAbort: (what) => DemoPage.showError(Module.calledRun
      ? 'The demo stopped with an error: ' + String(what).replace(/ Build with .*$/, '')
      : 'The demo could not be loaded (zendel.wasm is missing or unreadable).'),
  locateFile: (path) => path,
};

window.addEventListener('error', (event) => {
  const source = event.target && event.target.src;
  if (source) DemoPage.showError('Could not load ' + source + '.');
}, true);
