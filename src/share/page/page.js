// The live view's page: opens the WebSocket of the page's own origin, gives the token from
// the link's fragment, draws each picture it gets on the canvas with the desk's palette and
// acknowledges it, shows what the desk shows (the stale banner, the replay mark, the frame
// rate) in the desk's language, and on a control link sends the instrument's keys.
import {decodePicture, WIDTH, HEIGHT} from './picture_decoder.js';

const RETRY_MS = 2000;

const canvas = document.getElementById('picture');
const context = canvas.getContext('2d', {alpha: false});
const image = context.createImageData(WIDTH, HEIGHT);
const picture = new Uint8Array(WIDTH * HEIGHT);
let palette = [];
let texts = {};
let state = null;
let socket = null;
let control = false;
let finished = false;  // refused: trying again would not help
let scale = 'fit';

// ---- texts --------------------------------------------------------------------------------

// A text in the desk's language, as the desk handed it over; English otherwise.
function t(english) {
  return texts[english] || english;
}

function fill(text, ...values) {
  return values.reduce((result, value, i) => result.replace('%' + (i + 1), value), text);
}

function applyTexts(language, table) {
  if (table) texts = table;
  document.documentElement.lang = language === 'ru' ? 'ru' : 'en';
  document.title = t('QX4470 live view');
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  for (const button of document.querySelectorAll('button[data-pc]'))
    button.title = fill(t('Keyboard: %1'), button.dataset.pc);
  showState();
}

// ---- what the page shows ------------------------------------------------------------------

function setConnection(kind, english) {
  const element = document.getElementById('connection');
  element.className = kind;
  element.dataset.text = english;
  element.textContent = t(english);
}

function showNotice(english) {
  const notice = document.getElementById('notice');
  notice.dataset.text = english;
  notice.textContent = t(english);
  notice.hidden = false;
}

function showState() {
  if (!state) return;
  const banner = document.getElementById('banner');
  banner.hidden = !state.stale;
  if (state.stale)
    banner.textContent = state.staleSince ? fill(t('No live picture since %1'), state.staleSince) : t('No live picture');
  const replay = document.getElementById('replay');
  replay.hidden = !state.replay;
  if (state.replay) {
    const split = state.replay.lastIndexOf(', ');
    replay.textContent = fill(t('Replay: %1, %2'), state.replay.slice(0, split), state.replay.slice(split + 2));
  }
  document.getElementById('fps').textContent = fill(t('%1 frames/s'), state.fps.toFixed(1));
  // The operator holds the desk's own picture: the witness is told this page's differs.
  const held = document.getElementById('held');
  const heldChanged = held.hidden === Boolean(state.held);
  held.hidden = !state.held;
  if (state.held) held.textContent = t('The desk\'s own picture is held ("Dinamic View" is off); this page stays live');
  // The note moves the picture down: "Fit" measures again.
  if (heldChanged && scale === 'fit') applyScale();
  if (socket && socket.readyState === WebSocket.OPEN)
    setConnection('live', state.connected ? 'Live' : 'No unit connected');
}

function draw() {
  const pixels = image.data;
  for (let i = 0, p = 0; i < picture.length; ++i, p += 4) {
    const colour = palette[picture[i]];
    pixels[p] = colour[0];
    pixels[p + 1] = colour[1];
    pixels[p + 2] = colour[2];
    pixels[p + 3] = 255;
  }
  context.putImageData(image, 0, 0);
}

// ---- scale --------------------------------------------------------------------------------

// On a narrow screen held upright (a phone) the keys go below the picture, as page.css
// lays them out: the picture then takes the width, the keys what is left of the height.
const NARROW = window.matchMedia('(max-width: 700px)');

// "Fit" draws each of the picture's pixels as a square of whole device pixels, the most
// that fit: never some pixels three device pixels wide and others four. 1:1 and 2:1 are
// CSS pixels, as the desk's own scales are.
function applyScale() {
  for (const button of document.querySelectorAll('button[data-scale]'))
    button.setAttribute('aria-pressed', String(button.dataset.scale === scale));
  let factor = Number(scale);
  if (scale === 'fit') {
    const desk = document.getElementById('desk');
    const others = desk.querySelectorAll('.keys:not([hidden])');
    let besideWidth = 0;
    let belowHeight = 0;
    for (const keys of others) {
      if (keys.id === 'bottom-keys' || NARROW.matches) belowHeight += keys.offsetHeight;
      else besideWidth += keys.offsetWidth;
    }
    // In the narrow layout the mode and navigation keys stand side by side below.
    if (NARROW.matches && others.length) {
      const mode = document.getElementById('mode-keys');
      const navigation = document.getElementById('navigation-keys');
      belowHeight -= Math.min(mode.offsetHeight, navigation.offsetHeight);
    }
    const style = getComputedStyle(desk);
    const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    const gaps = others.length ? parseFloat(style.rowGap) * (NARROW.matches ? 2 : 1) : 0;
    const top = desk.getBoundingClientRect().top + window.scrollY;
    const width = document.documentElement.clientWidth - besideWidth - padding - (NARROW.matches ? 4 : 64);
    const height = window.innerHeight - top - belowHeight - gaps - padding - 8;
    const ratio = window.devicePixelRatio || 1;
    const devicePixels = Math.max(1, Math.floor(Math.min(width / WIDTH, height / HEIGHT) * ratio));
    factor = devicePixels / ratio;
  }
  canvas.style.width = WIDTH * factor + 'px';
  canvas.style.height = HEIGHT * factor + 'px';
}

for (const button of document.querySelectorAll('button[data-scale]')) {
  button.addEventListener('click', () => {
    scale = button.dataset.scale;
    applyScale();
  });
}
window.addEventListener('resize', () => {
  if (scale === 'fit') applyScale();
});
NARROW.addEventListener('change', () => applyScale());

// ---- keys ---------------------------------------------------------------------------------

// The keys are the desk's: its hello lists them (on a control link), each with its id
// (what the page sends to press it), its name, where and how to draw it and its PC keys
// (KeyboardEvent.key values).
let keyOfPc = new Map();

function pressKey(id) {
  if (control && socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({key: id}));
}

function makeLabel(key) {
  const label = document.createElement('div');
  label.className = 'label';
  label.dataset.text = key.name;
  label.textContent = key.name;
  if (key.area) label.style.gridArea = key.area + '-label';
  return label;
}

function buildKeys(keys) {
  for (const group of document.querySelectorAll('.keys')) group.replaceChildren();
  keyOfPc = new Map();
  for (const key of keys) {
    const group = document.getElementById(key.group + '-keys');
    if (!group) continue;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = key.face;
    button.dataset.bit = String(key.id);
    if (key.help) button.className = 'help';
    if (key.area) button.style.gridArea = key.area;
    if (key.pc.length) button.dataset.pc = key.pc.join(' / ');
    button.addEventListener('click', () => pressKey(key.id));
    if (key.label === 'above') group.appendChild(makeLabel(key));
    group.appendChild(button);
    if (key.label === 'below') group.appendChild(makeLabel(key));
    for (const pc of key.pc) keyOfPc.set(pc, key.id);
  }
}

document.addEventListener('keydown', (event) => {
  if (!control || event.altKey || event.ctrlKey || event.metaKey) return;
  const id = keyOfPc.get(event.key);
  if (id === undefined) return;
  event.preventDefault();
  if (event.repeat) return;
  const button = document.querySelector(`button[data-bit="${id}"]`);
  if (button) {
    button.classList.add('pressed');
    setTimeout(() => button.classList.remove('pressed'), 120);
  }
  pressKey(id);
});

function showKeys(shown) {
  for (const group of document.querySelectorAll('.keys')) group.hidden = !shown;
  applyScale();
}

// ---- the connection -----------------------------------------------------------------------

function linkToken() {
  const match = /^#([vc])-([0-9a-f]{32})$/.exec(location.hash);
  return match ? match[2] : null;
}

function onText(message) {
  switch (message.type) {
    case 'hello':
      palette = message.palette.map((hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)));
      control = message.control === true;
      buildKeys(control && Array.isArray(message.keys) ? message.keys : []);
      showKeys(control);
      applyTexts(message.language, message.texts);
      setConnection('live', 'Live');
      break;
    case 'state':
      state = message;
      if (message.texts) applyTexts(message.language, message.texts);
      else showState();
      break;
    case 'refused':
      finished = true;
      showNotice(message.reason === 'full'
                     ? 'The live view already has as many viewers as it takes: try again later'
                     : message.reason === 'token'
                           ? 'This link is not valid (sharing was stopped or started again): ask for a new link'
                           : 'The live view closed the connection');
      break;
  }
}

// When this page last drew a picture (its own clock, HH:MM:SS): what it says once the
// connection is gone.
let lastPictureAt = '';

function clockNow() {
  const now = new Date();
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

// The connection is gone: the picture on show is no longer live, and no frame rate is.
function markLost() {
  const banner = document.getElementById('banner');
  banner.textContent = lastPictureAt ? fill(t('No live picture since %1'), lastPictureAt) : t('No live picture');
  banner.hidden = false;
  document.getElementById('fps').textContent = '';
  const held = document.getElementById('held');
  if (!held.hidden) {
    held.hidden = true;
    if (scale === 'fit') applyScale();
  }
  state = null;
}

function onPicture(message) {
  if (palette.length !== 16) return;
  let decoded;
  try {
    decoded = decodePicture(message, picture);
  } catch (error) {
    socket.send(JSON.stringify({resync: true}));
    return;
  }
  draw();
  lastPictureAt = clockNow();
  socket.send(JSON.stringify({ack: decoded.sequence}));
}

function connect(token) {
  setConnection('waiting', 'Connecting...');
  socket = new WebSocket(`wss://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => socket.send(JSON.stringify({token})));
  socket.addEventListener('message', (event) => {
    if (typeof event.data === 'string') onText(JSON.parse(event.data));
    else onPicture(event.data);
  });
  socket.addEventListener('close', () => {
    markLost();
    if (finished) {
      setConnection('lost', 'The live view closed the connection');
      return;
    }
    setConnection('lost', 'Connection lost: trying again');
    setTimeout(() => connect(token), RETRY_MS);
  });
}

showKeys(false);
const token = linkToken();
if (token) {
  connect(token);
} else {
  setConnection('lost', 'The live view closed the connection');
  showNotice('This link is not valid (sharing was stopped or started again): ask for a new link');
}
