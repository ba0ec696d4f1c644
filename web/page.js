// The page: the two programs and the module player, each panel with its own instance of the
// WebAssembly module (so each has its own emulated PC). The module's web host calls back into
// the panel through instance.tuh: a frame is ready, samples were made, how long the audio queue
// is. Pictures are drawn at the browser's animation frames; sound goes through an AudioWorklet.
'use strict';

const kChipRate = 49716;
const kCushionMs = 40;
const kWidth = 320, kHeight = 200;

// --- The module, compiled once; an instance for each panel. ---------------------------------

const compiled = fetch('tuh.wasm')
  .then((response) => response.arrayBuffer())
  .then((bytes) => WebAssembly.compile(bytes));

// The content the programs show and play: advert.dat beside the page (the board's own, or the
// advert's that `advert --web` wrote). Without it the programs show the board's own.
const content = fetch('advert.dat')
  .then((response) => (response.ok ? response.arrayBuffer() : null))
  .catch(() => null);

function newInstance() {
  const instance = createTuh({
    instantiateWasm(imports, receive) {
      compiled.then((m) => WebAssembly.instantiate(m, imports)).then((i) => receive(i));
      return {};
    },
  });
  return Promise.all([instance, content]).then(([tuh, bytes]) => {
    if (bytes !== null) {
      tuh.HEAPU8.set(new Uint8Array(bytes), tuh._web_content_buffer(bytes.byteLength));
      if (!tuh._web_use_content()) throw new Error('advert.dat is no content block');
    }
    return tuh;
  });
}

// --- Sound: one context for the page, a worklet node for each run. ---------------------------

const volumeInput = document.getElementById('volume');
let audio = null;

// Called from a click: browsers let a context start only after a gesture on the page.
function startAudio() {
  if (audio === null) {
    try {
      const context = new AudioContext();
      const gain = context.createGain();
      gain.gain.value = volumeInput.value / 100;
      gain.connect(context.destination);
      audio = { context, gain, ready: context.audioWorklet.addModule('audio-worklet.js') };
    } catch (e) {
      audio = { context: null, ready: Promise.reject(e) };
    }
    audio.ready.catch(() => {});
  }
  if (audio.context !== null) audio.context.resume();
  return audio;
}

// A module dropped on the page may start to play before any gesture; the next one lets it sound.
for (const gesture of ['pointerdown', 'keydown']) {
  document.addEventListener(gesture, () => {
    if (audio !== null && audio.context !== null && audio.context.state === 'suspended') {
      audio.context.resume();
    }
  });
}

volumeInput.addEventListener('input', () => {
  if (audio !== null && audio.context !== null) audio.gain.gain.value = volumeInput.value / 100;
});

class Sound {
  constructor() {
    this.node = new AudioWorkletNode(audio.context, 'chip-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { sourceRate: kChipRate, cushionMs: kCushionMs },
    });
    this.node.connect(audio.gain);
    this.stats = { samplesIn: 0, nonZero: 0, underruns: 0, queuedMs: -1 };
    this.fresh = false;
    this.node.port.onmessage = (e) => {
      this.stats = e.data;
      this.fresh = true;
    };
  }
  post(samples) {
    this.node.port.postMessage(samples, [samples.buffer]);
  }
  // The queue's length once for each report of the worklet; -1 between reports or while it
  // waits for its cushion.
  takeQueueMs() {
    if (!this.fresh) return -1;
    this.fresh = false;
    return this.stats.queuedMs;
  }
  // What is queued plays out, then the node goes.
  finish() {
    setTimeout(() => this.node.disconnect(), 300);
  }
}

// A sound for a run, or null when the page has none.
async function newSound() {
  const a = audio;
  if (a === null || a.context === null) return null;
  try {
    await a.ready;
    return new Sound();
  } catch (e) {
    return null;
  }
}

function soundHooks(owner) {
  return {
    samples: (s) => owner.sound && owner.sound.post(s),
    playsSound: () => owner.sound !== null,
    audioQueueMs: () => (owner.sound ? owner.sound.takeQueueMs() : -1),
  };
}

// --- Keys: to the program that was started last, while it runs. ----------------------------

let keyTarget = null;

document.addEventListener('keydown', (e) => {
  // Keys the page needs stay with it: focus moves, full screen, and typing into its controls.
  if (e.code === 'Tab' || e.code === 'F11' || e.isComposing) return;
  const t = e.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement) return;
  if (keyTarget === null || !keyTarget.running) return;
  if (keyTarget.key(e) && !e.ctrlKey && !e.metaKey) e.preventDefault();
});

// The key's code name goes to web_key as a C string. (Not through ccall, which would take the
// running program's place in Asyncify's bookkeeping.)
function sendKey(instance, e) {
  const code = e.code.slice(0, 31);
  const at = instance._malloc(32);
  for (let i = 0; i < code.length; ++i) instance.HEAPU8[at + i] = code.charCodeAt(i) & 0x7f;
  instance.HEAPU8[at + code.length] = 0;
  const taken = instance._web_key(at, modifierBits(e));
  instance._free(at);
  return taken;
}

function modifierBits(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
         (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
}

// --- A program's panel: canvas, run button, full screen, the closing text. ------------------

function widen(level) {
  const v = level & 0x3f;
  return (v << 2) | (v >> 4);
}

class ProgramPanel {
  constructor(section) {
    this.program = Number(section.dataset.program);
    this.name = section.dataset.name;
    this.screen = section.querySelector('.screen');
    this.canvas = section.querySelector('canvas');
    this.context2d = this.canvas.getContext('2d', { alpha: false });
    this.image = this.context2d.createImageData(kWidth, kHeight);
    this.words = new Uint32Array(this.image.data.buffer);
    this.palette = new Uint32Array(256);
    this.textScreen = section.querySelector('.text-screen');
    this.runButton = section.querySelector('.run');
    this.status = section.querySelector('.status');
    // The promise of this panel's instance, made while the page loads so that a click starts
    // the program at once.
    this.instance = newInstance();
    this.live = null;  // the instance, once a run has started
    this.sound = null;
    this.running = false;
    this.pending = null;  // the latest frame the program made, not drawn yet
    // What a test or a benchmark reads.
    this.frameNumber = -1;  // the refresh on the canvas
    this.frameGraphics = false;
    this.frameIndices = new Uint8Array(kWidth * kHeight);
    this.framesDrawn = 0;
    this.refreshes = 0;
    this.clickTime = 0;
    this.firstFrameTime = 0;
    this.exitCode = null;
    this.runButton.addEventListener('click', () => this.start());
    const full = () => this.screen.requestFullscreen && this.screen.requestFullscreen();
    section.querySelector('.full').addEventListener('click', full);
    this.screen.addEventListener('dblclick', full);
    this.context2d.fillRect(0, 0, kWidth, kHeight);
  }

  get audioSamplesIn() { return this.sound ? this.sound.stats.samplesIn : 0; }
  get audioNonZero() { return this.sound ? this.sound.stats.nonZero : 0; }
  get audioQueueMs() { return this.sound ? this.sound.stats.queuedMs : -1; }
  get audioUnderruns() { return this.sound ? this.sound.stats.underruns : 0; }

  async start() {
    if (this.running) return;
    this.running = true;
    this.clickTime = performance.now();
    this.firstFrameTime = 0;
    this.exitCode = null;
    this.runButton.disabled = true;
    startAudio();
    this.status.textContent = 'starting';
    try {
      const [instance, sound] = await Promise.all([this.instance, newSound()]);
      this.sound = sound;
      this.live = instance;
      instance.tuh = {
        ...soundHooks(this),
        frame: (number, graphics) => {
          this.pending = { number, graphics };
          ++this.refreshes;
        },
        message: (text) => { this.status.textContent = text; },
      };
      this.pixels = instance._web_frame_pixels();
      this.dac = instance._web_frame_dac();
      this.screen.classList.remove('ended');
      this.textScreen.hidden = true;
      this.status.textContent = sound ? 'running: a key ends it' : 'running, without sound: a key ends it';
      keyTarget = this;
      requestAnimationFrame(() => this.draw());
      const code = await instance.ccall('web_run', 'number', ['number'], [this.program],
                                        { async: true });
      this.finish(instance, code);
    } catch (e) {
      this.running = false;
      this.status.textContent = `could not run: ${e}`;
      this.runButton.disabled = false;
    }
  }

  key(e) {
    return this.live !== null && sendKey(this.live, e) === 1;
  }

  draw() {
    if (!this.running) return;
    if (this.pending !== null) {
      const { number, graphics } = this.pending;
      this.pending = null;
      const heap = this.live.HEAPU8;
      if (graphics) {
        const dac = heap.subarray(this.dac, this.dac + 768);
        for (let i = 0; i < 256; ++i) {
          this.palette[i] = 0xff000000 | (widen(dac[3 * i + 2]) << 16) |
                            (widen(dac[3 * i + 1]) << 8) | widen(dac[3 * i]);
        }
        this.frameIndices.set(heap.subarray(this.pixels, this.pixels + kWidth * kHeight));
        const words = this.words, palette = this.palette, indices = this.frameIndices;
        for (let i = 0; i < indices.length; ++i) words[i] = palette[indices[i]];
        this.context2d.putImageData(this.image, 0, 0);
      } else {
        this.context2d.fillRect(0, 0, kWidth, kHeight);  // text mode: the closing text follows
      }
      this.frameNumber = number;
      this.frameGraphics = graphics !== 0;
      ++this.framesDrawn;
      if (this.firstFrameTime === 0) this.firstFrameTime = performance.now();
    }
    requestAnimationFrame(() => this.draw());
  }

  finish(instance, code) {
    this.running = false;
    if (this.sound) this.sound.finish();
    this.exitCode = code;
    this.textScreen.innerHTML = instance.UTF8ToString(instance._web_text_html());
    this.textScreen.hidden = false;
    this.screen.classList.add('ended');
    this.status.textContent = `exit code ${code}`;
    this.runButton.textContent = `Run ${this.name} again`;
    this.runButton.disabled = false;
  }
}

// --- The player's panel. ------------------------------------------------------------------

class PlayerPanel {
  constructor(section) {
    this.line = section.querySelector('.player-line');
    this.warnings = section.querySelector('.player-warnings');
    this.playButton = section.querySelector('.play');
    this.stopButton = section.querySelector('.stop');
    this.fileInput = section.querySelector('#module-file');
    this.instance = newInstance();
    this.sound = null;
    this.running = false;
    this.run = null;  // the promise of the run, while it plays
    this.playButton.addEventListener('click', () => this.play());
    this.stopButton.addEventListener('click', () => this.stop());
    this.fileInput.addEventListener('change', () => {
      if (this.fileInput.files.length > 0) this.load(this.fileInput.files[0]);
    });
  }

  get audioSamplesIn() { return this.sound ? this.sound.stats.samplesIn : 0; }

  // Checks a file as the command-line radplay does; plays it when it passes.
  async load(file) {
    startAudio();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const instance = await this.instance;
    await this.stop();
    const at = instance._web_module_buffer(bytes.length);
    instance.HEAPU8.set(bytes, at);
    const fault = instance.UTF8ToString(instance._web_radplay_check());
    this.warnings.textContent = '';
    if (fault !== '') {
      this.line.textContent = `${file.name}: ${fault}`;
      this.line.classList.add('fault');
      this.playButton.disabled = true;
      return;
    }
    this.line.classList.remove('fault');
    this.warnings.textContent = instance.UTF8ToString(instance._web_radplay_warnings());
    this.playButton.disabled = false;
    this.play();
  }

  async play() {
    if (this.running) return;
    startAudio();
    const instance = await this.instance;
    this.running = true;
    this.playButton.disabled = true;
    this.stopButton.disabled = false;
    this.sound = await newSound();
    instance.tuh = {
      ...soundHooks(this),
      frame: () => {},
      message: (text) => { this.warnings.textContent += `${text}\n`; },
    };
    keyTarget = this;
    const show = () => {
      this.line.textContent = instance.UTF8ToString(instance._web_radplay_position());
    };
    const timer = setInterval(show, 100);
    this.run = instance.ccall('web_run', 'number', ['number'], [2], { async: true });
    await this.run;
    clearInterval(timer);
    show();
    this.run = null;
    this.running = false;
    if (this.sound) this.sound.finish();
    this.playButton.disabled = false;
    this.stopButton.disabled = true;
  }

  async stop() {
    if (!this.running || this.run === null) return;
    const instance = await this.instance;
    instance._web_stop(0);
    await this.run;
  }

  key() {
    this.stop();
    return true;
  }
}

// --- The page. ----------------------------------------------------------------------------

const panels = {};
for (const section of document.querySelectorAll('.panel[data-program]')) {
  const panel = new ProgramPanel(section);
  panels[panel.name] = panel;
}
panels.player = new PlayerPanel(document.getElementById('player'));

// A module file dropped anywhere on the page goes to the player.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files.length > 0) panels.player.load(e.dataTransfer.files[0]);
});

// For tests and benchmarks: the panels' state (frames, sound counters, exit codes).
window.tuhTest = panels;
