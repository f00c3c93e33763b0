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
};

const keyAreas = {
  ArrowUp: 'increment', ArrowRight: 'increment', '+': 'increment', '=': 'increment',
  ArrowDown: 'decrement', ArrowLeft: 'decrement', '-': 'decrement',
  Enter: 'toggle', ' ': 'toggle',
};

// Every knob of the panel: its gauge and the middle of each of its areas,
// in panel pixels, as the server places them.
function knobs() {
  if (!display.info) return [];
  return display.info.gauges.flatMap((g) => {
    const of = (does) => g.areas.filter((a) => a.does === does);
    const up = of('increment'), down = of('decrement'), push = of('toggle');
    return up.map((a, n) => ({ gauge: g, increment: a.middle, decrement: down[n]?.middle, toggle: push[n]?.middle }))
      .filter((k) => k.decrement);
  });
}

async function follow() {
  try {
    display.info = await request('GET', '/api/panel');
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
  display.fit = Math.min(innerWidth / info.width, innerHeight / info.height);
  const [width, height] = [info.width * display.fit, info.height * display.fit];
  Object.assign($('picture').style, { width: width + 'px', height: height + 'px',
    left: (innerWidth - width) / 2 + 'px', top: (innerHeight - height) / 2 + 'px' });
  showKnob();
  const scale = Math.round(display.fit * devicePixelRatio * 10000) / 10000;
  const key = String(scale);
  if (key === display.streamed) return;
  display.stream?.close();
  display.streamed = key;
  display.stream = openStream($('picture'), { scale }, {
    onState: (state) => {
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
    onError: showError,
  });
}

function showKnob() {
  const knob = knobs()[display.knob];
  $('knob').hidden = !knob;
  if (!knob) return;
  const box = $('picture').getBoundingClientRect(), g = knob.gauge, fit = display.fit;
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

// ----- the button -----

function pointerDown(event) {
  if (!display.info || (event.pointerType === 'mouse' && event.button !== 0) || button.held) return;
  event.preventDefault();
  $('picture').setPointerCapture(event.pointerId);
  const box = $('picture').getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) / display.fit), y = Math.floor((event.clientY - box.top) / display.fit);
  if (x < 0 || y < 0 || x >= display.info.width || y >= display.info.height) return;
  display.key = null;
  pressButton({ x, y }, () => {});
}

function pointerUp() {
  if (display.key === null) releaseButton({}, () => {});
}

function keyDown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Tab') {
    chooseKnob(display.knob + (event.shiftKey ? -1 : 1));
  } else if (/^[1-9]$/.test(event.key)) {
    chooseKnob(Number(event.key) - 1);
  } else if (event.key === 'f' || event.key === 'F') {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch((e) => showError(e.message));
  } else if (event.key === '?') {
    $('help').hidden = !$('help').hidden;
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
  $('fullscreen').hidden = false;
  clearTimeout(fullscreenShown);
  fullscreenShown = setTimeout(() => { $('fullscreen').hidden = true; }, 2500);
}

async function main() {
  $('picture').addEventListener('pointerdown', pointerDown);
  $('picture').addEventListener('pointerup', pointerUp);
  $('picture').addEventListener('pointercancel', pointerUp);
  $('picture').addEventListener('contextmenu', (e) => e.preventDefault());
  addEventListener('keydown', keyDown);
  addEventListener('keyup', keyUp);
  addEventListener('blur', () => { if (display.key !== null) keyUp({ key: display.key }); });
  addEventListener('resize', layout);
  addEventListener('pointermove', showFullscreenButton);
  $('fullscreen').addEventListener('click', () => document.documentElement.requestFullscreen().catch((e) => showError(e.message)));
  await follow();
  $('picture').focus();
}

main();
