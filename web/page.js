// The show's page: fetches the pack with a progress bar, shows the start picture, and on the
// play button starts the program (tarnwick.js, the show compiled to WebAssembly) with the
// page's choices as its command line. This file is the program's side of the page: the
// canvas it presents into, the keys it reads, the Web Audio queue its music plays through
// (Module.twk, called by platform/backend_web.cpp), and, with ?test in the address, the test
// hook window.twkTest.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  const testing = query.has('test');
  const fps = testing && query.has('fps') ? Number(query.get('fps')) : 0;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const play = document.getElementById('play');
  const progress = document.getElementById('progress');
  const controls = document.getElementById('controls');
  const status = document.getElementById('status');
  const fullscreen = document.getElementById('fullscreen');
  const double = document.getElementById('double');
  const lowmem = document.getElementById('lowmem');
  const filter = document.getElementById('filter');
  const word = document.getElementById('word');

  if (query.has('word')) word.value = query.get('word');
  if (query.get('fullscreen') === '1') fullscreen.checked = true;
  if (query.get('lowmem') === '1') lowmem.checked = true;
  if (query.get('double') === '1') double.checked = true;
  if (query.get('filter') === 'smooth') filter.value = 'smooth';

  // The test hook: plain fields the browser test reads.
  const hook = {
    loaded: false,
    running: false,
    frames: 0,
    state: -1,
    order: 0,
    row: 0,
    showMs: 0,
    hashes: [],
    stats: [],
    costs: {},
    ended: false,
    exitStatus: null,
    errors: [],
    canvasPixels() {
      if (lastFrame === null) return [];
      const out = new Array(lastFrame.width * lastFrame.height);
      const d = lastFrame.data;
      for (let i = 0; i < out.length; ++i) {
        out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
      }
      return out;
    },
  };
  if (testing) window.twkTest = hook;
  // Every field is written through window.twkTest, so that a test may wrap the object.
  const T = () => (testing ? window.twkTest : hook);
  const error = (text) => {
    T().errors.push(String(text));
  };
  // The program's exit unwinds through the runtime as an ExitStatus (thrown out of the
  // callback that resumed the program): that is the end of the run, not an error.
  const isExit = (what) => what && what.name === 'ExitStatus';
  window.addEventListener('error', (e) => {
    if (isExit(e.error)) {
      e.preventDefault();
      return;
    }
    error(e.message || e.error);
  });
  window.addEventListener('unhandledrejection', (e) => {
    if (isExit(e.reason)) {
      e.preventDefault();
      return;
    }
    error(e.reason);
  });

  // --- The picture -----------------------------------------------------------------------
  let lastFrame = null;  // ImageData of the last presentation, before scaling

  // The canvas at the largest size of the picture's aspect that fits the stage: a whole
  // multiple of the picture with integer scaling, any size with smooth scaling.
  function layout() {
    const stage = canvas.parentElement;
    const w = canvas.width, h = canvas.height;
    const sw = stage.clientWidth, sh = stage.clientHeight;
    let scale = Math.min(sw / w, sh / h);
    if (filter.value === 'integer' && scale >= 1) scale = Math.floor(scale);
    canvas.style.width = Math.max(1, Math.round(w * scale)) + 'px';
    canvas.style.height = Math.max(1, Math.round(h * scale)) + 'px';
    canvas.classList.toggle('smooth', filter.value === 'smooth');
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  filter.addEventListener('change', layout);
  layout();

  const poster = new Image();
  poster.onload = () => {
    if (lastFrame === null) context.drawImage(poster, 0, 0, canvas.width, canvas.height);
  };
  poster.src = 'loadpic.png';

  function draw(image) {
    if (canvas.width !== image.width || canvas.height !== image.height) {
      canvas.width = image.width;
      canvas.height = image.height;
      layout();
    }
    context.putImageData(image, 0, 0);
  }

  // In real time a frame shows the show time the music has been rendered to, which is
  // ahead of what is heard by the sound still queued and the output's latency: the frame
  // waits that long before it is drawn, so that picture and sound meet.
  const waiting = [];  // {image, at}: frames to draw at performance.now() = at
  let drawing = false;
  function drawDue() {
    const now = performance.now();
    let due = null;
    while (waiting.length > 0 && waiting[0].at <= now) due = waiting.shift().image;
    if (due !== null) draw(due);
    drawing = waiting.length > 0;
    if (drawing) requestAnimationFrame(drawDue);
  }
  function soundAheadMs() {
    const queued = fps > 0 ? -1 : audioQueued();
    if (queued < 0) return 0;
    const c = audio.context;
    return (queued / c.sampleRate + (c.outputLatency || c.baseLatency || 0)) * 1000;
  }
  function present(rgba, width, height) {
    lastFrame = new ImageData(new Uint8ClampedArray(rgba), width, height);
    const ahead = soundAheadMs();
    if (ahead <= 0) {
      waiting.length = 0;
      draw(lastFrame);
      return;
    }
    waiting.push({image: lastFrame, at: performance.now() + ahead});
    if (!drawing) {
      drawing = true;
      requestAnimationFrame(drawDue);
    }
  }

  // --- Keys --------------------------------------------------------------------------------
  // Virtual-key codes as the program reads them; a key-up is queued as the negative code.
  const keyQueue = [];
  const named = {
    Escape: 27, ' ': 32, Enter: 13, Backspace: 8, Tab: 9,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40,
  };
  function keyCode(e) {
    if (e.key in named) return named[e.key];
    if (e.key.length === 1) {
      const c = e.key.toUpperCase().charCodeAt(0);
      if ((c >= 65 && c <= 90) || (c >= 48 && c <= 57)) return c;
    }
    return 0;
  }
  function onKey(e, down) {
    if (!T().running || e.ctrlKey || e.metaKey || e.altKey) return;
    const code = keyCode(e);
    if (code === 0) return;
    e.preventDefault();
    keyQueue.push(down ? code : -code);
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  function takeKeys(out) {
    const n = Math.min(out.length, keyQueue.length);
    for (let i = 0; i < n; ++i) out[i] = keyQueue[i];
    keyQueue.splice(0, n);
    return n;
  }

  // --- Sound ---------------------------------------------------------------------------------
  // The music's render, pushed by the program, waits in a queue that an audio worklet
  // (audio.js) plays, or a script processor where the page may not run a worklet (a page
  // served to another machine without https). What it has played is the audio clock the
  // program's clock follows.
  const audio = {
    context: null,
    port: null,       // the worklet's, once it runs
    chunks: [],       // waiting for the worklet, or the script processor's queue: {left, right, at}
    pushed: 0,        // frames handed to the output
    played: 0,        // frames the output has played from them
    lastPlayed: 0,    // performance.now() of the output's last report
    stalled: false,
    usable: true,
  };
  const kStallMs = 1000;
  function played(count) {
    // A report the output sent before a flush reached it counts less than the flush did.
    audio.played = Math.max(audio.played, count);
    audio.lastPlayed = performance.now();
    audio.stalled = false;
  }
  function startScriptProcessor() {
    const node = audio.context.createScriptProcessor(1024, 0, 2);
    node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0);
      const right = event.outputBuffer.getChannelData(1);
      let i = 0;
      while (i < left.length && audio.chunks.length > 0) {
        const c = audio.chunks[0];
        const n = Math.min(left.length - i, c.left.length - c.at);
        left.set(c.left.subarray(c.at, c.at + n), i);
        right.set(c.right.subarray(c.at, c.at + n), i);
        c.at += n;
        i += n;
        if (c.at === c.left.length) audio.chunks.shift();
      }
      left.fill(0, i);
      right.fill(0, i);
      played(audio.played + i);
    };
    node.connect(audio.context.destination);
  }
  function startWorklet() {
    const node = new AudioWorkletNode(audio.context, 'twk-queue',
                                      {numberOfInputs: 0, outputChannelCount: [2]});
    node.port.onmessage = (event) => played(event.data);
    for (const c of audio.chunks) {
      node.port.postMessage({left: c.left, right: c.right}, [c.left.buffer, c.right.buffer]);
    }
    audio.chunks = [];
    audio.port = node.port;
    node.connect(audio.context.destination);
  }
  function startAudio() {
    try {
      audio.context = new AudioContext({sampleRate: 44100});
    } catch (e) {
      console.warn('tarnwick: no Web Audio (' + e + '); the show runs on the page clock');
      return;
    }
    audio.lastPlayed = performance.now();
    if (audio.context.audioWorklet) {
      audio.context.audioWorklet.addModule('audio.js').then(startWorklet, startScriptProcessor);
    } else {
      startScriptProcessor();
    }
    audio.context.resume();
  }
  function audioPush(samples, rate) {
    if (audio.context === null || audio.stalled || !audio.usable) return;
    if (rate !== audio.context.sampleRate) {
      audio.usable = false;
      console.warn('tarnwick: the browser plays at ' + audio.context.sampleRate + ' Hz, the music is at ' +
                   rate + ' Hz; the show runs on the page clock without sound');
      return;
    }
    const n = samples.length / 2;
    const left = new Float32Array(n), right = new Float32Array(n);
    for (let i = 0; i < n; ++i) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    if (audio.port !== null) {
      audio.port.postMessage({left, right}, [left.buffer, right.buffer]);
    } else {
      audio.chunks.push({left, right, at: 0});
    }
    audio.pushed += n;
  }
  // Everything queued is dropped, and counted as played: the output's own count goes on
  // from the frames pushed so far (audio.js).
  function audioFlush() {
    audio.chunks = [];
    if (audio.port !== null) audio.port.postMessage('clear');
    audio.played = audio.pushed;
  }
  // Frames queued and not yet played, or -1 while no sound plays (no context, or an output
  // that has not played for a second): the program then follows the page's clock.
  function audioQueued() {
    if (audio.context === null || !audio.usable) return -1;
    if (!audio.stalled && performance.now() - audio.lastPlayed > kStallMs) {
      audio.stalled = true;
      audioFlush();
      console.warn('tarnwick: the browser plays no sound; the show runs on the page clock');
    }
    return audio.stalled ? -1 : Math.max(0, audio.pushed - audio.played);
  }

  // --- The program ---------------------------------------------------------------------------
  // Each frame the program presented in its loop: the state that drew it (the shell's
  // labels of the end part, 100, and of the hidden modes, 101, as 14 and 15, the numbers
  // after the sequencer's last state), the music position, the show time, the turn's cost
  // before the presentation, and the number of the recorded frame (-1 when not recorded).
  const kShellLabels = {100: 14, 101: 15};
  function frameShown(state, order, row, showMs, costMs, recorded) {
    const t = T();
    const shownState = kShellLabels[state] ?? state;
    t.frames += 1;
    t.state = shownState;
    t.order = order;
    t.row = row;
    t.showMs = showMs;
    const costs = t.costs;
    const c = costs[shownState] || {frames: 0, meanMs: 0, worstMs: 0};
    c.meanMs = (c.meanMs * c.frames + costMs) / (c.frames + 1);
    c.frames += 1;
    c.worstMs = Math.max(c.worstMs, costMs);
    costs[shownState] = c;
    t.costs = costs;
    if (fps > 0 && recorded >= 0) {
      t.stats.push(recorded + ' ' + order + ' ' + row + ' ' + shownState);
    }
  }

  let runtimeReady = false;
  let pack = null;
  function ready() {
    if (!runtimeReady || pack === null) return;
    Module.FS.writeFile('/data.dat', pack);
    pack = null;
    play.disabled = false;
    T().loaded = true;
    status.textContent = 'Ready.';
  }

  // The hashes file of the test mode: a device whose lines go straight to the T().
  function hashesDevice() {
    const FS = Module.FS;
    const device = FS.makedev(64, 0);
    let partial = '';
    const decoder = new TextDecoder();
    FS.registerDevice(device, {
      open() {},
      close() {},
      read() { return 0; },
      write(stream, buffer, offset, length) {
        partial += decoder.decode(buffer.subarray(offset, offset + length));
        const lines = partial.split('\n');
        partial = lines.pop();
        for (const line of lines) T().hashes.push(line);
        return length;
      },
    });
    FS.mkdev('/dev/twkhashes', device);
  }

  function commandLine() {
    const args = [];
    if (fps > 0) {
      args.push('--hashes', '/dev/twkhashes', '--fps', String(fps), '--quiet');
      // A recording shows the window driver's picture unless the full screen is asked for.
      if (fullscreen.checked) args.push('--fullscreen');
    } else {
      args.push(fullscreen.checked ? '--fullscreen' : '--window');
    }
    if (double.checked) args.push('--double');
    if (lowmem.checked) args.push('--lowmem');
    if (testing && query.has('seconds')) args.push('--seconds', query.get('seconds'));
    if (testing && query.has('start')) args.push('--start', query.get('start'));
    return args;
  }

  controls.addEventListener('submit', (e) => {
    e.preventDefault();
    if (play.disabled) return;
    play.disabled = true;
    const realTime = fps <= 0;
    if (realTime) startAudio();
    if (realTime && fullscreen.checked && canvas.requestFullscreen) {
      canvas.requestFullscreen().catch((why) => console.warn('tarnwick: no full screen: ' + why));
    }
    // The unlock word, where the program reads it: readme.txt in its folder.
    const FS = Module.FS;
    try { FS.unlink('/readme.txt'); } catch (err) { /* there was none */ }
    if (word.value.trim() !== '') FS.writeFile('/readme.txt', word.value.trim() + '\n');
    if (fps > 0) hashesDevice();
    controls.classList.add('running');
    canvas.style.cursor = 'none';
    status.textContent = '';
    T().running = true;
    Module._twk_web_configure(realTime ? 1 : 0);
    try {
      Module.callMain(commandLine());
    } catch (err) {
      if (!isExit(err)) error(err);
    }
  });

  function ended(code) {
    if (waiting.length > 0) draw(waiting[waiting.length - 1].image);
    waiting.length = 0;
    T().ended = true;
    T().running = false;
    if (T().exitStatus === null) T().exitStatus = code;
    controls.classList.remove('running');
    canvas.style.cursor = '';
    status.textContent = 'The show has ended (reload the page to watch it again).';
    if (document.fullscreenElement) document.exitFullscreen();
    if (audio.context !== null) audio.context.close();
  }

  window.Module = {
    twk: {present, takeKeys, audioPush, audioQueued, audioFlush, frameShown},
    print: (line) => console.log(line),
    printErr: (line) => {
      // The start-up lists the file devices ("0,stdio_device"): not a failure.
      if (/^\d+,\w+$/.test(line)) {
        console.log(line);
        return;
      }
      console.error(line);
      error(line);
    },
    onRuntimeInitialized: () => {
      runtimeReady = true;
      ready();
    },
    onExit: (code) => ended(code),
    onAbort: (what) => {
      error('the program stopped: ' + what);
      ended(-1);
    },
  };

  // --- The pack ------------------------------------------------------------------------------
  async function fetchPack() {
    status.textContent = 'Loading the pack...';
    const response = await fetch('data.dat');
    if (!response.ok) throw new Error('data.dat: HTTP ' + response.status);
    const total = Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const parts = [];
    let got = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      parts.push(value);
      got += value.length;
      if (total > 0) progress.value = got / total;
    }
    progress.value = 1;
    const bytes = new Uint8Array(got);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return bytes;
  }
  fetchPack().then((bytes) => {
    pack = bytes;
    ready();
  }, (why) => {
    error('cannot load the pack: ' + why);
    status.textContent = 'The pack could not be loaded: ' + why;
  });
})();
