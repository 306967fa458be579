// A headless Chromium driven over the DevTools protocol on a pipe (fds 3
// and 4 of the browser), for the web gateway's whole-program test. It reads
// one command a line on stdin and answers each with one line on stdout:
// "ok [value]" or "fail why". No npm package: Node's own child_process.
//   open URL          navigate, wait for the load
//   wait MS EXPR      until EXPR (in the page) is truthy, at most MS
//   tap EXPR          a trusted mouse tap at the middle of the element EXPR
//   insert TEXT       Input.insertText, as a soft keyboard types (no keydown)
//   compose TEXT      an IME composition of TEXT, then committed
//   key NAME          a hardware key (Escape, Enter, Backspace)
//   eval EXPR         the value, as JSON
//   tones             how many tones the page started (OscillatorNode.start)
//   marks LABEL       when the page called corvMark('LABEL') (a tone: 'tone'), as
//                     performance.timeOrigin + now, ms since 1970: a JSON list
//   before SOURCE     SOURCE run in every page from now on, before its own scripts
//   quit              ends the browser, then the driver (no answer)
'use strict';
const { spawn } = require('child_process');
const readline = require('readline');

const [chromium, profile] = process.argv.slice(2);
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile, '--remote-debugging-pipe',
  '--window-size=412,915', 'about:blank'];
if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];

let nextId = 1, session = null;
const marks = new Map(); // label: the page's times
const pending = new Map();
const waiters = [];
let inbox = Buffer.alloc(0);
fromBrowser.on('data', (chunk) => {
  inbox = Buffer.concat([inbox, chunk]);
  for (let end; (end = inbox.indexOf(0)) >= 0;) {
    const msg = JSON.parse(inbox.subarray(0, end).toString());
    inbox = inbox.subarray(end + 1);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.error) reject(new Error(msg.error.message)); else resolve(msg.result);
    } else if (msg.method === 'Runtime.bindingCalled' && msg.params.name === 'corvMark') {
      const [label, at] = msg.params.payload.split(' ');
      if (!marks.has(label)) marks.set(label, []);
      marks.get(label).push(Number(at));
    } else if (msg.method) {
      for (const w of waiters.slice()) if (w.method === msg.method) { waiters.splice(waiters.indexOf(w), 1); w.resolve(); }
    }
  }
});

function call(method, params = {}, inSession = true) {
  const id = nextId++;
  const msg = { id, method, params };
  if (inSession && session) msg.sessionId = session;
  toBrowser.write(JSON.stringify(msg) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

function event(method) { return new Promise((resolve) => waiters.push({ method, resolve })); }

async function evaluate(expr) {
  const r = await call('Runtime.evaluate', { expression: expr, returnByValue: true, userGesture: false });
  if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception ? r.exceptionDetails.exception.description : 'exception');
  return r.result.value;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function setUp() {
  const { targetInfos } = await call('Target.getTargets', {}, false);
  const page = targetInfos.find((t) => t.type === 'page');
  const target = page ? page.targetId : (await call('Target.createTarget', { url: 'about:blank' }, false)).targetId;
  session = (await call('Target.attachToTarget', { targetId: target, flatten: true }, false)).sessionId;
  await call('Page.enable');
  await call('Runtime.enable');
  await call('Runtime.addBinding', { name: 'corvMark' });
  // Every tone the page starts is counted, with the page's time of it.
  await call('Page.addScriptToEvaluateOnNewDocument', { source:
    'const corvStart = OscillatorNode.prototype.start;' +
    'OscillatorNode.prototype.start = function (...a) {' +
    '  window.corvTones = (window.corvTones || 0) + 1;' +
    '  corvMark("tone " + (performance.timeOrigin + performance.now())); return corvStart.apply(this, a); };' });
}

const KEYS = { Escape: 27, Enter: 13, Backspace: 8 };

async function run(line) {
  const space = line.indexOf(' ');
  const word = space < 0 ? line : line.slice(0, space);
  const rest = space < 0 ? '' : line.slice(space + 1);
  switch (word) {
  case 'open': {
    const loaded = event('Page.loadEventFired');
    await call('Page.navigate', { url: rest });
    await loaded;
    return 'ok';
  }
  case 'wait': {
    const ms = Number(rest.slice(0, rest.indexOf(' ')));
    const expr = rest.slice(rest.indexOf(' ') + 1);
    const until = Date.now() + ms;
    let last;
    for (;;) {
      try { last = await evaluate(expr); } catch (e) { last = String(e); }
      if (last === true) return 'ok';
      if (Date.now() > until) return 'fail ' + JSON.stringify(last);
      await sleep(25);
    }
  }
  case 'tap': {
    const box = await evaluate('(() => { const r = (' + rest + ').getBoundingClientRect();' +
      'return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()');
    for (const type of ['mousePressed', 'mouseReleased'])
      await call('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    return 'ok';
  }
  case 'insert': await call('Input.insertText', { text: rest }); return 'ok';
  case 'compose':
    await call('Input.imeSetComposition', { text: rest, selectionStart: rest.length, selectionEnd: rest.length });
    await call('Input.insertText', { text: rest });
    return 'ok';
  case 'key':
    for (const type of ['rawKeyDown', 'keyUp'])
      await call('Input.dispatchKeyEvent', { type, key: rest, code: rest, windowsVirtualKeyCode: KEYS[rest] });
    return 'ok';
  case 'eval': return 'ok ' + JSON.stringify(await evaluate(rest));
  case 'tones': return 'ok ' + (marks.get('tone') || []).length;
  case 'marks': return 'ok ' + JSON.stringify(marks.get(rest) || []);
  case 'before': await call('Page.addScriptToEvaluateOnNewDocument', { source: rest }); return 'ok';
  case 'quit': quit(); return null;
  }
  return 'fail unknown command ' + word;
}

async function main() {
  await setUp();
  process.stdout.write('ready\n');
  const lines = readline.createInterface({ input: process.stdin });
  const queue = [];
  let busy = false;
  lines.on('line', async (line) => {
    queue.push(line);
    if (busy) return;
    busy = true;
    while (queue.length) {
      const l = queue.shift();
      let answer;
      try { answer = await run(l); } catch (e) { answer = 'fail ' + e.message; }
      if (answer !== null) process.stdout.write(answer.replace(/\n/g, ' ') + '\n');
    }
    busy = false;
  });
  lines.on('close', quit);
}

// The driver ends once the browser has: its profile folder is then free to remove.
let quitting = false;
function quit() {
  quitting = true;
  browser.kill();
}

browser.on('exit', (code) => {
  if (quitting) process.exit(0);
  process.stdout.write('fail the browser ended (' + code + ')\n');
  process.exit(1);
});
main().catch((e) => { process.stdout.write('fail ' + e.message + '\n'); browser.kill(); process.exit(1); });
