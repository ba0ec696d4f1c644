// The page: the two programs and the module player, one run at a time. Each run has a worker of
// its own (run-worker.js) holding its instance of the WebAssembly module, and so its own
// emulated PC; the worker ends with the run, and its memory goes with it. The page hands the
// worker the panel's canvas, the keys and a port to the sound, and shows the run's state, its
// closing text and its faults.
'use strict';

const kChipRate = 49716;
const kCushionMs = 40;
const kWidth = 320, kHeight = 200;
const kProgram = { loader: 0, scroller: 1, radplay: 2 };
const kPassLimitMs = 30 * 60 * 1000;  // the player finds how long a pass lasts up to this
const touchScreen = matchMedia('(any-pointer: coarse)');
const lessMotion = matchMedia('(prefers-reduced-motion: reduce)');

// The embed page (?embed=loader): the one program alone; the rest of the page goes.
const embedded = document.documentElement.classList.contains('embed')
  ? new URLSearchParams(location.search).get('embed') : null;
if (embedded) {
  for (const section of document.querySelectorAll('main > section')) {
    if (section.dataset.name === embedded) {
      section.classList.add('embedded');
    } else {
      section.remove();
    }
  }
  document.title = `${embedded} · ${document.title}`;
}
const kTitle = document.title;

// The last click that starts something wins: a start that waits for a fetch or a check goes
// ahead only if no other click to start something came meanwhile.
let clicks = 0;
function click() { return ++clicks; }
function lastClick(ticket) { return ticket === clicks; }

function now() { return performance.timeOrigin + performance.now(); }

// Work that can wait until the page has nothing else to do.
function idle(work) {
  if (window.requestIdleCallback) {
    requestIdleCallback(work, { timeout: 2000 });
  } else {
    setTimeout(work, 200);
  }
}

// --- The module, compiled once while the page loads; workers to run it in. -----------------

const compiled = fetch('bbsads.wasm')
  .then((response) => {
    if (!response.ok) throw new Error(`bbsads.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes));
compiled.catch(() => {});

// The content the programs show and play: advert.dat beside the page (the board's own, or the
// advert's that `advert --web` wrote), handed to each run. Without it the programs show the
// board's own, which they carry.
const content = fetch('advert.dat')
  .then((response) => (response.ok ? response.arrayBuffer() : null))
  .catch(() => null);
const runnable = Promise.all([compiled, content]);

// A worker that has loaded its script and waits for its run, so that a click starts a program
// at once; it holds no instance until then. A new one is made a while after one is taken, so
// that making it does not slow the start of the run that took it.
let spareWorker = null;
function newWorker() {
  const worker = new Worker('run-worker.js');
  // A worker whose script fails to load says so before any run has listened to it.
  worker.onerror = (e) => {
    e.preventDefault();
    worker.failure = e.message || 'the run worker did not load';
  };
  return worker;
}
function makeSpareWorker() {
  if (spareWorker === null) spareWorker = newWorker();
}
function takeWorker() {
  const worker = spareWorker || newWorker();
  spareWorker = null;
  setTimeout(makeSpareWorker, 1000);
  return worker;
}
compiled.then(makeSpareWorker, () => {});

// --- Sound: one context for the page, a worklet node for each run. ---------------------------

const volumeInput = document.getElementById('volume');
const muteButton = document.getElementById('mute');
// Kept as bbsads-NAME; a setting saved before under the page's earlier name, tuh-NAME, is read
// when there is no newer one, so a visitor's volume and mute survive the rename.
const saved = {
  get(name, fallback) {
    try {
      const v = localStorage.getItem(`bbsads-${name}`) ?? localStorage.getItem(`tuh-${name}`);
      return v === null ? fallback : v;
    } catch (e) {
      return fallback;
    }
  },
  set(name, value) {
    try { localStorage.setItem(`bbsads-${name}`, String(value)); } catch (e) { /* not kept */ }
  },
};
volumeInput.value = saved.get('volume', volumeInput.value);
let muted = saved.get('muted', 'false') === 'true';

function level() { return muted ? 0 : volumeInput.value / 100; }

function showMute() {
  muteButton.setAttribute('aria-pressed', String(muted));
}
showMute();

let audio = null;
let sounding = 0;  // runs whose sound plays, or plays out

// Browsers let a context start only after a gesture on the page: it is made at the first one,
// so that its worklet has loaded by the time a click starts a program. It runs only while some
// run sounds.
function prepareAudio() {
  if (audio !== null) return audio;
  try {
    const context = new AudioContext();
    const gain = context.createGain();
    gain.gain.value = level();
    gain.connect(context.destination);
    audio = { context, gain, ready: context.audioWorklet.addModule('audio-worklet.js') };
    if (sounding === 0) context.suspend();
  } catch (e) {
    audio = { context: null, ready: Promise.reject(e) };
  }
  audio.ready.catch(() => {});
  return audio;
}
for (const gesture of ['pointerdown', 'keydown']) {
  document.addEventListener(gesture, () => {
    prepareAudio();
    if (sounding > 0 && audio.context !== null) audio.context.resume();
  }, { capture: true });
}

function setLevel() {
  if (audio !== null && audio.context !== null) audio.gain.gain.value = level();
}
volumeInput.addEventListener('input', () => {
  saved.set('volume', volumeInput.value);
  if (muted && volumeInput.value > 0) {
    muted = false;
    saved.set('muted', muted);
    showMute();
  }
  setLevel();
});
muteButton.addEventListener('click', () => {
  muted = !muted;
  saved.set('muted', muted);
  showMute();
  setLevel();
});

// The sound of one run: a worklet node, and the port the run's worker posts its samples to.
class Sound {
  constructor() {
    this.node = new AudioWorkletNode(audio.context, 'chip-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { sourceRate: kChipRate, cushionMs: kCushionMs },
    });
    this.node.connect(audio.gain);
    const channel = new MessageChannel();
    this.node.port.postMessage({ feed: channel.port2 }, [channel.port2]);
    this.feed = channel.port1;
    ++sounding;
    audio.context.resume();
  }
  // What is queued plays out, then the node goes.
  finish() {
    setTimeout(() => {
      this.node.disconnect();
      if (--sounding === 0) audio.context.suspend();
    }, 300);
  }
}

// The sound for a run, handed to `take` once the worklet has loaded (the run holds its samples
// meanwhile), or null when the page has none.
function newSound(take) {
  const a = prepareAudio();
  if (a.context === null) {
    take(null);
    return;
  }
  a.ready.then(() => take(new Sound()), () => take(null));
}

// --- Keys ----------------------------------------------------------------------------------

// The page's own keys: moving the focus, working a focused control, the browser's shortcuts
// (function keys, and Ctrl, Alt or Cmd with any key), leaving full screen. Every other key is a
// key press of the running program.
function isPageKey(e) {
  if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return true;
  if (e.code === 'Tab' || /^F\d+$/.test(e.code)) return true;
  if (e.code === 'Escape' && (document.fullscreenElement || now() - leftFullscreenAt < 500)) {
    return true;
  }
  const t = e.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement ||
      t instanceof HTMLTextAreaElement || (t instanceof HTMLElement && t.isContentEditable)) {
    return true;
  }
  const activates = e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space';
  return activates && t instanceof Element && t.closest('button, a[href], summary, label') !== null;
}

function modifierBits(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
         (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
}

document.addEventListener('keydown', (e) => {
  if (e.code === 'Escape' && document.fullscreenElement) {
    document.exitFullscreen();
    return;
  }
  if (active === null || !active.running || isPageKey(e)) return;
  e.preventDefault();
  active.key(e.code, modifierBits(e));
});

// --- One run at a time ---------------------------------------------------------------------

let active = null;  // the panel whose run is on, or ending
let next = null;  // { panel, worker } to start once that run has ended

// Starts a panel's run, after the one that is on has ended through its normal ending. A request
// made meanwhile takes the place of an earlier one.
function request(panel, worker = null) {
  if (next !== null && next.worker !== null && next.worker !== worker) next.worker.terminate();
  if (next !== null && next.panel !== panel) next.panel.superseded();
  next = { panel, worker };
  if (active !== null) {
    panel.waiting(active);
    active.end();
    return;
  }
  startNext();
}

function startNext() {
  const { panel, worker } = next;
  next = null;
  active = panel;
  panel.launch(worker || takeWorker());
}

// A panel's run has ended (or failed); the next one starts.
function ended(panel) {
  if (active === panel) active = null;
  if (active === null && next !== null) startNext();
}

// A run in its worker: the messages it sends, and the end of the worker with the run.
class Run {
  constructor(worker, handlers) {
    this.worker = worker;
    this.handlers = handlers;
    this.over = false;
    worker.onmessage = (e) => {
      const h = this.handlers[e.data.type];
      if (h && !this.over) h(e.data);
    };
    worker.onerror = (e) => {
      e.preventDefault();
      this.fail(e.message || 'the run failed');
    };
    if (worker.failure) queueMicrotask(() => this.fail(worker.failure));
    worker.postMessage({ type: 'hidden', hidden: document.hidden });
  }
  post(message, transfer = []) {
    if (!this.over) this.worker.postMessage(message, transfer);
  }
  fail(text) {
    if (this.over) return;
    const h = this.handlers.fault;
    this.close();
    h({ text });
  }
  close() {
    this.over = true;
    this.worker.terminate();
  }
}

// --- A program's panel: canvas, run button, full screen, the closing text. ------------------

// The closing text's rows (one a line, as web_text_html makes them) with the blank rows after
// the last one written in an element of their own, which the page does not show: the text
// stays the whole screen, as --text writes it.
function withoutBlankRows(html) {
  const rows = html.split(/(?<=\n)/);
  const blank = (row) => !/background:#(?!000000)/.test(row) &&
                         /^[\s\u00a0]*$/.test(row.replace(/<[^>]*>/g, ''));
  let last = rows.length - 1;
  while (last >= 0 && blank(rows[last])) --last;
  return `${rows.slice(0, last + 1).join('')}<span class="blank-rows">${rows.slice(last + 1).join('')}</span>`;
}

// Asks whether to start a panel's program, with its notice; resolves to the answer.
const askDialog = document.querySelector('dialog.ask');
function askToStart(panel) {
  askDialog.querySelector('.ask-name').textContent = panel.name;
  askDialog.querySelector('.ask-notice').textContent = panel.notice.textContent.replace(/\s+/g, ' ').trim();
  askDialog.returnValue = '';
  askDialog.showModal();
  return new Promise((resolve) => {
    askDialog.addEventListener('close', () => resolve(askDialog.returnValue === 'start'), { once: true });
  });
}

class ProgramPanel {
  constructor(section) {
    this.name = section.dataset.name;
    this.program = kProgram[this.name];
    this.screen = section.querySelector('.screen');
    this.frame = section.querySelector('.frame');
    this.canvas = section.querySelector('canvas');
    this.textScreen = section.querySelector('.text-screen');
    this.pausedSign = section.querySelector('.paused');
    this.runButton = section.querySelector('.run');
    this.status = section.querySelector('.status');
    this.fullButton = section.querySelector('.full');
    this.notice = section.querySelector('.notice');
    this.section = section;
    this.run = null;
    this.sound = null;
    this.running = false;
    this.ending = false;
    // What a test or a benchmark reads.
    this.frameNumber = -1;  // the refresh on the canvas
    this.frameGraphics = false;
    this.framesDrawn = 0;
    this.refreshes = 0;
    this.clickTime = 0;
    this.launchTime = 0;  // when the run's worker was given the canvas
    this.endTime = 0;     // when the run had ended
    this.firstFrameTime = 0;  // when the first picture that is not all black was drawn
    this.exitCode = null;
    this.memoryBytes = 0;
    this.audio = null;
    this.snapshotWaiters = [];
    this.nextCanvas = null;
    idle(() => this.prepareCanvas());
    this.runButton.addEventListener('click', () => (this.running ? this.end() : this.ask()));
    this.fullButton.addEventListener('click', () => requestFullscreen(this.screen));
    // A tap or a click on the running program's picture is a key press.
    this.screen.addEventListener('click', () => { if (this.running) this.key('Space', 0); });
  }

  // The worklet's last report, as the worker forwards it.
  get audioSamplesIn() { return this.audio ? this.audio.samplesIn : 0; }
  get audioNonZero() { return this.audio ? this.audio.nonZero : 0; }
  get audioQueueMs() { return this.audio ? this.audio.queuedMs : -1; }
  get audioUnderruns() { return this.audio ? this.audio.underruns : 0; }

  // Where the visitor asks for less motion, the program starts only once they say so.
  ask() {
    if (!lessMotion.matches) {
      this.start();
      return;
    }
    const ticket = click();
    askToStart(this).then((yes) => {
      if (yes && lastClick(ticket)) this.start();
    });
  }

  start() {
    if (this.running || this.run !== null) return;
    click();
    this.clickTime = now();
    this.firstFrameTime = 0;
    this.exitCode = null;
    prepareAudio();
    this.status.textContent = 'loading…';
    request(this);
  }

  waiting(other) {
    this.status.textContent = `starting once ${other.name} has ended`;
  }

  superseded() {
    this.status.textContent = '';
  }

  // A canvas goes to one worker only, and for good: each run draws on a new one, made ready
  // (handed over to an OffscreenCanvas, which takes the browser a while) before it is needed.
  prepareCanvas() {
    if (this.nextCanvas) return;
    const canvas = document.createElement('canvas');
    canvas.width = kWidth;
    canvas.height = kHeight;
    const offscreen = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : null;
    this.nextCanvas = { canvas, offscreen };
  }

  launch(worker) {
    this.prepareCanvas();
    const { canvas, offscreen } = this.nextCanvas;
    this.nextCanvas = null;
    for (const name of ['role', 'aria-label', 'aria-describedby']) {
      canvas.setAttribute(name, this.canvas.getAttribute(name));
    }
    this.frame.replaceChild(canvas, this.canvas);
    this.canvas = canvas;
    this.context2d = offscreen ? null : canvas.getContext('2d', { alpha: false });
    this.launchTime = now();
    this.running = true;
    this.ending = false;
    this.shown = false;
    this.frameNumber = -1;
    this.framesDrawn = 0;
    this.refreshes = 0;
    this.audio = null;
    this.screen.classList.remove('ended');
    this.section.classList.add('running', 'ran');
    this.textScreen.hidden = true;
    this.notice.hidden = true;
    this.runButton.textContent = `End ${this.name}`;
    this.status.textContent = 'loading…';

    const run = new Run(worker, {
      started: (m) => { this.memoryBytes = m.memoryBytes; },
      stats: (m) => this.takeStats(m),
      lit: (m) => {
        this.firstFrameTime = m.time;
        this.shown = true;
        this.showRunning(audio.context !== null);
      },
      pixels: (m) => this.drawPosted(m.buffer),
      snapshot: (m) => {
        for (const resolve of this.snapshotWaiters.splice(0)) resolve(m);
      },
      message: (m) => { this.status.textContent = m.text; },
      end: (m) => this.finish(m.code, m.html),
      fault: (m) => this.fail(m.text),
    });
    this.run = run;
    newSound((sound) => {
      if (sound === null || run.over) {
        if (sound !== null) sound.finish();
        this.showRunning(false);
        return;
      }
      this.sound = sound;
      run.post({ type: 'audio', port: sound.feed }, [sound.feed]);
      this.showRunning(true);
    });
    runnable.then(([module, advert]) => {
      run.post({ type: 'run', program: this.program, module, advert, picture: true,
                 canvas: offscreen, sound: audio.context !== null }, offscreen ? [offscreen] : []);
      // The picture in view (on a phone it may be above the button), once the run has its work.
      requestAnimationFrame(() => this.screen.scrollIntoView({ block: 'nearest' }));
    }, (e) => run.fail(`the programs did not load (${e.message})`));
  }

  // Once the first picture shows (until then the run is loading).
  showRunning(withSound) {
    if (!this.running || this.ending || !this.shown) return;
    const how = touchScreen.matches ? 'a tap on the picture or a key ends it' : 'a key ends it';
    this.status.textContent =
        withSound || this.sound ? `running: ${how}` : `running, without sound: ${how}`;
  }

  takeStats(m) {
    this.frameNumber = m.frameNumber;
    this.frameGraphics = m.frameGraphics;
    this.framesDrawn = m.framesDrawn;
    this.refreshes = m.refreshes;
    if (m.audio) this.audio = m.audio;
  }

  // Without an OffscreenCanvas the worker posts each picture to draw here.
  drawPosted(buffer) {
    const image = new ImageData(new Uint8ClampedArray(buffer), kWidth, kHeight);
    this.context2d.putImageData(image, 0, 0);
    this.run.post({ type: 'pixels', buffer }, [buffer]);
  }

  // The refresh on the canvas: its 64000 indices, and its palette as the words it is drawn in.
  snapshot() {
    if (this.run === null) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.snapshotWaiters.push(resolve);
      this.run.post({ type: 'snapshot' });
    });
  }

  key(code, modifiers) {
    if (this.run === null) return;
    this.run.post({ type: 'key', code, modifiers });
  }

  // The normal ending: a key press, as the program always took it.
  end() {
    if (!this.running) return;
    if (!this.ending) this.status.textContent = 'ending';
    this.ending = true;
    this.key('Space', 0);
  }

  finish(code, html) {
    this.release();
    this.exitCode = code;
    this.textScreen.innerHTML = withoutBlankRows(html);
    this.textScreen.hidden = false;
    this.screen.classList.add('ended');
    this.status.textContent = `exit code ${code}`;
    this.runButton.textContent = `Run ${this.name} again`;
    ended(this);
  }

  fail(text) {
    this.release();
    this.status.textContent = `stopped: ${text}`;
    this.runButton.textContent = `Run ${this.name}`;
    ended(this);
  }

  release() {
    this.endTime = now();
    this.running = false;
    this.ending = false;
    this.section.classList.remove('running');
    // The embed page hides the controls while the program runs, which takes the focus from
    // the button that started it: the button has it back.
    if (embedded && document.activeElement === document.body) this.runButton.focus();
    this.pausedSign.hidden = true;
    if (this.run !== null) this.run.close();
    this.run = null;
    if (this.sound) this.sound.finish();
    this.sound = null;
    idle(() => this.prepareCanvas());
  }

  paused(hidden) {
    if (this.run === null) return;
    this.pausedSign.hidden = !hidden;
    this.run.post({ type: 'hidden', hidden });
  }
}

// --- The player's panel. ------------------------------------------------------------------

// "2:41.6": in tenths, rounded before the minutes are split off.
function minutes(ms) {
  const tenths = Math.round(ms / 100);
  const seconds = String(Math.floor((tenths % 600) / 10)).padStart(2, '0');
  return `${Math.floor(tenths / 600)}:${seconds}.${tenths % 10}`;
}

function passLength(ms) {
  if (ms === -2) return '';  // the player refuses it, and says why when it runs
  const over = `over ${kPassLimitMs / 60000} minutes`;
  return `one pass through the order list: ${ms < 0 ? over : minutes(ms)}`;
}

class PlayerPanel {
  constructor(section) {
    this.name = 'radplay';
    this.line = section.querySelector('.player-line');
    this.lengthLine = section.querySelector('.player-length');
    this.warnings = section.querySelector('.player-warnings');
    this.pausedSign = section.querySelector('.paused');
    this.tuneButton = section.querySelector('.tune');
    this.playButton = section.querySelector('.play');
    this.stopButton = section.querySelector('.stop');
    this.fileInput = section.querySelector('#module-file');
    this.module = null;  // { name, file } of the last module that passed its check
    this.run = null;
    this.checking = null;  // the worker checking a file
    this.sound = null;
    this.running = false;
    this.exitCode = null;
    this.memoryBytes = 0;
    this.audio = null;
    this.tuneButton.addEventListener('click', () => this.loadTune());
    this.playButton.addEventListener('click', () => this.module && this.load(this.module, click()));
    this.stopButton.addEventListener('click', () => this.end());
    this.fileInput.addEventListener('change', () => {
      const file = this.fileInput.files[0];
      if (file) this.load({ name: file.name, file }, click());
    });
  }

  get audioSamplesIn() { return this.audio ? this.audio.samplesIn : 0; }

  async loadTune() {
    const ticket = click();
    prepareAudio();
    const name = this.tuneButton.dataset.module;
    try {
      const response = await fetch(name);
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      this.load({ name, file: await response.blob() }, ticket);
    } catch (e) {
      this.showFault(`${name}: could not be fetched (${e.message})`);
    }
  }

  // Checks a module file in a worker of its own as the command-line radplay does, its size
  // before its bytes; plays it when it passes, in that worker, once the run that is on ends,
  // unless another click has started something meanwhile.
  load(module, ticket) {
    prepareAudio();
    if (this.checking !== null) this.checking.close();
    this.line.classList.remove('fault');
    this.line.textContent = `${module.name}: checking`;
    this.lengthLine.textContent = '';
    this.warnings.textContent = '';
    const worker = takeWorker();
    const check = new Run(worker, {
      checked: (m) => {
        check.over = true;  // the worker now waits for its run
        this.checking = null;
        if (m.fault !== '') {
          worker.terminate();
          this.module = null;
          this.playButton.disabled = true;
          this.showFault(`${module.name}: ${m.fault}`);
          return;
        }
        this.module = module;
        this.playButton.disabled = false;
        this.warnings.textContent = m.warnings;
        this.lengthLine.textContent = passLength(m.passMs);
        this.line.textContent = `${module.name}: ready`;
        if (lastClick(ticket)) {
          request(this, worker);
        } else {
          worker.terminate();
        }
      },
      fault: (m) => {
        this.checking = null;
        this.showFault(`${module.name}: ${m.text}`);
      },
    });
    this.checking = check;
    compiled.then((wasm) => check.post({ type: 'check', module: wasm, file: module.file,
                                         passLimitMs: kPassLimitMs }),
                  (e) => check.fail(`the player did not load (${e.message})`));
  }

  showFault(text) {
    this.line.textContent = text;
    this.line.classList.add('fault');
    this.lengthLine.textContent = '';
  }

  waiting(other) {
    this.line.textContent = `${this.module.name}: starting once ${other.name} has ended`;
  }

  superseded() {
    this.line.textContent = '';
  }

  launch(worker) {
    this.running = true;
    this.exitCode = null;
    this.audio = null;
    this.playButton.disabled = true;
    this.stopButton.disabled = false;
    const run = new Run(worker, {
      started: (m) => { this.memoryBytes = m.memoryBytes; },
      stats: (m) => {
        if (m.position) this.line.textContent = m.position;
        if (m.audio) this.audio = m.audio;
      },
      message: (m) => { this.warnings.textContent += `${m.text}\n`; },
      end: (m) => this.finish(m.code),
      fault: (m) => {
        this.release();
        this.showFault(`the player stopped: ${m.text}`);
        ended(this);
      },
    });
    this.run = run;
    newSound((sound) => {
      if (sound === null || run.over) {
        if (sound !== null) sound.finish();
        return;
      }
      this.sound = sound;
      run.post({ type: 'audio', port: sound.feed }, [sound.feed]);
    });
    runnable.then(([module]) => {
      run.post({ type: 'run', program: kProgram.radplay, module, picture: false,
                 sound: audio.context !== null });
    }, (e) => run.fail(e.message));
  }

  finish(code) {
    this.release();
    this.exitCode = code;
    ended(this);
  }

  release() {
    this.running = false;
    this.pausedSign.hidden = true;
    if (this.run !== null) this.run.close();
    this.run = null;
    if (this.sound) this.sound.finish();
    this.sound = null;
    this.playButton.disabled = this.module === null;
    this.stopButton.disabled = true;
  }

  end() {
    if (this.run !== null) this.run.post({ type: 'stop' });
  }

  // A key press ends the player.
  key() {
    this.end();
  }

  paused(hidden) {
    if (this.run === null) return;
    this.pausedSign.hidden = !hidden;
    this.run.post({ type: 'hidden', hidden });
  }
}

// --- The page. ----------------------------------------------------------------------------

const panels = {};
for (const section of document.querySelectorAll('.panel[data-name]')) {
  const panel = new ProgramPanel(section);
  panels[panel.name] = panel;
}
if (document.getElementById('player')) panels.player = new PlayerPanel(document.getElementById('player'));

// A hidden page stops the emulated clock; the running panel says so, and so does the title.
document.addEventListener('visibilitychange', () => {
  for (const panel of Object.values(panels)) panel.paused(document.hidden);
  document.title = document.hidden && active !== null ? `paused · ${kTitle}` : kTitle;
});

// Full screen: where the browser has it for any element.
let leftFullscreenAt = 0;
function requestFullscreen(element) {
  if (element.requestFullscreen) {
    element.requestFullscreen().catch(() => {});
  } else if (element.webkitRequestFullscreen) {
    element.webkitRequestFullscreen();
  }
}
if (!document.fullscreenEnabled && !document.webkitFullscreenEnabled) {
  document.body.classList.add('no-fullscreen');
}
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) leftFullscreenAt = now();
});

// A module file dropped anywhere on the page goes to the player.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  const file = e.dataTransfer.files[0];
  if (file && panels.player) panels.player.load({ name: file.name, file }, click());
});

// The line that shows a program on another site names this page's address where the page does
// not know its own.
const embedLine = document.querySelector('.embed-line code');
if (embedLine && !/src="https?:/.test(embedLine.textContent)) {
  const here = new URL('.', location.href).href;
  embedLine.textContent = embedLine.textContent.replace('src="', `src="${here}`);
}

// --- Offline: the service worker (sw.js) keeps the site's files. ------------------------------

// A new version of the site, once its worker has kept its files, takes over at once in a page
// where nothing has started (which then loads anew, all of one version); otherwise it waits for
// the next visit.
const hadWorker = 'serviceWorker' in navigator && navigator.serviceWorker.controller !== null;
let reloading = false;
function takeOver(worker) {
  if (clicks > 0 || !hadWorker || worker === null) return;
  reloading = true;
  worker.postMessage('take-over');
}
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (reloading) location.reload();
  });
  compiled.finally(() => idle(() => {
    navigator.serviceWorker.register('sw.js').then((registration) => {
      if (!registration) return;
      takeOver(registration.waiting);
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        worker.addEventListener('statechange', () => {
          if (worker.state === 'installed') takeOver(worker);
        });
      });
    }, () => {});
  })).catch(() => {});
}

// For tests and benchmarks: the panels' state (frames, sound counters, exit codes).
window.bbsadsTest = panels;
