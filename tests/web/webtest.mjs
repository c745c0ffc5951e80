// Drives the show's web page in headless Chromium (started by run.sh) and compares what it
// shows with the native program's reference outputs, which run.sh makes at the same time:
//   the whole show on the 30 fps virtual clock: its frame hashes equal native --hashes, the
//     states come in order and each state's first frame has native's music position, no
//     error reaches the console or the hook, the program ends with native's exit status;
//   where frames differ, which states from which frame, and by how many pixels in each
//     state's first differing frame (a pair of pictures of it is written);
//   real time: after a real click the frames, the show time (with the audio clock) and the
//     music position advance, the music is heard, and the state agrees with the position,
//     from the start and from a music position (through a change of state); the keys b, r
//     and space reach the program and land where native's table says;
//   five screenshots of the canvas beside native frames of the same show time;
//   the frame cost of every part in the browser beside native --benchmark, run here after
//     the browser's cases.
// Prints one line a check and "web: N passed, N failed" at the end; exit status 1 when a
// check failed.
import fs from 'node:fs';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { decodePng, encodePng } from './png.mjs';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['page', 'cdp', 'native', 'build', 'out', 'shots']) {
  if (!args[name]) {
    console.error(`webtest.mjs: --${name} is missing (run it through tests/web/run.sh)`);
    process.exit(2);
  }
}

const FPS = 30;
const WIDTH = 320;
const HEIGHT = 240;
// How long the whole show may take on the virtual clock, and a page to load its pack.
const WHOLE_SHOW_TIMEOUT_MS = 240_000;
const LOAD_TIMEOUT_MS = 60_000;
// The screenshot tolerance, over the 320 x 240 picture: the mean difference of a colour
// channel (0-255), and the share of pixels with a channel more than LOUD apart.
const MEAN_TOLERANCE = 3;
const LOUD = 32;
const LOUD_SHARE_TOLERANCE = 0.01;

// The parts whose frames may differ from native's in a few pixels, and so are compared with
// a tolerance instead of by hash: Emscripten's maths library (musl's) rounds sin, cos, acos,
// atan2 and pow differently from glibc's in the last bit for a few arguments in a hundred,
// and a vertex or an angle that moves by that bit can move an edge pixel or a sampled point
// in the 3D parts (docs/ARCHITECTURE.md, "The web build"). Every other state must be exact.
const FLOAT_LIBRARY_PARTS = new Map([
  [1, 'intro'], [2, 'intro'], [4, 'icube'], [6, 'mirrors'], [7, 'tunnel'], [8, 'magnet'], [9, 'quben'],
  [10, 'net'], [11, 'hypervoxel'], [12, 'diffuse'], [13, 'lobj'], [14, 'end part'],
]);
// Their tolerance, checked in each such state's first differing frame: the share of pixels
// that differ at all and the mean difference of a colour channel (0-255) over the picture.
const FLOAT_CHANGED_SHARE = 0.01;
const FLOAT_MEAN = 0.25;

let passed = 0;
let failed = 0;
function check(ok, name, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
  if (ok) passed++; else failed++;
  return ok;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A native reference output: run.sh renames each one into place when it is complete.
async function nativeFile(name, timeoutMs = 240_000) {
  const file = path.join(args.native, name);
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(200)) {
    if (fs.existsSync(file)) return file;
    if (fs.existsSync(path.join(args.native, 'failed'))) break;
  }
  throw new Error(`the native reference ${name} was not made (see native-*.log in ${args.out})`);
}
const readLines = (file) => fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '');

// Native --stats: one line a frame, "frame order row luma changed state"; the end part's
// frames say "endpart", which the page calls state 14 as the sequencer's last state.
function readStats(file) {
  return readLines(file).map((line) => {
    const f = line.split(/\s+/);
    return { frame: Number(f[0]), order: Number(f[1]), row: Number(f[2]), state: f[5] === 'endpart' ? 14 : Number(f[5]) };
  });
}

// Each state's first frame with its music position, in the order the show reaches them.
function firstFrames(records) {
  const firsts = [];
  for (const r of records) {
    if (firsts.length === 0 || firsts[firsts.length - 1].state !== r.state) firsts.push(r);
  }
  return firsts;
}
const position = (r) => `${r.order}:${r.row}`;
const before = (a, b) => a.order < b.order || (a.order === b.order && a.row < b.row);

// The states the show may be in at a music position of the main module, from the states'
// first positions (the end part has a module of its own and is left out): the one whose
// first position is the last at or before it, and at a state's own first position the state
// before it as well, since the state changes within that row.
function statesAt(firsts, pos) {
  const main = firsts.filter((f) => f.state !== 14);
  const i = main.findLastIndex((f) => !before(pos, f));
  if (i < 0) return [];
  return position(main[i]) === position(pos) && i > 0 ? [main[i - 1].state, main[i].state] : [main[i].state];
}

// Written into the page before its own scripts: keeps every AudioContext the page makes, and
// whatever the page connects to a context's speakers it connects to an analyser as well, so
// the real-time case can tell that the show follows the audio clock and that music is heard,
// whichever kind of node plays it.
function audioRecorder() {
  const seen = { contexts: [], analysers: new Map() };
  Object.defineProperty(window, '__twkAudio', { value: seen });
  const Base = window.AudioContext;
  if (!Base) return;
  window.AudioContext = class extends Base {
    constructor(...options) {
      super(...options);
      seen.contexts.push(this);
    }
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) {
      let analyser = seen.analysers.get(target.context);
      if (!analyser) {
        analyser = target.context.createAnalyser();
        analyser.fftSize = 2048;
        seen.analysers.set(target.context, analyser);
      }
      connect.call(this, analyser);
    }
    return result;
  };
  // The loudest sample of the last 2048 that reached the speakers of the newest context.
  Object.defineProperty(window, '__twkLoudness', {
    value: () => {
      const analyser = seen.analysers.get(seen.contexts.at(-1));
      if (!analyser) return null;
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      return samples.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
    },
  });
}

const browser = await chromium.connectOverCDP(args.cdp);
// One context for every case, so that the page's files come from the browser's cache after
// the first load.
const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });

// Opens the page with QUERY in a fresh context, waits for the pack and clicks play with a
// real mouse click (a user gesture, so Web Audio may start). The console and uncaught errors
// are collected from the start.
async function openShow(name, query, { filter } = {}) {
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
  await page.addInitScript(audioRecorder);
  await page.goto(`${args.page}?${query}`);
  await page.waitForFunction(() => window.twkTest?.loaded === true, null, { timeout: LOAD_TIMEOUT_MS });
  if (filter) await page.selectOption('#filter', filter);
  await page.click('#play');
  const finish = async () => {
    fs.writeFileSync(path.join(args.out, `console-${name}.log`), consoleLines.map((l) => `${l}\n`).join(''));
    await page.close();
  };
  return { page, consoleLines, finish };
}

function checkConsole(name, consoleLines) {
  const bad = consoleLines.filter((l) => /^(error|pageerror|assert):/.test(l));
  check(bad.length === 0, `${name}: no error in the browser console`, bad.slice(0, 5).join(' | '));
  const warnings = consoleLines.filter((l) => l.startsWith('warning:'));
  if (warnings.length) console.log(`     (${warnings.length} console warnings, e.g. ${warnings[0]})`);
}

// Waits for the program to end, sampling the frame counter; gives up after timeoutMs, or
// when no frame came for STALL_MS. Returns the samples.
const STALL_MS = 20_000;
async function waitForEnd(page, timeoutMs) {
  const samples = [];
  const start = Date.now();
  let moved = start;
  for (;;) {
    const s = await page.evaluate(() => ({ frames: twkTest.frames, ended: twkTest.ended }));
    const now = Date.now();
    if (samples.length === 0 || s.frames !== samples[samples.length - 1].frames) moved = now;
    samples.push({ ms: now - start, ...s });
    if (s.ended || now - start > timeoutMs || now - moved > STALL_MS) return samples;
    await sleep(250);
  }
}

const hookSnapshot = (page) => page.evaluate(() => ({
  frames: twkTest.frames, state: twkTest.state, order: twkTest.order, row: twkTest.row,
  showMs: twkTest.showMs, running: twkTest.running, ended: twkTest.ended,
  exitStatus: twkTest.exitStatus, errors: twkTest.errors,
}));

// The page's per-frame records of the virtual clock, twkTest.stats ("N ORDER ROW STATE").
const pageStats = (lines) => (lines ?? []).map((line) => {
  const [frame, order, row, state] = line.split(' ').map(Number);
  return { frame, order, row, state };
});

// Where two lists of hash lines differ, by the native state of the frame: which states and
// from which frame.
function hashDifferences(web, native, stateOf) {
  const byState = new Map();
  const n = Math.max(web.length, native.length);
  for (let i = 0; i < n; i++) {
    if (web[i] === native[i]) continue;
    const state = stateOf(i);
    const d = byState.get(state) ?? { state, first: i, count: 0 };
    d.count++;
    byState.set(state, d);
  }
  return [...byState.values()];
}

async function wholeShow() {
  const name = 'whole show, 30 fps virtual clock';
  const { page, consoleLines, finish } = await openShow('show', `test&fps=${FPS}`);
  const started = Date.now();
  const samples = await waitForEnd(page, WHOLE_SHOW_TIMEOUT_MS);
  const seconds = (Date.now() - started) / 1000;
  const end = await hookSnapshot(page);
  const hashes = await page.evaluate(() => twkTest.hashes);
  const costs = await page.evaluate(() => twkTest.costs);
  const records = pageStats(await page.evaluate(() => twkTest.stats));
  checkConsole(name, consoleLines);
  await finish();

  const advancing = samples.filter((s, i) => i > 0 && s.frames > samples[i - 1].frames).length;
  check(advancing >= Math.min(3, samples.length - 1), `${name}: the frames advance`,
    `${end.frames} frames in ${seconds.toFixed(1)} s (${(end.frames / FPS / seconds).toFixed(1)}x real time)`);
  check(end.ended === true && end.exitStatus === 1, `${name}: the program ends as native does (status 1)`,
    `ended ${end.ended}, exit status ${end.exitStatus}`);
  check(Array.isArray(end.errors) && end.errors.length === 0, `${name}: twkTest.errors is empty`,
    JSON.stringify(end.errors)?.slice(0, 300));

  // Frame hashes against native --hashes of the whole show.
  const stats = readStats(await nativeFile('show.stats'));
  const native = readLines(await nativeFile('show.hashes'));
  const stateOf = (i) => (i < stats.length ? stats[i].state : 'after the end');
  const diffs = hashDifferences(hashes ?? [], native, stateOf);
  const detail = diffs.length === 0
    ? `${native.length} frames, all equal`
    : diffs.map((d) => `state ${d.state}: ${d.count} frames differ from frame ${d.first}`).join('; ') +
      ` (page ${hashes?.length ?? 0} frames, native ${native.length})`;
  const exact = diffs.filter((d) => !FLOAT_LIBRARY_PARTS.has(d.state));
  check(exact.length === 0 && hashes?.length === native.length,
    `${name}: frame hashes equal native --hashes (but in the float library's parts)`, detail);
  if (diffs.length) {
    const lines = ['frame state native page'];
    const hashOf = (line) => line?.split(' ')[1] ?? '-';
    for (let i = 0; i < Math.max(native.length, hashes?.length ?? 0); i++) {
      if (hashes?.[i] !== native[i]) lines.push(`${i} ${stateOf(i)} ${hashOf(native[i])} ${hashOf(hashes?.[i])}`);
    }
    fs.writeFileSync(path.join(args.out, 'hash-differences.txt'), `${lines.join('\n')}\n`);
  }

  // States in order, each state's first frame at native's music position.
  const expected = firstFrames(stats);
  const got = firstFrames(records);
  check(got.map((f) => f.state).join(' ') === expected.map((f) => f.state).join(' '),
    `${name}: the states come in order`, got.map((f) => f.state).join(' '));
  const wrong = expected.filter((e) => {
    const g = got.find((f) => f.state === e.state);
    return !g || g.frame !== e.frame || position(g) !== position(e);
  }).map((e) => {
    const g = got.find((f) => f.state === e.state);
    return `state ${e.state}: native frame ${e.frame} at ${position(e)}, page ${g ? `frame ${g.frame} at ${position(g)}` : 'never'}`;
  });
  check(got.length > 0 && wrong.length === 0,
    `${name}: each state's first frame has native's music position`,
    wrong.length ? wrong.join('; ') : expected.map((e) => `${e.state}@${position(e)}`).join(' '));
  const other = stats.find((e, i) => !records[i] || records[i].frame !== e.frame || records[i].order !== e.order ||
    records[i].row !== e.row || records[i].state !== e.state);
  check(other === undefined && records.length === stats.length,
    `${name}: every frame's music position and state equal native --stats`,
    other ? `first at frame ${other.frame}: native ${position(other)} state ${other.state}, page ` +
      `${records[other.frame] ? `${position(records[other.frame])} state ${records[other.frame].state}` : 'none'}`
      : `${records.length} frames`);
  return { costs, diffs, firsts: expected, hashes };
}

// How much a state's first differing frame differs: the page and native both play from the
// state's start (as --start does) to that frame, and the page's last picture
// (twkTest.canvasPixels) is compared with native's captured frame, pixel by pixel.
async function differenceAt(diff, firsts) {
  const from = diff.state === 14 ? 13 : diff.state;  // the end part cannot be started at
  const base = firsts.find((f) => f.state === from)?.frame ?? 0;
  const frames = diff.first - base + 1;
  const seconds = ((frames - 0.5) / FPS).toFixed(7);  // exactly `frames` frames
  const startArgs = from === -1 ? [] : ['--start', String(from)];
  const dir = fs.mkdtempSync(path.join(args.native, 'probe-'));
  const nativeRun = promisify(execFile)(path.join(args.build, 'tarnwick'),
    ['--quiet', '--data', path.join(args.build, 'data.dat'), '--fps', String(FPS), '--seconds', seconds,
      ...startArgs, '--capture', dir], { maxBuffer: 1 << 24 }).catch((e) => e);
  const query = `test&fps=${FPS}&seconds=${seconds}${from === -1 ? '' : `&start=${from}`}`;
  const { page, finish } = await openShow(`state${diff.state}-frame${diff.first}`, query);
  await waitForEnd(page, 120_000);
  const end = await hookSnapshot(page);
  const pixels = await page.evaluate(() => twkTest.canvasPixels?.() ?? null);
  await finish();
  await nativeRun;
  const png = path.join(dir, `frame_${String(frames - 1).padStart(6, '0')}.png`);
  if (!fs.existsSync(png) || !pixels || pixels.length !== WIDTH * HEIGHT || end.frames !== frames) {
    check(false, `state ${diff.state}: frame ${diff.first} compared with native's`, `no picture (page ${end.frames} frames)`);
    return;
  }
  const native = decodePng(fs.readFileSync(png));
  const web = { width: WIDTH, height: HEIGHT, rgb: Buffer.alloc(WIDTH * HEIGHT * 3) };
  pixels.forEach((v, p) => { web.rgb[p * 3] = v >> 16; web.rgb[p * 3 + 1] = (v >> 8) & 255; web.rgb[p * 3 + 2] = v & 255; });
  const c = comparison(native, web);
  fs.writeFileSync(path.join(args.out, `differs-state${diff.state}-frame${diff.first}.png`), encodePng(c.pair));
  const share = c.changed / (WIDTH * HEIGHT);
  const detail = `${c.changed} pixels differ (${(share * 100).toFixed(2)}%), mean channel difference ` +
    `${c.mean.toFixed(3)}, the largest ${c.largest}`;
  const part = FLOAT_LIBRARY_PARTS.get(diff.state);
  if (part) {
    check(share <= FLOAT_CHANGED_SHARE && c.mean <= FLOAT_MEAN,
      `state ${diff.state} (${part}, float library): ${diff.count} frames differ; the first, ${diff.first}, within the tolerance`,
      detail);
  } else {
    console.log(`     state ${diff.state}: frame ${diff.first}: ${detail}`);
  }
}

// Real time after a real click: LOOKS looks at the page, EVERY_MS apart, once the first
// frame is shown. With CROSSING [a, b] the look must see state a and then state b.
async function realTime(firsts, { name, query, looks, everyMs, crossing }) {
  const { page, consoleLines, finish } = await openShow(name.replace(/\W+/g, '-'), query);
  const shown = await page.waitForFunction(() => twkTest.running === true && twkTest.frames > 0, null, { timeout: 30_000 })
    .then(() => true, () => false);
  if (!check(shown, `${name}: the first frame is shown within 30 s of the click`)) {
    checkConsole(name, consoleLines);
    await finish();
    return;
  }
  const samples = [];
  const t0 = Date.now();
  const audioTime = () => page.evaluate(() => {
    const c = window.__twkAudio.contexts.at(-1);
    return c ? { audioMs: c.currentTime * 1000, audioState: c.state, loudness: window.__twkLoudness() }
      : { audioMs: null, audioState: 'none', loudness: null };
  });
  for (let i = 0; i < looks; i++) {
    samples.push({ wall: Date.now() - t0, ...(await hookSnapshot(page)), ...(await audioTime()) });
    await sleep(everyMs);
  }
  checkConsole(name, consoleLines);
  await finish();
  const first = samples[0];
  const last = samples[samples.length - 1];
  const stalled = samples.filter((s, i) => i > 0 && s.frames <= samples[i - 1].frames).length;
  check(stalled === 0, `${name}: the frames advance`,
    `${last.frames - first.frames} frames in ${((last.wall - first.wall) / 1000).toFixed(1)} s`);
  const ratio = (last.showMs - first.showMs) / (last.wall - first.wall);
  check(ratio > 0.8 && ratio < 1.2, `${name}: the show time advances with the wall clock`,
    `${(last.showMs - first.showMs).toFixed(0)} ms of show in ${last.wall - first.wall} ms`);
  const audio = last.audioMs === null ? null : (last.showMs - first.showMs) / (last.audioMs - first.audioMs);
  check(last.audioState === 'running' && audio !== null && audio > 0.9 && audio < 1.1,
    `${name}: the show time follows the audio clock`,
    `audio context ${last.audioState}` + (audio === null ? '' :
      `, ${(last.showMs - first.showMs).toFixed(0)} ms of show in ${(last.audioMs - first.audioMs).toFixed(0)} ms of audio clock`));
  const loudest = Math.max(...samples.map((s) => s.loudness ?? 0));
  const heard = samples.filter((s) => (s.loudness ?? 0) > 0.01).length;
  check(heard >= samples.length / 2, `${name}: the music reaches the speakers`,
    `loudest sample ${loudest.toFixed(3)} of 1; sound in ${heard} of ${samples.length} looks`);
  const backwards = samples.filter((s, i) => i > 0 && before(s, samples[i - 1])).length;
  check(backwards === 0 && before(first, last), `${name}: the music position advances`,
    `${position(first)} to ${position(last)}`);
  const disagree = samples.filter((s) => !statesAt(firsts, s).includes(s.state));
  check(disagree.length === 0, `${name}: the state agrees with the music position`,
    disagree.map((s) => `state ${s.state} at ${position(s)}, native ${statesAt(firsts, s).join(' or ')}`).join('; ') ||
    samples.map((s) => `${s.state}@${position(s)}`).join(' '));
  if (crossing) {
    const from = samples.findIndex((s) => s.state === crossing[0]);
    const to = samples.findIndex((s, i) => i > from && s.state === crossing[1]);
    check(from >= 0 && to > from, `${name}: the show goes on from state ${crossing[0]} to ${crossing[1]}`,
      samples.map((s) => s.state).join(' '));
  }
  check(last.errors?.length === 0, `${name}: twkTest.errors is empty`, JSON.stringify(last.errors)?.slice(0, 300));
}

// The keys in real time: from the tunnel b goes back to the start of the mirrors and r to the
// start of the show, each after a replay of the way there, and space skips from the galaxy
// to the intro at once; after each key the state agrees with the music position, which starts
// near the part's first position and advances.
async function keys(firsts) {
  const name = 'real time, keys';
  const { page, consoleLines, finish } = await openShow('keys', 'test&start=tunnel');
  const until = async (test, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(30)) {
      const s = await hookSnapshot(page);
      if (test(s)) return s;
    }
    return null;
  };
  const near = (s, state) => {
    const f = firsts.find((x) => x.state === state);
    return s && f && s.state === state && s.order === f.order && s.row >= f.row && s.row < f.row + 8;
  };
  const goesOn = async (label) => {
    const looks = [];
    for (let i = 0; i < 5; i++, await sleep(200)) looks.push(await hookSnapshot(page));
    const wrong = looks.filter((s) => !statesAt(firsts, s).includes(s.state));
    check(wrong.length === 0 && looks[4].frames > looks[0].frames && before(looks[0], looks[4]),
      `${name}: after ${label} the show goes on, its state agreeing with the music position`,
      looks.map((s) => `${s.state}@${position(s)}`).join(' '));
  };
  const first = await until((s) => s.frames > 0, 30_000);
  check(near(first, 7), `${name}: start=tunnel shows the tunnel from its start`, first ? `${first.state}@${position(first)}` : 'no frame');
  await goesOn('the start');
  for (const [key, label, from, to] of [['b', 'b', 7, 6], ['r', 'r', 6, -1], [' ', 'space', -1, 0]]) {
    const pressed = Date.now();
    await page.keyboard.press(key);
    const s = await until((x) => x.state !== from, 20_000);
    check(near(s, to), `${name}: ${label} goes from state ${from} to the start of state ${to}`,
      s ? `${s.state}@${position(s)} after ${Date.now() - pressed} ms` : 'no change in 20 s');
    await goesOn(label);
  }
  const end = await hookSnapshot(page);
  checkConsole(name, consoleLines);
  await finish();
  check(end.errors?.length === 0, `${name}: twkTest.errors is empty`, JSON.stringify(end.errors)?.slice(0, 300));
}

// The 320 x 240 picture inside a screenshot of the canvas element: the largest centred 4:3
// area (the page may letterbox), read at the centre of each picture pixel, which gives the
// picture's own pixel for nearest and integer scaling and nearly so for a smooth one.
function pictureOf(shot) {
  const scale = Math.min(shot.width / WIDTH, shot.height / HEIGHT);
  const x0 = (shot.width - WIDTH * scale) / 2;
  const y0 = (shot.height - HEIGHT * scale) / 2;
  const rgb = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) {
    const sy = Math.min(shot.height - 1, Math.floor(y0 + (y + 0.5) * scale));
    for (let x = 0; x < WIDTH; x++) {
      const sx = Math.min(shot.width - 1, Math.floor(x0 + (x + 0.5) * scale));
      shot.rgb.copy(rgb, (y * WIDTH + x) * 3, (sy * shot.width + sx) * 3, (sy * shot.width + sx) * 3 + 3);
    }
  }
  return { width: WIDTH, height: HEIGHT, rgb, scale };
}

// Native, page and their difference (four times as bright) side by side.
function comparison(native, web) {
  let sum = 0;
  let loud = 0;
  let changed = 0;
  let largest = 0;
  const diff = Buffer.alloc(native.rgb.length);
  for (let p = 0; p < WIDTH * HEIGHT; p++) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(native.rgb[p * 3 + c] - web.rgb[p * 3 + c]);
      sum += d;
      worst = Math.max(worst, d);
      diff[p * 3 + c] = Math.min(255, d * 4);
    }
    if (worst > LOUD) loud++;
    if (worst > 0) changed++;
    largest = Math.max(largest, worst);
  }
  const side = Buffer.alloc(WIDTH * 3 * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) {
    [native.rgb, web.rgb, diff].forEach((src, i) =>
      src.copy(side, (y * WIDTH * 3 + i * WIDTH) * 3, y * WIDTH * 3, (y + 1) * WIDTH * 3));
  }
  return { mean: sum / (WIDTH * HEIGHT * 3), loudShare: loud / (WIDTH * HEIGHT), changed, largest,
    pair: { width: WIDTH * 3, height: HEIGHT, rgb: side } };
}

async function screenshot(shot, whole) {
  const [name, start, seconds, option] = shot.split(' ');
  const label = `screenshot ${name} (${start === '-' ? '' : `start ${start}, `}${seconds} s${option ? `, ${option}` : ''})`;
  const query = `test&fps=${FPS}&seconds=${seconds}${start === '-' ? '' : `&start=${start}`}${option ? `&${option}` : ''}`;
  const { page, consoleLines, finish } = await openShow(`shot-${name}`, query, { filter: 'integer' });
  await waitForEnd(page, 120_000);
  const end = await hookSnapshot(page);
  const hashes = await page.evaluate(() => twkTest.hashes);
  const png = await page.locator('#screen').screenshot();
  const pixels = await page.evaluate(() => (typeof twkTest.canvasPixels === 'function' ? twkTest.canvasPixels() : null));
  checkConsole(label, consoleLines);
  await finish();

  const dir = await nativeFile(name);
  const nativeHashes = readLines(path.join(dir, `../${name}.hashes`));
  const frames = fs.readdirSync(dir).filter((f) => /^frame_\d+\.png$/.test(f)).sort();
  const nativePng = fs.readFileSync(path.join(dir, frames[frames.length - 1]));
  check(end.ended === true && end.frames === nativeHashes.length && end.errors?.length === 0,
    `${label}: plays native's ${nativeHashes.length} frames without errors`,
    `ended ${end.ended}, ${end.frames} frames, errors ${JSON.stringify(end.errors)?.slice(0, 200)}`);
  const state = start === '-' ? -1 : Number(start);
  const float = FLOAT_LIBRARY_PARTS.has(state);
  // A started run shows, frame by frame, what the page's whole run showed from there.
  if (whole?.hashes) {
    const base = state === -1 ? 0 : whole.firsts.find((f) => f.state === state)?.frame;
    const hashOf = (line) => line?.split(' ')[1];
    const other = (hashes ?? []).findIndex((line, i) => hashOf(line) !== hashOf(whole.hashes[base + i]));
    check(base !== undefined && hashes?.length > 0 && other === -1,
      `${label}: its frames equal the page's whole run from frame ${base}`,
      other === -1 ? `${hashes?.length ?? 0} frames` : `from frame ${other} on they differ`);
  }
  const diffs = hashDifferences(hashes ?? [], nativeHashes, () => state);
  check(diffs.length === 0 || float, `${label}: frame hashes equal native --hashes${float ? ' (float library: may differ)' : ''}`,
    diffs.map((d) => `${d.count} frames differ from frame ${d.first}`).join('; '));

  fs.writeFileSync(path.join(args.out, `${name}-native.png`), nativePng);
  fs.writeFileSync(path.join(args.out, `${name}-web.png`), png);
  const native = decodePng(nativePng);
  const shotImage = decodePng(png);
  const web = pictureOf(shotImage);
  const c = comparison(native, web);
  fs.writeFileSync(path.join(args.out, `${name}-pair.png`), encodePng(c.pair));
  check(c.mean <= MEAN_TOLERANCE && c.loudShare <= LOUD_SHARE_TOLERANCE,
    `${label}: the canvas looks like native's frame ${frames.length - 1}`,
    `canvas ${shotImage.width}x${shotImage.height} (x${web.scale.toFixed(2)}), mean channel difference ` +
    `${c.mean.toFixed(2)}, ${(c.loudShare * 100).toFixed(2)}% of pixels more than ${LOUD} apart`);
  if (pixels) {
    let same = pixels.length === WIDTH * HEIGHT;
    for (let p = 0; same && p < pixels.length; p++) {
      const v = (native.rgb[p * 3] << 16) | (native.rgb[p * 3 + 1] << 8) | native.rgb[p * 3 + 2];
      same = pixels[p] === v;
    }
    if (!float || same) check(same, `${label}: twkTest.canvasPixels() equals native's frame exactly`);
  }
}

// The browser's frame cost per part beside native --benchmark's (reported, not asserted).
async function costTable(costs) {
  const file = path.join(args.native, 'bench.json');
  await promisify(execFile)(path.join(args.build, 'tarnwick'),
    ['--quiet', '--data', path.join(args.build, 'data.dat'), '--benchmark', '--fps', '60', '--json', file])
    .catch((e) => { if (e.code !== 1) throw e; });  // 1: the show has ended
  const bench = JSON.parse(fs.readFileSync(file, 'utf8'));
  const rows = [['state', 'part', 'native frames', 'mean ms', 'worst ms', 'browser frames', 'mean ms', 'worst ms', 'browser/native']];
  for (const s of bench.states) {
    const state = s.state === 'end' ? 14 : Number(s.state);
    if (s.state === '14') continue;  // the one frame between the last part and the end part
    const b = costs?.[state] ?? costs?.[String(state)];
    rows.push([String(state), s.part, String(s.frames), s.mean_ms.toFixed(3), s.worst_ms.toFixed(3),
      b ? String(b.frames) : '-', b ? b.meanMs.toFixed(3) : '-', b ? b.worstMs.toFixed(3) : '-',
      b ? (b.meanMs / s.mean_ms).toFixed(1) : '-']);
  }
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  console.log(`frame cost per part: native --benchmark --fps ${bench.fps}, browser on the ${FPS} fps virtual clock`);
  for (const r of rows) console.log(`  ${r.map((cell, i) => (i === 1 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  ')}`);
  check(costs && Object.keys(costs).length > 0, 'frame cost: twkTest.costs has the parts');
}

const t0 = Date.now();
const timed = async (what, f) => {
  const s = Date.now();
  try {
    return await f();
  } catch (e) {
    check(false, what, e.message.split('\n')[0]);
    return undefined;
  } finally {
    console.log(`     (${what}: ${((Date.now() - s) / 1000).toFixed(1)} s)`);
  }
};
const whole = await timed('whole show', () => wholeShow());
if (whole?.diffs.length) {
  await timed('the differing frames', async () => {
    for (const d of whole.diffs.filter((x) => typeof x.state === 'number')) await differenceAt(d, whole.firsts);
  });
}
const nativeFirsts = async () => firstFrames(readStats(await nativeFile('show.stats')));
await timed('real time', async () => realTime(await nativeFirsts(),
  { name: 'real time', query: 'test', looks: 11, everyMs: 400 }));
// Started at a music position half a second before the seqzoomer (state 3, from 8:4): the
// page first plays the way there unseen, as a screen does, then goes on in real time from
// the position it reached, through the change of state.
await timed('real time from 8:0', async () => realTime(await nativeFirsts(),
  { name: 'real time from 8:0', query: 'test&start=8:0', looks: 20, everyMs: 100, crossing: [2, 3] }));
await timed('keys', async () => keys(await nativeFirsts()));
for (const shot of args.shots.split(';').filter(Boolean)) await timed(`screenshot ${shot.split(' ')[0]}`, () => screenshot(shot, whole));
await timed('frame cost', () => costTable(whole?.costs));
await browser.close().catch(() => {});
console.log(`web test took ${((Date.now() - t0) / 1000).toFixed(0)} s`);
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
