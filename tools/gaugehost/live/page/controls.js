// The bench page's controls (its own script, bench.js, comes after this
// one; the display view, display.js, uses the requests and the button):
// requests to the bench, the controls of the variables, the sweep, a gauge's
// element chain, key events and service calls, the picture at its scale
// with its outlines, and the button.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  actions: 0,  // counts what the person did; older answers leave the controls alone
  setting: 0,  // sets on their way: answers to requests sent meanwhile leave the controls alone
  answered: 0, // the bench's change number of the latest answer: a streamed state older than it is stale
  settled: null,  // called when the last set on its way has been answered
};

// ----- requests -----

// Answers of requests sent before the person's last action must not put
// back the controls they just moved; they still bring the picture. Nor
// must those of requests sent while a set was on its way: the server may
// have answered one before it applied the set, and the answer come after
// the set's own.
async function request(method, path, params, body) {
  const sent = page.actions, quiet = page.setting === 0;
  const query = new URLSearchParams(params).toString();
  let response;
  try {
    response = await fetch(path + (query ? '?' + query : ''), { method, cache: 'no-store', body });
  } catch (e) {
    throw new Error(stoppedMessage);
  }
  const text = await response.text();
  if (!response.ok) throw Object.assign(new Error(text.trim() || response.statusText), { status: response.status });
  const answer = JSON.parse(text);
  if (answer && typeof answer === 'object') {
    answer.current = quiet && sent === page.actions;
    if (answer.change > page.answered) page.answered = answer.change;
  }
  return answer;
}

// What a page says while the server does not answer (it stopped, or the
// network went): the stream tries again by itself.
const stoppedMessage = 'the bench has stopped; reconnecting';

// Whether a state from the stream may move the controls: not while a set
// is on its way (the bench may have made it before the set), nor if an
// answer already showed a later change.
function streamedIsCurrent(state) {
  return page.setting === 0 && state.change >= page.answered;
}

// States come as often as the panel changes: what they show is written only
// where it changed, since every change costs the browser a layout and a paint.
function setText(id, text) {
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}

function showError(message) {
  setText('error', message);
  $('error').hidden = !message;
}

// Why the panel file will not load (null while it does), beside the
// button that loads it again.
function showFault(fault) {
  $('fault').hidden = fault === null || fault === undefined;
  setText('fault-reason', fault || '');
}

// ----- variables -----

// A row for each variable (a switch, or a slider), each with a number field,
// in #variables, grouped: those every gauge depends on (power and lights)
// first, then each gauge's own (`gauges`: [{gauge, file, reads}], in the
// panel's order; a variable two gauges read stands under the first), the
// rest last; and the sweep's choice of them. `set(id, value, field)` sets
// one.
function buildVariables(variables, gauges, set) {
  const box = $('variables');
  box.replaceChildren();
  const sweepVar = $('sweep-var');
  const swept = sweepVar.value;
  sweepVar.replaceChildren();
  const byId = new Map(variables.map((v) => [v.id, v]));
  const placed = new Set();
  const groups = [];
  const group = (title, ids) => {
    const list = ids.filter((id) => byId.has(id) && !placed.has(id));
    list.forEach((id) => placed.add(id));
    if (list.length) groups.push({ title, variables: list.map((id) => byId.get(id)) });
  };
  group('Power and lights', variables.filter((v) => v.panelWide).map((v) => v.id));
  const seen = new Set();
  for (const g of gauges) {
    if (seen.has(g.gauge)) continue;
    seen.add(g.gauge);
    // In the order of the panel's list (the simulator's table).
    group(g.gauge + ' (' + g.file + ')', variables.map((v) => v.id).filter((id) => (g.reads ?? []).includes(id)));
  }
  group('Other', variables.map((v) => v.id));
  for (const { title, variables: list } of groups) {
    const section = Object.assign(document.createElement('div'), { className: 'group' });
    section.append(Object.assign(document.createElement('h3'), { textContent: title }));
    for (const v of list) section.append(variableRow(v, set));
    box.append(section);
  }
  for (const { variables: list } of groups)
    for (const v of list) if (!v.switch) sweepVar.append(new Option((v.short || v.name) + ' (' + v.id + ')', v.id));
  // A variable read before too keeps the sweep's range as it was set.
  if ([...sweepVar.options].some((o) => o.value === swept)) sweepVar.value = swept;
  else sweepRange(variables);
}

function variableRow(v, set) {
  const row = document.createElement('div');
  row.className = 'variable';
  const name = Object.assign(document.createElement('span'), { className: 'name', title: v.name + ' (variable ' + v.id + ')' });
  name.append((v.short || v.name) + ' ', Object.assign(document.createElement('small'), { textContent: v.id }));
  row.append(name);
  if (v.switch) {
    const toggle = Object.assign(document.createElement('input'), { type: 'checkbox', id: 'switch-' + v.id });
    toggle.addEventListener('change', () => set(v.id, toggle.checked ? '1' : '0'));
    row.append(toggle);
  } else {
    const step = v.integer ? 1 : v.max - v.min > 20 ? 1 : 0.01;
    const slider = Object.assign(document.createElement('input'),
      { type: 'range', id: 'slider-' + v.id, min: v.min, max: v.max, step, value: 0 });
    slider.addEventListener('input', () => set(v.id, slider.value));
    row.append(slider);
  }
  const field = Object.assign(document.createElement('input'), { id: 'value-' + v.id, size: 8, value: '0' });
  // While a person types, the field keeps what they typed; once set, it
  // shows the value as the bench stores it. Enter sets it, and so does
  // leaving the field changed; an Enter's own change event sends nothing
  // more.
  field.addEventListener('input', () => { field.dataset.editing = '1'; delete field.dataset.entered; });
  field.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    field.dataset.entered = field.value;
    set(v.id, field.value.trim(), field);
  });
  field.addEventListener('change', () => {
    if (field.dataset.entered === field.value) return;
    set(v.id, field.value.trim(), field);
  });
  row.append(field);
  return row;
}

// Sets a variable through `path` (with `params` naming what it is set on)
// and shows the answer; a bad value marks its field.
async function setVariable(path, params, id, value, field, show) {
  ++page.actions;
  if (field) delete field.dataset.editing;
  // Counted as on its way once sent: its own answer is current, unless
  // another set was on its way too.
  const answered = request('POST', path, { ...params, id, value });
  ++page.setting;
  try {
    let answer;
    try {
      answer = await answered;
    } finally {
      if (--page.setting === 0) page.settled?.();
    }
    show(answer);
    if (field) field.classList.remove('bad');
    showError('');
  } catch (e) {
    if (field) {
      field.classList.add('bad');
      field.dataset.editing = '1';
    }
    showError(e.message);
  }
}

// The controls follow the variables as an answer gives them, but for one
// sent before the person's last action or while a set was on its way (any
// answer that arrives while a set is on its way is one of those).
function showVariables(state) {
  for (const v of state.current === false ? [] : state.variables) {
    const text = String(v.value);
    const field = $('value-' + v.id), slider = $('slider-' + v.id), toggle = $('switch-' + v.id);
    if (field && !field.dataset.editing && field.value !== text) field.value = text;
    if (slider) showOnSlider(slider, v.value, text);
    const on = Number(v.value) === 1;
    if (toggle && toggle.checked !== on) toggle.checked = on;
  }
}

// A value as the bench gives it: a number, or "nan", "inf" or "-inf".
function benchNumber(value) {
  return ({ nan: NaN, inf: Infinity, '-inf': -Infinity })[value] ?? Number(value);
}

// A slider stands where the value does; beyond its ends (or NaN) it stands
// at the nearer end, marked off the scale, with the value in its title.
function showOnSlider(slider, value, text) {
  const number = benchNumber(value), min = Number(slider.min), max = Number(slider.max);
  const off = !(number >= min && number <= max);
  if (slider.classList.contains('off') !== off) slider.classList.toggle('off', off);
  const title = off ? text + ': off the scale (' + slider.min + ' to ' + slider.max + ')' : '';
  if (slider.title !== title) slider.title = title;
  if (slider.matches(':active')) return;
  const at = Number.isNaN(number) ? min : Math.min(max, Math.max(min, number));
  if (Number(slider.value) !== at) slider.value = at;
}

// ----- the sweep -----

// A sweep runs over the chosen variable's whole range unless told otherwise.
function sweepRange(variables) {
  const v = variables.find((v) => v.id === Number($('sweep-var').value));
  if (!v) return;
  $('sweep-from').value = v.min;
  $('sweep-to').value = v.max;
}

// The sweep the controls describe, as the bench takes it (/api/sweep); an
// error if they make none.
function sweepFromControls() {
  const from = Number($('sweep-from').value), to = Number($('sweep-to').value);
  const seconds = Number($('sweep-seconds').value);
  if (!Number.isFinite(from) || !Number.isFinite(to) || !(seconds > 0))
    throw new Error('a sweep needs two finite values and a time of more than 0 s');
  return { id: Number($('sweep-var').value), from, to, seconds, bounce: $('sweep-mode').value === 'bounce' ? 1 : 0 };
}

// The bench runs the sweep, as the step language's sweep step (back and
// forth, two of them in turn until stopped): its button says whether one
// runs, as the bench's state says.
function showSweep(state) {
  if (state.current === false || state.sweeping === undefined) return;
  setText('sweep-start', state.sweeping ? 'Stop' : 'Start');
}

// Starts the sweep the controls describe, or stops the one running;
// `send(path, params)` asks the bench and shows its answer.
function toggleSweep(send) {
  if ($('sweep-start').textContent === 'Stop') return send('/api/sweep/stop', {});
  let sweep;
  try {
    sweep = sweepFromControls();
  } catch (e) {
    showError(e.message);
    return;
  }
  return send('/api/sweep', sweep);
}

// ----- a gauge's details -----

// Its element chain, the key events it sent (latest first) and the
// service calls of its last frame; rebuilt only when they changed.
let detailsShown = '';
function showDetails(state) {
  const details = JSON.stringify([state.chain, state.keyEvents, state.calls]);
  if (details === detailsShown) return;
  detailsShown = details;
  const rows = state.chain.map((e, i) => {
    const tr = document.createElement('tr');
    tr.className = e.hidden ? 'hidden' : '';
    for (const text of [i, e.type, e.hidden ? 'hidden' : 'shown', e.text === undefined ? '' : JSON.stringify(e.text)])
      tr.append(Object.assign(document.createElement('td'), { textContent: text }));
    return tr;
  });
  $('chain').tBodies[0].replaceChildren(...rows);
  $('keys').replaceChildren(...state.keyEvents.slice().reverse().map((k) => Object.assign(
    document.createElement('li'), { textContent: 'frame ' + k.frame + ': key event ' + k.id + ' value ' + k.value })));
  $('calls').replaceChildren(...state.calls.map((c) => Object.assign(document.createElement('li'), { textContent: c })));
}

// The frame shown, the frames the bench ran in its last second (its own
// count, from its state) and the pictures this page drew in its last
// second, written four times a second: no one reads faster, and each change
// costs the browser a layout and a paint. The frame number itself is kept in
// data-frame at every animation frame that brought anything: once it has
// moved past a frame, what the page shows is as of that frame or later.
// `rate(drawn)` after each animation frame; `rate.bench(state)` with each
// state.
function rateMeter() {
  const pictures = [];
  let written = -Infinity, benchRate = null, frame = 0;
  const write = (now) => {
    written = now;
    while (pictures.length && pictures[0] < now - 1000) pictures.shift();
    const count = pictures.length;
    setText('rate', 'frame ' + frame + ' · ' + (benchRate === null ? '–' : Number(benchRate).toFixed(1)) + ' frames/s · ' +
            count + (count === 1 ? ' picture/s' : ' pictures/s'));
    $('rate').dataset.rate = benchRate ?? '';
    $('rate').dataset.pictures = count;
  };
  const meter = ({ frame: at, drew }) => {
    const now = performance.now();
    if (drew) pictures.push(now);
    frame = at;
    $('rate').dataset.frame = at;
    if (now - written >= 250) write(now);
  };
  meter.bench = (state) => { if (state.rate !== undefined) benchRate = state.rate; };  // null until a second is measured
  return meter;
}

// ----- the feed -----

// A panel file's feed from a running simulator, as its state says it
// stands: a line of what it took and refused, and over the picture, while
// no good line has come for a second (or none yet), a banner with the
// picture dimmed, so that a panel that stopped following never looks live.
// Both pages show it in the same elements: #feed with #feed-status and
// #feed-refusal, and #feed-banner; the picture's data-feed says the mode
// (live, lost, waiting or error). States from the stream and answers to
// requests overtake each other: only the newest change is shown.

const feedShown = { change: -1, key: '' };

function feedSeconds(ms) {
  const s = ms / 1000;
  return (s < 100 ? s.toFixed(1) : String(Math.round(s))) + ' s';
}

// What the page shows of a feed: {mode, status, refusal, banner, title}.
// Refusals that tie go in the order of `kinds`, the feed's own (the
// panel's feedRefusals).
function feedView(feed, kinds = []) {
  const title = feed.protocol + ' feed' + (feed.listening ? ', listening on ' + feed.listening : '') +
    (feed.sendTo ? ', the knobs\' values sent to ' + feed.sendTo : '');
  if (feed.error) return { mode: 'error', status: 'Feed: ' + feed.error, refusal: '', banner: 'no feed', title };
  const parts = [];
  let mode, banner = '';
  if (feed.ageMs === null) {
    mode = 'waiting';
    banner = 'waiting for the feed';
    parts.push('waiting for the feed on ' + feed.listening);
  } else {
    // A lost feed has no rate: the last whole second's may still count lines.
    mode = feed.lost ? 'lost' : 'live';
    if (feed.lost) banner = 'feed lost';
    // A steps file plays: the panel shows it, not the simulator.
    if (feed.applied === false) banner = 'feed paused while a steps file plays';
    parts.push(...(feed.lost ? ['lost'] : ['live', Number(feed.linesPerSecond).toFixed(1) + ' lines/s']),
               'last ' + feedSeconds(feed.ageMs) + ' ago', feed.lines + (feed.lines === 1 ? ' line' : ' lines'));
  }
  if (feed.refused) {
    const by = Object.entries(feed.refusedBy)
      .sort(([a, m], [b, n]) => n - m || kinds.indexOf(a) - kinds.indexOf(b))
      .map(([kind, n]) => kind + ' ' + n);
    parts.push(feed.refused + ' refused (' + by.join(', ') + ')');
  }
  if (feed.sendTo && feed.sent) parts.push(feed.sent + ' sent back');
  return { mode, status: 'Feed: ' + parts.join(' · '),
           refusal: feed.lastRefusal ? 'last refused: ' + feed.lastRefusal : '', banner, title };
}

// Shows `feed` (null: the panel has none) of the state of change `change`,
// ties among its refusals in the order of `kinds`.
function showFeed(feed, change, kinds) {
  if (feed === undefined || change < feedShown.change) return;
  feedShown.change = change;
  const key = JSON.stringify(feed);
  if (key === feedShown.key) return;
  feedShown.key = key;
  const box = $('feed'), banner = $('feed-banner'), picture = $('picture');
  if (feed === null) {
    box.hidden = banner.hidden = true;
    delete picture.dataset.feed;
    return;
  }
  const view = feedView(feed, kinds);
  box.hidden = false;
  if (box.title !== view.title) box.title = view.title;
  setText('feed-status', view.status);
  setText('feed-refusal', view.refusal);
  if ($('feed-refusal').title !== view.refusal) $('feed-refusal').title = view.refusal;
  setText('feed-banner', view.banner);
  banner.hidden = !view.banner;
  if (box.dataset.feed !== view.mode) box.dataset.feed = picture.dataset.feed = view.mode;
}

// ----- the picture -----

// Outlines of click areas over the picture: each {x, y, width, height} in
// picture pixels, with its label, what it does (`does`) and title. Each
// outline shows its number and a sign of what it does inside it; the
// legend (#legend) says it in words.
const doesSign = { increment: '+', decrement: '−', toggle: 'push' };
function buildAreas(areas) {
  const box = $('areas');
  box.replaceChildren();
  for (const a of areas) {
    const div = document.createElement('div');
    div.dataset.x = a.x; div.dataset.y = a.y; div.dataset.w = a.width; div.dataset.h = a.height;
    div.title = a.title;
    div.append(Object.assign(document.createElement('span'), { textContent: a.label }));
    div.firstChild.dataset.sign = doesSign[a.does] ?? '';
    box.append(div);
  }
  box.hidden = !$('outline').checked;
}

// What a click area does, as its outline's title says.
function areaTitle(area, n) {
  return 'click area ' + (n + 1) + (area.does ? ': ' + area.does : '') + (area.repeats ? ', repeats while held' : '');
}

// The click area under a panel pixel (the first in list order, as the bench
// takes a click), or within `reach` panel pixels the nearest: a finger is
// broader than a knob's half. `areas`: [{x, y, width, height, middle, ...}]
// on the panel.
function areaAt(areas, x, y, reach = 0) {
  const px = x + 0.5, py = y + 0.5;
  let best = null, bestDistance = Infinity;
  for (const a of areas) {
    const dx = Math.max(a.x - px, 0, px - (a.x + a.width)), dy = Math.max(a.y - py, 0, py - (a.y + a.height));
    const distance = Math.hypot(dx, dy);
    if (distance === 0) return a;
    if (distance <= reach && distance < bestDistance) [best, bestDistance] = [a, distance];
  }
  return best;
}

// The areas of every gauge on the panel, from /api/panel: each with its
// gauge, number and what it does.
function panelAreas(info) {
  return info.gauges.flatMap((g) => g.areas.map((a, n) => ({ ...a.onPanel, middle: a.middle, gauge: g.gauge, n,
    does: a.does, repeats: a.repeats, label: String(n + 1), title: g.gauge + ': ' + areaTitle(a, n),
    place: { x: g.x, y: g.y, width: g.width, height: g.height } })));
}

// The picture (width x height), its outlines and the marks over it shown
// `scale` times as large.
function applyScale(width, height, scale) {
  $('picture').style.width = width * scale + 'px';
  $('picture').style.height = height * scale + 'px';
  for (const div of document.querySelectorAll('#areas > div, #marks > div')) {
    div.style.left = div.dataset.x * scale + 'px';
    div.style.top = div.dataset.y * scale + 'px';
    div.style.width = div.dataset.w * scale + 'px';
    div.style.height = div.dataset.h * scale + 'px';
  }
  // A label that would not fit its area shows its number only.
  for (const div of $('areas').children) {
    if (div.dataset.w * scale < 14 || div.dataset.h * scale < 24) div.dataset.small = '';
    else delete div.dataset.small;
  }
  for (const b of $('scales').children) b.classList.toggle('on', Number(b.dataset.scale) === scale);
}

// The picture's own pixel under the mouse.
function picturePixel(event, scale) {
  const box = $('picture').getBoundingClientRect();
  return { x: Math.floor((event.clientX - box.left) / scale), y: Math.floor((event.clientY - box.top) / scale) };
}

// ----- the button -----

// While it is held, the page says so every renewPeriod ms: a page closed
// mid-hold lets the bench let go after its lease (1.5 s).
const renewPeriod = 400;

const button = {
  held: false,
  renewing: null,  // the interval that renews the hold
  click: Math.floor(Math.random() * 2 ** 40),  // numbers presses and their releases; apart from other pages'
  pressed: 0,  // the number of the last press
  queue: Promise.resolve(),  // the button's requests, one after another
  // Names this page to the bench: its hold is its own, which another
  // page's press does not end.
  page: Math.random().toString(36).slice(2, 12),
  gauge: null,  // the place of the gauge pressed, {x, y, width, height} on the panel
};

// A press and its release go out in order: each request of the button only
// once the one before it has been answered, so that a release cannot
// overtake its press and leave the knob turning. Both carry the click's
// number, which lets the server tell the order even so.
function sendButton(path, params, answered) {
  button.queue = button.queue
    .then(async () => answered(await request('POST', path, { ...params, page: button.page })))
    .catch((e) => showError(e.message));
}

// `place`: the gauge pressed, whose edge ends the hold (see leftGauge).
function pressButton(params, answered, place = null) {
  button.held = true;
  button.gauge = place;
  button.pressed = ++button.click;
  sendButton('/api/press', { ...params, click: button.pressed }, answered);
  clearInterval(button.renewing);
  button.renewing = setInterval(() => request('POST', '/api/held', { page: button.page }).catch(() => {}), renewPeriod);
}

function releaseButton(params, answered) {
  if (!button.held) return;
  button.held = false;
  button.gauge = null;
  clearInterval(button.renewing);
  sendButton('/api/release', { ...params, click: button.pressed }, answered);
}

// A click and its release at once: one step of a knob.
function clickButton(params, answered) {
  if (button.held) return;
  pressButton(params, answered);
  releaseButton({}, answered);
}

// Whether panel pixel (x, y) lies off the gauge the button was pressed on:
// a hold ends where the pointer leaves its gauge.
function leftGauge(x, y) {
  const g = button.gauge;
  return button.held && g !== null && (x < g.x || y < g.y || x >= g.x + g.width || y >= g.y + g.height);
}

// A press at a panel pixel by `event`: a touch or a pen that lands on no
// click area reaches the nearest within `reach` panel pixels, at its middle.
function pressAt(areas, at, event, reach, answered) {
  const near = event.pointerType === 'mouse' ? areaAt(areas, at.x, at.y) : areaAt(areas, at.x, at.y, reach);
  const target = near && !areaAt(areas, at.x, at.y) ? near.middle : at;
  pressButton(target, answered, near?.place ?? null);
}

// The page's controls: the scale buttons, the outline switch, the
// button on the picture, and the sweep's (`sweep(path, params)` asks the
// bench to start or stop one).
function listenToControls(bench, { press, release, move, showScale, showOutlines, sweep }) {
  for (const b of $('scales').children)
    b.addEventListener('click', () => { bench.scale = Number(b.dataset.scale); showScale(); });
  $('outline').addEventListener('change', showOutlines);
  // A mouse, a pen or a finger: the pointer held down holds the button.
  $('picture').addEventListener('pointerdown', press);
  $('picture').addEventListener('pointermove', move);
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);
  $('picture').addEventListener('pointerleave', release);
  $('picture').addEventListener('contextmenu', (e) => e.preventDefault());
  $('sweep-start').addEventListener('click', () => toggleSweep(sweep));
  $('sweep-var').addEventListener('change', () => bench.info && sweepRange(bench.info.variables));
}
