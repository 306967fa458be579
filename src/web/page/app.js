// corvchat's page: the board of every node, a node's 80x25 screen, keys
// from a phone's keyboard or a real one. The gateway's messages are JSON
// (text) and the console's door frames (binary). CP437 comes first, from
// the binary (the same table the sysop's terminal draws with).
'use strict';

const $ = (id) => document.getElementById(id);
const COLS = 80, ROWS = 25;
const SENTINEL = '\u00a0';
// The heartbeat's period, the one figure its checks derive from; a test
// sets window.corvchatBeatMs before the page runs, to see it in seconds.
const BEAT_MS = window.corvchatBeatMs > 0 ? Number(window.corvchatBeatMs) : 10000;

const unicodeToCp437 = new Map();
for (let b = 0; b < 256; ++b) if (b >= 32 || b === 0) unicodeToCp437.set(CP437[b], b);
for (let b = 32; b < 127; ++b) unicodeToCp437.set(String.fromCharCode(b), b);

const app = {
  ws: null, open: false, loggedIn: false, denied: false,
  token: null, pairSecret: null,
  // A page alert's link: its one-time code until the login, then the
  // session it was exchanged for (this tab only, never in the address).
  link: null, session: null,
  attempt: 0, retryTimer: null, connectTimer: null, beatTimer: null, lastHeard: 0,
  attachedNode: 0, wantNode: 0,
  board: [], boardAt: 0, unread: 0,
  cells: [], view: null, cursor: { col: 0, row: 0, shown: true },
  audio: null, tones: 0, blinkTimer: null, titleBase: 'corvchat',
};
window.corvchat = app;

// ---- the device's secret --------------------------------------------------

function takeFragment() {
  const m = /^#pair=([0-9a-f]{64})$/.exec(location.hash);
  const code = /^#node=([1-9][0-9]{0,4})&code=([0-9a-f]{64})$/.exec(location.hash);
  if (location.hash) history.replaceState(null, '', location.pathname);
  if (m) app.pairSecret = m[1];
  if (code) app.link = { node: Number(code[1]), code: code[2] };
}

function storedSession() {
  try { return JSON.parse(sessionStorage.getItem('corvchat-link')); } catch (e) { return null; }
}

function keepSession(session) {
  app.session = session;
  try {
    if (session) sessionStorage.setItem('corvchat-link', JSON.stringify(session));
    else sessionStorage.removeItem('corvchat-link');
  } catch (e) { /* the tab's memory keeps it */ }
}

// The first message of a socket: the secret this browser has.
function loginMessage() {
  if (app.token) return 'device ' + app.token;
  if (app.pairSecret) return 'pair ' + app.pairSecret;
  if (app.link) return 'code ' + app.link.node + ' ' + app.link.code;
  return 'session ' + app.session.token;
}

function storedToken() {
  try { return localStorage.getItem('corvchat-device'); } catch (e) { return null; }
}

function keepToken(token, remember) {
  app.token = token;
  try {
    if (remember) localStorage.setItem('corvchat-device', token);
    else localStorage.removeItem('corvchat-device');
  } catch (e) { /* private mode: the tab keeps it */ }
}

// ---- connection -------------------------------------------------------------

function setConn(text, up) {
  $('conn').textContent = text;
  $('conn').className = up ? 'up' : 'down';
}

function connect() {
  clearTimeout(app.retryTimer);
  app.retryTimer = null;
  if (app.ws || app.denied) return;
  if (!app.token && !app.pairSecret && !app.link && !app.session) return showLogin();
  const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
  ws.binaryType = 'arraybuffer';
  app.ws = ws;
  setConn('connecting', false);
  app.connectTimer = setTimeout(() => { if (!app.open) drop(ws); }, 10000);
  ws.onopen = () => {
    clearTimeout(app.connectTimer);
    app.open = true;
    app.lastHeard = Date.now();
    ws.send(loginMessage());
  };
  ws.onmessage = (ev) => {
    app.lastHeard = Date.now();
    if (typeof ev.data === 'string') takeJson(JSON.parse(ev.data));
    else takeFrames(new Uint8Array(ev.data));
  };
  ws.onerror = () => drop(ws);
  ws.onclose = () => drop(ws);
}

// Every way a socket ends comes here once; a retry follows unless refused.
function drop(ws) {
  if (app.ws !== ws) return;
  app.ws = null;
  app.open = false;
  app.loggedIn = false;
  clearTimeout(app.connectTimer);
  try { ws.close(); } catch (e) { /* already */ }
  if (app.denied) return;
  setConn('reconnecting', false);
  const base = Math.min(30000, 1000 * Math.pow(2, app.attempt++));
  const delay = Math.max(1000, base / 2 + Math.random() * base / 2);
  app.retryTimer = setTimeout(connect, delay);
}

function reconnectNow() {
  if (app.denied) return;
  if (app.ws && app.open && Date.now() - app.lastHeard > 2 * BEAT_MS) { app.ws.close(); drop(app.ws); }
  if (!app.ws) { app.attempt = 0; connect(); }
}

function send(data) { if (app.ws && app.loggedIn) app.ws.send(data); }

// The heartbeat: iOS kills a socket in the background without a close.
function heartbeat() {
  if (!app.ws || !app.open) return;
  if (Date.now() - app.lastHeard > 2.5 * BEAT_MS) { app.ws.close(); drop(app.ws); return; }
  if (app.loggedIn) app.ws.send('ping');
}

function takeJson(m) {
  switch (m.t) {
  case 'paired':
    keepToken(m.token, $('remember').checked);
    app.pairSecret = null;
    // falls through
  case 'session':
    // The code is spent: reconnects use the session, for this node alone.
    app.link = null;
    keepSession({ node: m.node, token: m.token });
    m.device = 'node ' + m.node;
    app.wantNode = m.node;
    // falls through
  case 'welcome':
    app.loggedIn = true;
    app.attempt = 0;
    setConn('connected', true);
    $('who').textContent = m.device;
    if (app.wantNode) send('attach ' + app.wantNode);
    else showBoard();
    break;
  case 'denied':
    // Only a secret the gateway does not know is forgotten; a limit or a
    // fault of the gateway's is waited out with the usual backoff.
    if (!/^not a device/.test(m.why) && app.token) { setConn('refused: ' + m.why, false); break; }
    app.denied = true;
    if (app.token) keepToken(null, false);
    app.token = null;
    app.pairSecret = null;
    app.link = null;
    keepSession(null);
    setConn('refused', false);
    showLogin(m.why);
    break;
  case 'board': app.board = m.nodes; app.unread = m.unread || 0; app.boardAt = Date.now(); drawBoard(); break;
  case 'ring': ring(m.node); break;
  case 'attached': app.attachedNode = m.node; app.wantNode = m.node; showNode(); break;
  case 'detached':
    app.attachedNode = 0;
    app.wantNode = 0;
    showBoard(m.why);
    break;
  case 'pong': break;
  }
}

// ---- the board ---------------------------------------------------------------

function showLogin(why) {
  $('login').hidden = false;
  $('board').hidden = true;
  $('node').hidden = true;
  if (why) $('loginmsg').textContent = 'Refused: ' + why + '. Pair this browser again with a new link.';
  $('pairbox').hidden = !app.pairSecret || app.denied;
}

function showBoard(note) {
  $('login').hidden = true;
  $('node').hidden = true;
  $('board').hidden = false;
  $('keys').blur();
  document.title = app.titleBase;
  if (note) $('empty').dataset.note = note;
  drawBoard();
}

function two(n) { return (n < 10 ? '0' : '') + n; }

function drawBoard() {
  const rows = $('rows');
  rows.textContent = '';
  const gone = (Date.now() - app.boardAt) / 1000;
  for (const n of app.board) {
    const tr = document.createElement('tr');
    tr.className = 'node' + (n.paging ? ' paging' : '');
    tr.dataset.node = n.node;
    let doing = n.note || n.activity || '';
    if (n.paging && n.left !== undefined) doing += ' ' + Math.max(0, Math.round(n.left - gone)) + 's';
    const since = n.since ? new Date(n.since * 1000) : null;
    const cells = [String(n.node), n.caller || '', doing,
      since ? two(since.getHours()) + ':' + two(since.getMinutes()) + ':' + two(since.getSeconds()) : '',
      n.reason || ''];
    for (const text of cells) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
    }
    rows.appendChild(tr);
  }
  $('unread').textContent = app.unread ? app.unread + (app.unread === 1 ? ' unread note' : ' unread notes') +
    ' (read them in corvchat --monitor)' : '';
  $('empty').hidden = app.board.length > 0;
  $('empty').textContent = ($('empty').dataset.note ? $('empty').dataset.note + '. ' : '') +
    (app.board.length ? '' : 'No door is running.');
}

// A tap on a row opens that node, and focuses the keys inside the tap: iOS
// opens its keyboard for no focus() outside one.
function boardTap(ev) {
  unlockAudio();
  const tr = ev.target.closest('tr.node');
  if (!tr) return;
  $('keys').focus();
  app.wantNode = Number(tr.dataset.node);
  send('attach ' + app.wantNode);
}

// ---- ringing -----------------------------------------------------------------

function unlockAudio() {
  try {
    if (!app.audio) app.audio = new (window.AudioContext || window.webkitAudioContext)();
    if (app.audio.state === 'suspended') app.audio.resume();
  } catch (e) { /* no audio */ }
  if (window.Notification && Notification.permission === 'default') Notification.requestPermission();
  $('unlock').hidden = true;
}

function tone(hz, ms) {
  if (!app.audio) return;
  const osc = app.audio.createOscillator();
  const gain = app.audio.createGain();
  osc.frequency.value = hz;
  gain.gain.value = 0.2;
  osc.connect(gain).connect(app.audio.destination);
  osc.start();
  osc.stop(app.audio.currentTime + ms / 1000);
  ++app.tones;
}

function ring(node) {
  tone(880, 300);
  if (navigator.vibrate) navigator.vibrate([200, 100, 200]);
  const row = app.board.find((n) => n.node === node);
  const text = 'Node ' + node + ' pages' + (row && row.reason ? ': ' + row.reason : '');
  clearInterval(app.blinkTimer);
  let on = false, times = 0;
  app.blinkTimer = setInterval(() => {
    on = !on;
    document.title = on ? '\u2757 ' + text : app.titleBase;
    if (++times >= 20 || document.hasFocus()) { clearInterval(app.blinkTimer); document.title = app.titleBase; }
  }, 700);
  if (window.Notification && Notification.permission === 'granted' && document.hidden) {
    try { new Notification('corvchat', { body: text, tag: 'corvchat-page' }); } catch (e) { /* none */ }
  }
}

// ---- a node's screen ---------------------------------------------------------

function makeScreen() {
  const screen = $('screen');
  for (let r = 0; r < ROWS; ++r) {
    const row = document.createElement('div');
    const line = [];
    for (let c = 0; c < COLS; ++c) {
      const span = document.createElement('span');
      span.textContent = ' ';
      span.className = 'f7 b0';
      row.appendChild(span);
      line.push({ span, ch: 32, attr: 7 });
    }
    screen.appendChild(row);
    app.cells.push(line);
  }
  fitScreen();
}

// 80 columns across the window's width, whatever the phone.
function fitScreen() {
  const width = document.documentElement.clientWidth;
  $('screen').style.fontSize = (width / (COLS * 0.6)) + 'px';
}

function setCell(row, col, ch, attr) {
  const cell = app.cells[row][col];
  if (cell.ch === ch && cell.attr === attr) return;
  cell.ch = ch;
  cell.attr = attr;
  cell.span.textContent = ch === 0 || ch === 32 || ch === 255 ? '\u00a0' : CP437[ch];
  cell.span.className = 'f' + (attr & 15) + ' b' + ((attr >> 4) & 7) + (attr & 128 ? ' blink' : '');
}

function setCursor(col, row, shown) {
  const old = app.cells[app.cursor.row][app.cursor.col];
  old.span.classList.remove('cur');
  app.cursor = { col, row, shown };
  if (shown && row < ROWS && col < COLS) app.cells[row][col].span.classList.add('cur');
}

// The console protocol's door frames: kind, length (2 bytes), payload.
function takeFrames(b) {
  for (let at = 0; at + 3 <= b.length;) {
    const kind = b[at], len = b[at + 1] | (b[at + 2] << 8), p = at + 3;
    at = p + len;
    if (at > b.length) return;
    if (kind === 2 && len === COLS * ROWS * 2 + 3) {
      for (let r = 0; r < ROWS; ++r)
        for (let c = 0; c < COLS; ++c) setCell(r, c, b[p + (r * COLS + c) * 2], b[p + (r * COLS + c) * 2 + 1]);
      const q = p + COLS * ROWS * 2;
      setCursor(b[q], b[q + 1], b[q + 2] !== 0);
    } else if (kind === 3 && len >= 5) {
      const row = b[p], first = b[p + 1], count = b[p + 2];
      for (let i = 0; i < count && first + i < COLS && row < ROWS; ++i)
        setCell(row, first + i, b[p + 3 + i * 2], b[p + 4 + i * 2]);
    } else if (kind === 4 && len === 3) {
      setCursor(b[p], b[p + 1], b[p + 2] !== 0);
    } else if (kind === 5 && len === 4) {
      const hz = b[p] | (b[p + 1] << 8);
      tone(hz || 880, 150);
    }
  }
}

// Every cell's character and attribute as hex, row by row, and the cells
// as text: what the tests compare with the door's own view.
app.cellsHex = () => app.cells.map((line) => line.map((c) =>
  (c.ch < 16 ? '0' : '') + c.ch.toString(16) + (c.attr < 16 ? '0' : '') + c.attr.toString(16)).join('')).join('');
app.screenText = () => app.cells.map((line) => line.map((c) => CP437[c.ch]).join('')).join('\n');

function showNode() {
  $('login').hidden = true;
  $('board').hidden = true;
  $('node').hidden = false;
  fitScreen();
  placeKeybar();
}

// ---- keys ----------------------------------------------------------------------

const EXT = { up: 0x48, down: 0x50, left: 0x4b, right: 0x4d, home: 0x47, end: 0x4f, pgup: 0x49, pgdn: 0x51,
  ins: 0x52, del: 0x53 };

function sendKeys(bytes) {
  if (!app.attachedNode || !bytes.length) return;
  for (let i = 0; i < bytes.length; i += 128) send(new Uint8Array(bytes.slice(i, i + 128)));
}

function textBytes(text) {
  const out = [];
  for (const ch of text.replace(/\r\n|\n/g, '\r')) {
    const b = unicodeToCp437.get(ch);
    out.push(b === undefined ? 0x3f : b);
  }
  return out;
}

function resetKeys() {
  const k = $('keys');
  k.value = SENTINEL;
  k.setSelectionRange(1, 1);
}

function keyBar(name) {
  switch (name) {
  case 'enter': sendKeys([13]); break;
  case 'bs': sendKeys([8]); break;
  case 'esc': sendKeys([27]); break;
  case 'ctrlk': sendKeys([11]); break;
  case 'detach': send('detach'); break;
  case 'kbd': $('keys').focus(); break;
  default: if (EXT[name]) sendKeys([0, EXT[name]]);
  }
}

const HARD = { Enter: [13], Backspace: [8], Escape: [27], Tab: [9], ArrowUp: [0, 0x48], ArrowDown: [0, 0x50],
  ArrowLeft: [0, 0x4b], ArrowRight: [0, 0x4d], Home: [0, 0x47], End: [0, 0x4f], PageUp: [0, 0x49],
  PageDown: [0, 0x51], Insert: [0, 0x52], Delete: [0, 0x53] };

// A real keyboard sends keydown; a soft one mostly keyCode 229, which is
// left to beforeinput.
function keyDown(ev) {
  if (!app.attachedNode || ev.isComposing || ev.keyCode === 229) return;
  if (ev.target === $('line')) return;
  let bytes = null;
  if (ev.ctrlKey && !ev.altKey && ev.key === ']') { ev.preventDefault(); send('detach'); return; }
  if (ev.ctrlKey && !ev.altKey && /^[a-zA-Z]$/.test(ev.key)) bytes = [ev.key.toLowerCase().charCodeAt(0) - 96];
  else if (HARD[ev.key]) bytes = HARD[ev.key];
  else if (/^F([1-9]|10)$/.test(ev.key)) bytes = [0, 0x3a + Number(ev.key.slice(1))];
  else if (ev.target !== $('keys') && ev.key.length === 1 && !ev.ctrlKey && !ev.metaKey) bytes = textBytes(ev.key);
  if (!bytes) return;
  ev.preventDefault();
  sendKeys(bytes);
}

function beforeInput(ev) {
  switch (ev.inputType) {
  case 'insertText':
    ev.preventDefault();
    if (ev.data) sendKeys(textBytes(ev.data));
    break;
  case 'insertLineBreak':
  case 'insertParagraph':
    ev.preventDefault();
    sendKeys([13]);
    break;
  case 'deleteContentBackward':
    ev.preventDefault();
    sendKeys([8]);
    break;
  case 'insertCompositionText':
    return; // sent whole at compositionend
  default:
    ev.preventDefault();
  }
  resetKeys();
}

function compositionEnd(ev) {
  if (ev.data) sendKeys(textBytes(ev.data));
  resetKeys();
}

// The key bar stays above the keyboard, which the visual viewport leaves out.
function placeKeybar() {
  const vv = window.visualViewport;
  const bar = $('keybar');
  if (!vv) return;
  const covered = window.innerHeight - (vv.height + vv.offsetTop);
  bar.style.bottom = Math.max(0, covered) + 'px';
}

// ---- start -------------------------------------------------------------------

function start() {
  makeScreen();
  resetKeys();
  takeFragment();
  app.token = storedToken();
  if (app.pairSecret) { app.token = null; showLogin(); }
  // A device this browser knows needs no code; the link still names the node.
  if (app.link && app.token) { app.wantNode = app.link.node; app.link = null; }
  if (!app.link && !app.token && !app.pairSecret) app.session = storedSession();
  if (app.session) app.wantNode = app.session.node;
  $('pair').addEventListener('click', () => { unlockAudio(); app.denied = false; connect(); });
  $('unlock').addEventListener('click', unlockAudio);
  $('rows').addEventListener('click', boardTap);
  document.addEventListener('pointerdown', unlockAudio, { once: true });
  for (const b of document.querySelectorAll('#keybar button')) {
    // pointerdown keeps the focus (and the keyboard) on the keys.
    b.addEventListener('pointerdown', (ev) => ev.preventDefault());
    b.addEventListener('click', () => keyBar(b.dataset.key));
  }
  $('compose').addEventListener('submit', (ev) => {
    ev.preventDefault();
    sendKeys(textBytes($('line').value).concat([13]));
    $('line').value = '';
  });
  const keys = $('keys');
  keys.addEventListener('beforeinput', beforeInput);
  keys.addEventListener('compositionend', compositionEnd);
  document.addEventListener('keydown', keyDown);
  $('screen').addEventListener('click', () => keys.focus());
  window.addEventListener('resize', fitScreen);
  if (window.visualViewport) {
    visualViewport.addEventListener('resize', placeKeybar);
    visualViewport.addEventListener('scroll', placeKeybar);
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) return;
    if (app.audio && app.audio.state === 'suspended') app.audio.resume();
    reconnectNow();
  });
  window.addEventListener('pageshow', reconnectNow);
  window.addEventListener('online', reconnectNow);
  app.beatTimer = setInterval(heartbeat, BEAT_MS);
  setInterval(() => { if (!$('board').hidden && app.board.some((n) => n.paging)) drawBoard(); }, 1000);
  if (!app.pairSecret) connect();
}

start();
