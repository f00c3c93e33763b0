// The display view (/display): the panel alone, filling the window (or the
// screen, fullscreen), drawn by the server at the size shown times the
// screen's pixel ratio. A click or a hold by mouse, pen or touch clicks the
// gauge under it, as on the bench; and the knobs turn from the keyboard:
//
//   Tab, Shift+Tab, 1-9   choose a knob (outlined)
//   ArrowUp, ArrowRight, +   a click on its increment area
//   ArrowDown, ArrowLeft, -  a click on its decrement area
//   Enter, Space          a click on its gauge's toggle area (the push)
//   F                     fullscreen, or back; ?: the keys
//
// A key held down holds the button down, so the knob keeps turning as
// under a held mouse button. A knob is a gauge's n-th increment area with
// its n-th decrement area (and n-th toggle area), in the gauges' order.
//
// The mouse wheel over a knob turns it a step a notch (up: increment), and
// so does a drag up or down from it; a hold ends where the pointer leaves
// the gauge.
//
// The address chooses what is shown: ?gauge=ki204 (one gauge, filling the
// screen: a small screen behind one instrument), ?gauges=ki204,ki227 (those,
// the box around them), none: the whole panel; and ?dim=40, the brightness
// in percent (the dimmer, set with the slider beside Fullscreen).
//
// A panel that follows a running simulator shows how its feed stands in a
// corner, as the bench does (controls.js), and while the feed is lost the
// panel is dimmed under a banner that says so.
'use strict';

const display = {
  info: null,       // /api/panel
  fit: 1,           // CSS pixels per panel pixel
  stream: null,
  streamed: '',
  knob: 0,          // the knob the keys turn
  key: null,        // the key holding the button down
  rate: rateMeter(),
  shown: null,      // the gauges the address names (null: all)
  box: null,        // the panel's part shown, {x, y, width, height} in panel pixels
  wheel: 0,         // the wheel's turn not yet made a step, in pixels
  drag: null,       // a drag turning a knob: {knob, y}
  lost: false,
};

const asked = new URLSearchParams(location.search);
{
  const names = (asked.get('gauges') ?? asked.get('gauge') ?? '').split(',').map((n) => n.trim()).filter(Boolean);
  display.shown = names.length ? names : null;
}
// The brightness, 10 to 100 %: a dimmer for a cockpit at night.
display.dim = Math.min(100, Math.max(10, Math.round(Number(asked.get('dim') ?? 100)) || 100));

// A wheel's notch, in pixels; a drag moves a knob a step each this many CSS pixels.
const notch = 100, dragStep = 12;

const keyAreas = {
  ArrowUp: 'increment', ArrowRight: 'increment', '+': 'increment', '=': 'increment',
  ArrowDown: 'decrement', ArrowLeft: 'decrement', '-': 'decrement',
  Enter: 'toggle', ' ': 'toggle',
};

// Every knob of the panel: its gauge and the middle of each of its areas,
// in panel pixels, as the server places them.
function knobs() {
  if (!display.info) return [];
  return shownGauges().flatMap((g) => {
    const of = (does) => g.areas.filter((a) => a.does === does);
    const up = of('increment'), down = of('decrement'), push = of('toggle');
    return up.map((a, n) => ({ gauge: g, increment: a.middle, decrement: down[n]?.middle, toggle: push[n]?.middle }))
      .filter((k) => k.decrement);
  });
}

// The gauges shown: those the address names (each at every place), else all.
function shownGauges() {
  const gauges = display.info?.gauges ?? [];
  if (!display.shown) return gauges;
  return gauges.filter((g) => display.shown.includes(g.gauge));
}

async function follow() {
  try {
    display.info = await request('GET', '/api/panel');
    const shown = shownGauges();
    const missing = (display.shown ?? []).filter((name) => !shown.some((g) => g.gauge === name));
    showError(missing.length ? 'the panel has no gauge ' + missing.join(', ') : '');
    if (shown.length && display.shown) {
      const x0 = Math.min(...shown.map((g) => g.x)), y0 = Math.min(...shown.map((g) => g.y));
      const x1 = Math.max(...shown.map((g) => g.x + g.width)), y1 = Math.max(...shown.map((g) => g.y + g.height));
      display.box = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
    } else {
      display.box = { x: 0, y: 0, width: display.info.width, height: display.info.height };
    }
    if (display.knob >= knobs().length) display.knob = 0;
    layout();
  } catch (e) {
    showError(e.message);
  }
}

// The panel as large as the window allows, in its middle; the stream at
// that size in the screen's own pixels.
function layout() {
  const info = display.info;
  if (!info) return;
  const box = display.box;
  display.fit = Math.min(innerWidth / box.width, innerHeight / box.height);
  const [width, height] = [box.width * display.fit, box.height * display.fit];
  // The part shown fills the stage, in the window's middle; the rest of the
  // panel is cut off by it.
  Object.assign($('stage').style, { width: width + 'px', height: height + 'px',
    left: (innerWidth - width) / 2 + 'px', top: (innerHeight - height) / 2 + 'px' });
  Object.assign($('picture').style, { width: info.width * display.fit + 'px', height: info.height * display.fit + 'px',
    left: -box.x * display.fit + 'px', top: -box.y * display.fit + 'px' });
  showKnob();
  placeHelp();
  const scale = Math.round(display.fit * devicePixelRatio * 10000) / 10000;
  const key = String(scale);
  if (key === display.streamed) return;
  display.stream?.close();
  display.streamed = key;
  display.stream = openStream($('picture'), { scale }, {
    onState: (state) => {
      display.rate.bench(state);
      $('picture').dataset.held = state.held;
      const faults = [state.fault, ...state.modules.map((m) => m.fault && m.file + ' stopped: ' + m.fault)].filter(Boolean);
      showError(faults.join('\n'));
      showFeed(state.feed, state.change, display.info?.feedRefusals);
      if (state.load !== display.info?.load) follow();
    },
    onDrawn: (drawn) => {
      if (drawn.drew) $('picture').dataset.drawn = drawn.frame;
      display.rate(drawn);
    },
    onError: streamError,
  });
}

function streamError(message) {
  if (message) {
    display.lost = true;
    showError(/fetch|network/i.test(message) || message === stoppedMessage ? stoppedMessage : message);
    return;
  }
  showError('');
  if (display.lost) {
    display.lost = false;
    follow();
  }
}

// The panel pixel under a pointer event.
function panelPixel(event) {
  const box = $('picture').getBoundingClientRect();
  return { x: Math.floor((event.clientX - box.left) / display.fit), y: Math.floor((event.clientY - box.top) / display.fit) };
}

// Whether a panel pixel is on a gauge shown.
function onShown(at) {
  return shownGauges().some((g) => at.x >= g.x && at.y >= g.y && at.x < g.x + g.width && at.y < g.y + g.height);
}

// The knob under a panel pixel: of the gauge there, the one whose
// increment or decrement area is nearest.
function knobAt(at) {
  let best = null, bestDistance = Infinity;
  for (const k of knobs()) {
    const g = k.gauge;
    if (at.x < g.x || at.y < g.y || at.x >= g.x + g.width || at.y >= g.y + g.height) continue;
    for (const m of [k.increment, k.decrement]) {
      const d = Math.hypot(m.x - at.x, m.y - at.y);
      if (d < bestDistance) [best, bestDistance] = [k, d];
    }
  }
  return best;
}

// The help box in a corner of the window where it covers no knob (else
// the corner where it covers least).
function placeHelp() {
  const help = $('help');
  if (help.hidden || !display.info) return;
  const box = $('picture').getBoundingClientRect(), fit = display.fit;
  const areas = shownGauges().flatMap((g) => g.areas.map((a) => ({
    x: box.left + a.onPanel.x * fit, y: box.top + a.onPanel.y * fit, w: a.onPanel.width * fit, h: a.onPanel.height * fit })));
  const [w, h] = [help.offsetWidth, help.offsetHeight], margin = 8;
  const corners = [[margin, innerHeight - h - margin], [innerWidth - w - margin, innerHeight - h - margin],
                   [margin, margin], [innerWidth - w - margin, margin]];
  const covered = ([x, y]) => areas.reduce((sum, a) =>
    sum + Math.max(0, Math.min(x + w, a.x + a.w) - Math.max(x, a.x)) * Math.max(0, Math.min(y + h, a.y + a.h) - Math.max(y, a.y)), 0);
  const [x, y] = corners.reduce((best, c) => (covered(c) < covered(best) ? c : best));
  Object.assign(help.style, { left: x + 'px', top: y + 'px', bottom: 'auto' });
}

// The dimmer: the picture's brightness, kept in the address.
function showDim() {
  $('stage').style.filter = display.dim < 100 ? 'brightness(' + display.dim / 100 + ')' : '';
  $('dim').value = display.dim;
  const query = new URLSearchParams(location.search);
  if (display.dim < 100) query.set('dim', display.dim);
  else query.delete('dim');
  const address = location.pathname + (query.size ? '?' + query : '');
  if (address !== location.pathname + location.search) history.replaceState(null, '', address);
}

function showKnob() {
  const knob = knobs()[display.knob];
  $('knob').hidden = !knob;
  if (!knob) return;
  const box = $('picture').getBoundingClientRect(), g = knob.gauge, fit = display.fit;
  // The outline stays inside the stage (a gauge shown alone fills it).
  Object.assign($('knob').style, { left: box.left + g.x * fit + 'px', top: box.top + g.y * fit + 'px',
    width: g.width * fit + 'px', height: g.height * fit + 'px' });
  $('knob').dataset.gauge = g.gauge;
  $('knob').title = 'knob ' + (display.knob + 1) + ': ' + g.gauge;
}

function chooseKnob(n) {
  const count = knobs().length;
  if (!count) return;
  display.knob = ((n % count) + count) % count;
  showKnob();
}

// A number key picks that knob only if the panel has it.
function pickKnob(n) {
  if (n >= 0 && n < knobs().length) chooseKnob(n);
}

// ----- the button -----

function pointerDown(event) {
  if (!display.info || (event.pointerType === 'mouse' && event.button !== 0) || button.held) return;
  event.preventDefault();
  $('picture').setPointerCapture(event.pointerId);
  const at = panelPixel(event);
  if (!onShown(at)) return;
  display.key = null;
  const knob = knobAt(at);
  display.drag = knob ? { knob, y: event.clientY, dragging: false } : null;
  // A finger reaches the nearest area a little way off.
  pressAt(panelAreas(display.info).filter((a) => onShown(a.middle)), at, event, 12 / display.fit, () => {});
}

// A drag up or down from a knob turns it a step each dragStep pixels: the
// press let go once the pointer moves that far, then a click each step.
// A hold ends where the pointer leaves its gauge.
function pointerMove(event) {
  const at = panelPixel(event);
  if (display.key === null && leftGauge(at.x, at.y)) {
    display.drag = null;
    releaseButton({}, () => {});
    return;
  }
  const drag = display.drag;
  if (!drag) return;
  const moved = drag.y - event.clientY;
  if (Math.abs(moved) < dragStep) return;
  if (!drag.dragging) {
    drag.dragging = true;
    releaseButton({}, () => {});
  }
  const steps = Math.trunc(moved / dragStep);
  drag.y -= steps * dragStep;
  for (let n = 0; n < Math.abs(steps); ++n) clickButton(steps > 0 ? drag.knob.increment : drag.knob.decrement, () => {});
}

function pointerUp() {
  display.drag = null;
  if (display.key === null) releaseButton({}, () => {});
}

// The wheel over a knob: a step a notch, up turning it up.
function wheel(event) {
  const knob = display.info && knobAt(panelPixel(event));
  if (!knob) return;
  event.preventDefault();
  const pixels = event.deltaMode === 1 ? event.deltaY * 33 : event.deltaMode === 2 ? event.deltaY * innerHeight : event.deltaY;
  // A change of direction starts the count afresh.
  if (Math.sign(pixels) !== Math.sign(display.wheel)) display.wheel = 0;
  display.wheel += pixels;
  while (Math.abs(display.wheel) >= notch) {
    const up = display.wheel < 0;
    display.wheel -= Math.sign(display.wheel) * notch;
    clickButton(up ? knob.increment : knob.decrement, () => {});
  }
}

function keyDown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Tab') {
    chooseKnob(display.knob + (event.shiftKey ? -1 : 1));
  } else if (/^[1-9]$/.test(event.key)) {
    pickKnob(Number(event.key) - 1);
  } else if (event.key === 'f' || event.key === 'F') {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch((e) => showError(e.message));
  } else if (event.key === '?') {
    $('help').hidden = !$('help').hidden;
    $('hint').hidden = true;
    placeHelp();
  } else if (keyAreas[event.key]) {
    // A key held repeats its keydown: the button simply stays down.
    const at = knobs()[display.knob]?.[keyAreas[event.key]];
    if (at && !event.repeat && !button.held) {
      display.key = event.key;
      pressButton(at, () => {});
    }
  } else {
    return;
  }
  event.preventDefault();
}

function keyUp(event) {
  if (display.key === null || event.key !== display.key) return;
  display.key = null;
  releaseButton({}, () => {});
}

// The fullscreen button shows while the pointer moves, and goes after a while.
let fullscreenShown = 0;
function showFullscreenButton() {
  $('tools').hidden = false;
  clearTimeout(fullscreenShown);
  fullscreenShown = setTimeout(() => { if (!$('tools').matches(':hover')) $('tools').hidden = true; }, 2500);
}

async function main() {
  $('picture').addEventListener('pointerdown', pointerDown);
  $('picture').addEventListener('pointerup', pointerUp);
  $('picture').addEventListener('pointermove', pointerMove);
  $('picture').addEventListener('wheel', wheel, { passive: false });
  $('picture').addEventListener('pointercancel', pointerUp);
  $('picture').addEventListener('contextmenu', (e) => e.preventDefault());
  addEventListener('keydown', keyDown);
  addEventListener('keyup', keyUp);
  addEventListener('blur', () => { if (display.key !== null) keyUp({ key: display.key }); });
  addEventListener('resize', layout);
  addEventListener('pointermove', showFullscreenButton);
  $('fullscreen').addEventListener('click', () => document.documentElement.requestFullscreen().catch((e) => showError(e.message)));
  $('dim').addEventListener('input', () => { display.dim = Number($('dim').value); showDim(); });
  showDim();
  // The hint that ? shows the keys, for a while after the page opens.
  setTimeout(() => { $('hint').hidden = true; }, 8000);
  await follow();
  $('picture').focus();
}

main();
