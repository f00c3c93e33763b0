// The live bench: picks a gauge, keeps asking the server for frames and
// pictures, and turns the controls, clicks and sweeps into requests. All
// state lives in the server, so every page open on a gauge sees the same.
'use strict';

const tickPeriod = 25;  // ms between frame requests: up to 40 a second (the server allows 50)
const $ = (id) => document.getElementById(id);

const bench = {
  gauges: [],
  listedAt: 0,        // when the gauges were last listed
  current: null,      // {module, gauge}
  info: null,         // /api/gauge: face, click areas, variables, and the number of the module's load they are of
  following: null,    // a follow under way
  scale: 2,
  have: 0,            // the picture version shown
  held: false,
  click: Math.floor(Math.random() * 2 ** 40),  // numbers presses and their releases; apart from other pages'
  pressed: 0,         // the number of the last press
  button: Promise.resolve(),  // the button's requests, one after another
  sweep: null,        // {id, from, to, seconds, bounce, started}
  frames: [],         // [time, frame] of recent answers, for the rate
  pictures: [],       // times the picture changed
  failed: false,
  actions: 0,         // counts what the person did; older answers leave the controls alone
  setting: 0,         // sets on their way: a tick may overtake them, so no answer moves the controls meanwhile
};

// ----- requests -----

// Answers of requests sent before the person's last action must not put
// back the controls they just moved; they still bring the picture.
async function request(method, path, params) {
  const sent = bench.actions;
  const query = new URLSearchParams(params).toString();
  const response = await fetch(path + (query ? '?' + query : ''), { method, cache: 'no-store' });
  const text = await response.text();
  if (!response.ok) throw new Error(text.trim() || response.statusText);
  const answer = JSON.parse(text);
  if (answer && typeof answer === 'object') answer.current = sent === bench.actions;
  return answer;
}

function where() {
  return { module: bench.current.module, gauge: bench.current.gauge };
}

function showError(message) {
  $('error').textContent = message;
  $('error').hidden = !message;
}

// Why the module stopped (null while it runs), with the button that loads it again.
function showFault(fault) {
  $('fault').hidden = fault === null || fault === undefined;
  $('fault-reason').textContent = fault || '';
}

// ----- the picker -----

// Every gauge of every module; a module that did not load is listed by its
// file, so that it can be picked and reloaded.
async function listGauges() {
  bench.listedAt = performance.now();
  bench.gauges = await request('GET', '/api/gauges');
  const options = bench.gauges.map((g) => new Option(
    g.gauge === null ? g.file + ' (stopped: no gauges)' : g.gauge + ' (' + g.file + ', version ' + g.version + ')',
    g.module + '/' + (g.gauge ?? '')));
  $('gauge').replaceChildren(...options);
  if (bench.current) $('gauge').value = bench.current.module + '/' + bench.current.gauge;
}

// After the module was loaded again (by Reload, or by the server when its
// file was rebuilt): lists the gauges afresh (a new build may have others)
// and comes back to the gauge shown if it is still there (or its module
// still stopped), with its sweep, else to the module's first gauge.
function follow() {
  bench.following ??= (async () => {
    const { module, gauge } = bench.current;
    const sweep = bench.sweep;
    try {
      await listGauges();
      const ofModule = bench.gauges.filter((g) => g.module === module);
      const keep = !ofModule.length || ofModule.some((g) => g.gauge === gauge || g.gauge === null);
      await pick(module, keep ? gauge : ofModule[0].gauge);
      if (keep && sweep) {
        bench.sweep = sweep;
        $('sweep-start').textContent = 'Stop';
      }
    } catch (e) {
      showError(e.message);
    } finally {
      bench.following = null;
    }
  })();
  return bench.following;
}

// A tick refused (its gauge gone from a rebuilt module, say): whether the
// module was loaded again since its info was fetched, from the gauge list
// asked at most once a second.
async function reloadedSince(info) {
  if (performance.now() - bench.listedAt < 1000) return false;
  await listGauges();
  return bench.gauges.some((g) => g.module === info.module && g.load !== info.load);
}

// Loads the current module's file again.
async function reload() {
  try {
    await request('POST', '/api/reload', { module: bench.current.module });
  } catch (e) {
    showError(e.message);
    return;
  }
  await follow();
}

// ----- picking a gauge -----

async function pick(module, gauge) {
  bench.current = { module, gauge };
  bench.info = null;
  bench.have = 0;
  bench.sweep = null;
  $('sweep-start').textContent = 'Start';
  history.replaceState(null, '', '?module=' + module + '&gauge=' + encodeURIComponent(gauge));
  $('gauge').value = module + '/' + gauge;
  try {
    bench.info = await request('GET', '/api/gauge', where());
    showError('');
    showFault(bench.info.fault);
  } catch (e) {
    showError(e.message);
    return;
  }
  buildVariables();
  buildAreas();
  applyScale();
}

function buildVariables() {
  const box = $('variables');
  box.replaceChildren();
  const sweepVar = $('sweep-var');
  const swept = sweepVar.value;
  sweepVar.replaceChildren();
  for (const v of bench.info.variables) {
    const row = document.createElement('div');
    row.className = 'variable';
    row.innerHTML = '<span class="name"></span>';
    row.querySelector('.name').append(v.name + ' ', Object.assign(document.createElement('small'), { textContent: '(' + v.id + ')' }));
    if (v.switch) {
      const toggle = Object.assign(document.createElement('input'), { type: 'checkbox', id: 'switch-' + v.id });
      toggle.addEventListener('change', () => setVariable(v.id, toggle.checked ? '1' : '0'));
      row.append(toggle);
    } else {
      const step = v.max - v.min > 20 ? 1 : 0.01;
      const slider = Object.assign(document.createElement('input'),
        { type: 'range', id: 'slider-' + v.id, min: v.min, max: v.max, step, value: 0 });
      slider.addEventListener('input', () => setVariable(v.id, slider.value));
      row.append(slider);
    }
    const field = Object.assign(document.createElement('input'), { id: 'value-' + v.id, size: 8, value: '0' });
    // While a person types, the field keeps what they typed; once set, it
    // follows the variable again.
    field.addEventListener('input', () => { field.dataset.editing = '1'; });
    field.addEventListener('keydown', (e) => { if (e.key === 'Enter') setVariable(v.id, field.value.trim(), field); });
    field.addEventListener('change', () => setVariable(v.id, field.value.trim(), field));
    row.append(field);
    box.append(row);
    if (!v.switch) sweepVar.append(new Option(v.name + ' (' + v.id + ')', v.id));
  }
  // A variable read before too keeps the sweep's range as it was set.
  if ([...sweepVar.options].some((o) => o.value === swept)) sweepVar.value = swept;
  else sweepRange();
}

function buildAreas() {
  const box = $('areas');
  box.replaceChildren();
  bench.info.areas.forEach((a, n) => {
    const div = document.createElement('div');
    div.dataset.x = a.x; div.dataset.y = a.y; div.dataset.w = a.width; div.dataset.h = a.height;
    div.title = 'click area ' + (n + 1) + (a.does ? ': ' + a.does : '') + (a.repeats ? ', repeats while held' : '');
    div.append(Object.assign(document.createElement('span'), { textContent: String(n + 1) }));
    box.append(div);
  });
  box.hidden = !$('outline').checked;
}

function applyScale() {
  if (!bench.info) return;
  const s = bench.scale;
  $('picture').style.width = bench.info.width * s + 'px';
  $('picture').style.height = bench.info.height * s + 'px';
  for (const div of $('areas').children) {
    div.style.left = div.dataset.x * s + 'px';
    div.style.top = div.dataset.y * s + 'px';
    div.style.width = div.dataset.w * s + 'px';
    div.style.height = div.dataset.h * s + 'px';
  }
  for (const b of $('scales').children) b.classList.toggle('on', Number(b.dataset.scale) === s);
}

// ----- inputs -----

async function setVariable(id, value, field) {
  if (!bench.current) return;
  ++bench.actions;
  ++bench.setting;
  try {
    if (field) delete field.dataset.editing;
    let answer;
    try {
      answer = await request('POST', '/api/set', { ...where(), id, value });
    } finally {
      --bench.setting;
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

function facePixel(event) {
  const box = $('picture').getBoundingClientRect();
  return { x: Math.floor((event.clientX - box.left) / bench.scale), y: Math.floor((event.clientY - box.top) / bench.scale) };
}

// A press and its release go out in order: each request of the button only
// once the one before it has been answered, so that a release cannot
// overtake its press and leave the knob turning. Both carry the click's
// number, which lets the server tell the order even so.
function sendButton(path, params) {
  bench.button = bench.button
    .then(async () => show(await request('POST', path, params)))
    .catch((e) => showError(e.message));
}

function press(event) {
  if (!bench.current || event.button !== 0) return;
  event.preventDefault();
  bench.held = true;
  bench.pressed = ++bench.click;
  sendButton('/api/press', { ...where(), ...facePixel(event), click: bench.pressed });
}

function release() {
  if (!bench.held) return;
  bench.held = false;
  sendButton('/api/release', { ...where(), click: bench.pressed });
}

// A sweep runs over the chosen variable's whole range unless told otherwise.
function sweepRange() {
  const v = bench.info.variables.find((v) => v.id === Number($('sweep-var').value));
  if (!v) return;
  $('sweep-from').value = v.min;
  $('sweep-to').value = v.max;
}

// The value a running sweep gives now, and whether it has ended.
function sweepValue(now) {
  const s = bench.sweep;
  let phase = (now - s.started) / (s.seconds * 1000);
  let ended = false;
  if (s.bounce) {
    phase %= 2;
    if (phase > 1) phase = 2 - phase;
  } else if (phase >= 1) {
    phase = 1;
    ended = true;
  }
  return { value: s.from + (s.to - s.from) * phase, ended };
}

function toggleSweep() {
  if (bench.sweep) {
    bench.sweep = null;
    $('sweep-start').textContent = 'Start';
    return;
  }
  const from = Number($('sweep-from').value), to = Number($('sweep-to').value);
  const seconds = Number($('sweep-seconds').value);
  if (!Number.isFinite(from) || !Number.isFinite(to) || !(seconds > 0)) {
    showError('a sweep needs two finite values and a time of more than 0 s');
    return;
  }
  bench.sweep = { id: Number($('sweep-var').value), from, to, seconds, bounce: $('sweep-mode').value === 'bounce',
                  started: performance.now() };
  $('sweep-start').textContent = 'Stop';
}

// ----- the loop -----

async function tick() {
  const began = performance.now();
  const info = bench.info;
  if (bench.current && info) {
    const params = { ...where(), have: bench.have };
    if (bench.held) params.held = 1;
    if (bench.sweep) {
      const { value, ended } = sweepValue(began);
      params.id = bench.sweep.id;
      params.value = value;
      if (ended) toggleSweep();
    }
    try {
      const state = await request('POST', '/api/tick', params);
      show(state);
      if (bench.failed) showError('');
      bench.failed = false;
      if (state.load !== info.load && info === bench.info) await follow();
    } catch (e) {
      bench.failed = true;
      showError(e.message);
      if (await reloadedSince(info).catch(() => false) && info === bench.info) await follow();
    }
  }
  setTimeout(tick, Math.max(0, tickPeriod - (performance.now() - began)));
}

function show(state) {
  const now = performance.now();
  if (state.picture.png) {
    $('picture').src = 'data:image/png;base64,' + state.picture.png;
    bench.pictures.push(now);
  }
  bench.have = state.picture.version;
  $('picture').dataset.version = state.picture.version;
  $('picture').dataset.load = state.load;
  $('picture').dataset.held = state.held;
  bench.frames.push([now, state.frame]);
  while (bench.frames.length && bench.frames[0][0] < now - 1000) bench.frames.shift();
  while (bench.pictures.length && bench.pictures[0] < now - 1000) bench.pictures.shift();
  const ran = bench.frames.length > 1 ? bench.frames.at(-1)[1] - bench.frames[0][1] : 0;
  $('rate').textContent = 'frame ' + state.frame + ' · ' + ran + ' frames/s · ' + bench.pictures.length + ' pictures/s';

  showFault(state.fault);

  for (const v of state.current === false || bench.setting > 0 ? [] : state.variables) {
    const text = String(v.value);
    const field = $('value-' + v.id), slider = $('slider-' + v.id), toggle = $('switch-' + v.id);
    if (field && !field.dataset.editing) field.value = text;
    if (slider && !slider.matches(':active') && Number.isFinite(Number(v.value))) slider.value = v.value;
    if (toggle) toggle.checked = Number(v.value) === 1;
  }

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
  if (document.activeElement !== $('command')) $('command').value = state.command;
  if (document.activeElement !== $('steps') && $('steps').value !== state.steps) {
    $('steps').value = state.steps;
    $('steps-download').href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(state.steps);
    $('steps-download').download = state.gauge + '.steps';
  }
}

// ----- start -----

async function main() {
  for (const b of $('scales').children)
    b.addEventListener('click', () => { bench.scale = Number(b.dataset.scale); applyScale(); });
  $('outline').addEventListener('change', () => { $('areas').hidden = !$('outline').checked; });
  $('picture').addEventListener('mousedown', press);
  window.addEventListener('mouseup', release);
  $('picture').addEventListener('mouseleave', release);
  $('sweep-start').addEventListener('click', toggleSweep);
  $('sweep-var').addEventListener('change', sweepRange);
  $('copy').addEventListener('click', () => navigator.clipboard && navigator.clipboard.writeText($('command').value));
  $('reload').addEventListener('click', reload);
  $('gauge').addEventListener('change', () => {
    const value = $('gauge').value, slash = value.indexOf('/');
    pick(Number(value.slice(0, slash)), value.slice(slash + 1));
  });

  try {
    await listGauges();
  } catch (e) {
    showError(e.message);
    return;
  }
  const asked = new URLSearchParams(location.search);
  // An empty gauge is that of a stopped module: the first of the list now.
  if (asked.get('gauge')) await pick(Number(asked.get('module') || 0), asked.get('gauge'));
  else if (bench.gauges.length) await pick(bench.gauges[0].module, bench.gauges[0].gauge ?? '');
  tick();
}

main();
