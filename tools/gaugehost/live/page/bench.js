// The live bench: the gauges of a panel file, or of modules served alone
// (side by side), live; their variables; clicks at panel pixels (the
// server sends each to the gauge under it); a gauge's details; Reproduce;
// and Record and Play. All state lives in the server, so every page open
// on the bench sees the same: the picture and the state come on the page's
// stream (stream.js), drawn at the scale shown times the screen's pixel
// ratio, so that 2x and 3x are drawn at that size by the server.
'use strict';


const asked = new URLSearchParams(location.search);

const bench = {
  info: null,         // /api/panel: size, modules, gauges, variables, and the number of the load they are of
  following: null,    // a follow under way
  followedAt: 0,      // when the layout was last asked for
  gauge: asked.get('gauge') || '',  // the gauge whose details are shown: last clicked, or picked
  scale: [1, 2, 3].includes(Number(asked.get('scale'))) ? Number(asked.get('scale')) : 1,
  rate: rateMeter(),
  stream: null,       // the stream open
  streamOpened: '',   // what the stream open was opened with
  modulesShown: '',   // the modules' faults as last shown
  shown: null,        // the last state shown: the stream sends a state only when it changes
  latest: null,       // the last state the stream brought
  areas: [],          // every click area on the panel (controls.js panelAreas)
  lost: false,        // the stream lost the server: it is followed afresh on its return
  noted: 0,           // the load whose rebuild the note told
};

// A finger reaches the nearest click area this many CSS pixels away.
const fingerReach = 12;

function where() {
  return bench.gauge ? { gauge: bench.gauge } : {};
}

// The address keeps the gauge shown and the scale, so that a reload of
// the page comes back to them.
function remember() {
  const query = new URLSearchParams();
  if (bench.gauge) query.set('gauge', bench.gauge);
  if (bench.scale !== 1) query.set('scale', bench.scale);
  const address = location.pathname + (query.size ? '?' + query : '');
  if (address !== location.pathname + location.search) history.replaceState(null, '', address);
}

function showGauge(gauge) {
  bench.gauge = $('gauge').value = gauge;
  remember();
  stream();
}

// A state the stream brought: it moves the controls only if no answer the
// page had is newer; another load is followed.
function streamedState(state) {
  state.current = streamedIsCurrent(state);
  bench.rate.bench(state);
  bench.latest = state;
  show(state);
  if (state.load !== bench.info?.load) follow();
}

// The stream sends a state only when it changes: one that came while a set
// was on its way is shown once the sets are answered.
page.settled = () => {
  if (bench.latest && !bench.latest.current) streamedState(bench.latest);
};

// The stream, opened again when the gauge shown or the scale changes.
function stream() {
  if (!bench.info) return;
  const params = { scale: bench.scale * devicePixelRatio, ...where() };
  const key = JSON.stringify(params);
  if (key === bench.streamOpened) return;
  bench.stream?.close();
  bench.streamOpened = key;
  bench.stream = openStream($('picture'), params, {
    onState: streamedState,
    onDrawn: (drawn) => {
      if (drawn.drew) $('picture').dataset.drawn = drawn.frame;
      bench.rate(drawn);
    },
    onError: streamError,
    stateInterval: 100,
  });
}

// The stream failed (the server stopped: it tries again by itself), or came
// back (''): then the panel is followed afresh, it may have been served anew.
function streamError(message) {
  if (message) {
    bench.lost = true;
    showError(message === stoppedMessage || /fetch|network/i.test(message) ? stoppedMessage : message);
    return;
  }
  showError('');
  if (bench.lost) {
    bench.lost = false;
    follow();
  }
}

// ----- the panel -----

// Its layout and variables, afresh: at the start, and after every load (a
// reload, a Record or Play, or the server following a rebuilt file). The
// gauge shown stays if the panel still has it.
function follow() {
  bench.following ??= (async () => {
    bench.followedAt = performance.now();
    try {
      bench.info = await request('GET', '/api/panel');
      const gauges = bench.info.gauges;
      // A panel that will not load lists no gauges: the one shown is kept for its return.
      if (gauges.length && !gauges.some((g) => g.gauge === bench.gauge)) bench.gauge = gauges[0].gauge;
      setText('panel-file', bench.info.file);
      $('gauge').replaceChildren(...pickerOptions(gauges));
      showGauge(bench.gauge);
      showFault(bench.info.fault);
      showRebuilt(bench.info);
      buildVariables(bench.info.variables, gauges, (id, value, field) => setVariable('/api/set', where(), id, value, field, show));
      bench.areas = panelAreas(bench.info);
      buildAreas(bench.areas);
      buildLegend(gauges);
      buildMarks(gauges);
      bench.modulesShown = '';
      showModules(bench.info.modules);
      showScale();
      // The controls built afresh show the state as it stands.
      if (bench.shown) show(bench.shown);
      page.followed?.(bench.info);  // Edit mode (edit.js)
    } catch (e) {
      showError(e.message);
    } finally {
      bench.following = null;
    }
  })();
  return bench.following;
}

// The picker: each gauge once (a gauge placed twice is one gauge, whose
// details are the same at each place), told apart by its file and place.
function pickerOptions(gauges) {
  const places = new Map();
  for (const g of gauges) {
    if (!places.has(g.gauge)) places.set(g.gauge, []);
    places.get(g.gauge).push(g);
  }
  return [...places.values()].map(([g, ...more]) => {
    const option = new Option(gaugeTitle(g, more.length + 1), g.gauge);
    option.title = 'at ' + [g, ...more].map((p) => p.x + ',' + p.y).join(' · ');
    return option;
  });
}

function gaugeTitle(g, places = 1) {
  return g.gauge + ' (' + g.file + ', version ' + g.version + ')' + (places > 1 ? ', at ' + places + ' places' : '');
}

// What each click area does, in words, under the picture while the
// outlines are shown: a gauge's areas on one line each.
function buildLegend(gauges) {
  const seen = new Set();
  $('legend').replaceChildren(...gauges.filter((g) => !seen.has(g.gauge) && seen.add(g.gauge) && g.areas.length)
    .map((g) => {
      const li = document.createElement('li');
      li.append(Object.assign(document.createElement('b'), { textContent: g.gauge }), ': ',
                g.areas.map((a, n) => (n + 1) + ' ' + (a.does || 'click') + (a.repeats ? ' (held: repeats)' : '')).join(' · '));
      return li;
    }));
  $('legend').hidden = !$('outline').checked;
}

function showOutlines() {
  $('areas').hidden = $('legend').hidden = !$('outline').checked;
}

// A rebuild that loaded files again (the gauges maybe the same) says so for
// a few seconds, over the picture's corner.
let noteTimer = 0;
function showRebuilt(info) {
  if (!info.rebuilt || info.rebuilt.load !== info.load || bench.noted === info.load) return;
  bench.noted = info.load;
  const time = new Date().toLocaleTimeString([], { hour12: false });
  setText('note', info.rebuilt.files.join(', ') + ' rebuilt: loaded again at ' + time);
  $('note').hidden = false;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => { $('note').hidden = true; }, 8000);
}

// A mark over each gauge, shown while its module is stopped.
function buildMarks(gauges) {
  $('marks').replaceChildren(...gauges.map((g) => {
    const mark = document.createElement('div');
    Object.assign(mark.dataset, { x: g.x, y: g.y, w: g.width, h: g.height, gauge: g.gauge, module: g.module ?? '' });
    mark.hidden = true;
    mark.append(document.createElement('span'));
    return mark;
  }));
}

// The modules stopped (a fault, or a file that would not load): each with
// its reason and a button that loads it again, its gauges marked on the
// picture and in the picker; the other modules' gauges go on.
function showModules(modules) {
  if (!modules) return;
  const shown = JSON.stringify(modules);
  if (shown === bench.modulesShown) return;
  bench.modulesShown = shown;
  $('stopped').replaceChildren(...modules.flatMap((m, i) => {
    if (m.fault === null) return [];
    const banner = Object.assign(document.createElement('div'), { className: 'banner fault module' });
    banner.dataset.module = i;
    const reload = Object.assign(document.createElement('button'), { textContent: 'Reload ' + m.file });
    reload.addEventListener('click', () => panelAction('/api/reload', { module: i }));
    banner.append(Object.assign(document.createElement('strong'), { textContent: m.file + ' stopped:' }), ' ',
                  Object.assign(document.createElement('span'), { className: 'reason', textContent: m.fault }), ' ', reload);
    return [banner];
  }));
  const stopped = (g) => modules[g.module]?.fault ?? null;
  for (const mark of $('marks').children) {
    const fault = mark.dataset.module === '' ? null : modules[Number(mark.dataset.module)]?.fault ?? null;
    mark.hidden = fault === null;
    mark.title = fault ?? '';
    mark.firstChild.textContent = fault === null ? '' : 'stopped';
  }
  for (const option of $('gauge').options) {
    const g = bench.info?.gauges.find((g) => g.gauge === option.value);
    const places = bench.info?.gauges.filter((p) => p.gauge === option.value).length ?? 1;
    if (g) option.textContent = gaugeTitle(g, places) + (stopped(g) ? ', stopped' : '');
  }
}

function showScale() {
  if (bench.info) applyScale(bench.info.width, bench.info.height, bench.scale);
  remember();
  stream();
}

// Asks the server something about the whole bench (reload, Record, Stop,
// Play) and shows its answer; a load it began is followed. A Record or Play
// refused while a recording is under way (another page's, perhaps) says
// why, and once the person agrees, asks again to end that recording (it is
// saved to its file).
async function panelAction(path, params, body, { endsRecording = false } = {}) {
  ++page.actions;
  try {
    let state;
    try {
      state = await request('POST', path, { ...where(), ...params }, body);
    } catch (e) {
      if (!endsRecording || e.status !== 409 || !/recording is under way/.test(e.message)) throw e;
      showError(e.message);
      if (!confirm(e.message + '\n\nEnd that recording (it is saved to its file) and go on?')) return null;
      state = await request('POST', path, { ...where(), ...params, end: 1 }, body);
    }
    show(state);
    showError('');
    if (state.load !== bench.info?.load) await follow();
    return state;
  } catch (e) {
    showError(e.message);
    return null;
  }
}

// ----- clicks -----

// The press's answer names the gauge pressed, whose details are then shown.
function pressed(state) {
  if (state.pressed) showGauge(state.pressed);
  show(state);
}

function press(event) {
  if (!bench.info || event.button !== 0 || button.held) return;
  event.preventDefault();
  const at = picturePixel(event, bench.scale);
  pressAt(bench.areas, at, event, fingerReach / bench.scale, pressed);
}

function release() {
  releaseButton(where(), show);
}

// The picture's title says what the area under the mouse does; a hold ends
// where the pointer leaves the gauge pressed.
function move(event) {
  if (!bench.info) return;
  const at = picturePixel(event, bench.scale);
  if (leftGauge(at.x, at.y)) release();
  const area = areaAt(bench.areas, at.x, at.y);
  const title = area ? area.title : '';
  if ($('picture').title !== title) $('picture').title = title;
}

// ----- record and play -----

// Record and Play stop a sweep (the bench does).
async function record() {
  await panelAction('/api/record', {}, undefined, { endsRecording: true });
}

async function stop() {
  const state = await panelAction('/api/stop');
  if (state && state.steps !== undefined) {
    $('steps').value = state.steps;
    showDownload();
  }
}

async function play() {
  await panelAction('/api/play', { name: $('steps').dataset.name || 'steps' }, $('steps').value,
                    { endsRecording: true });
}

function showDownload() {
  $('steps-download').href = textAddress($('steps').value);
  $('steps-download').hidden = !$('steps').value;
}

async function chooseFile() {
  const file = $('play-file').files[0];
  if (!file) return;
  $('steps').value = await file.text();
  $('steps').dataset.name = file.name;
  showDownload();
}

// ----- answers -----

function textAddress(text) {
  return 'data:text/plain;charset=utf-8,' + encodeURIComponent(text);
}

// The render command and the steps file that draw the picture seen (of the
// gauge shown, for modules served alone), but while the person is in one.
function showReproduce(reproduce) {
  $('reproduce').hidden = !reproduce;
  if (!reproduce) return;
  if (document.activeElement !== $('command') && $('command').value !== reproduce.command)
    $('command').value = reproduce.command;
  if (document.activeElement !== $('reproduce-steps') && $('reproduce-steps').value !== reproduce.steps) {
    $('reproduce-steps').value = reproduce.steps;
    $('reproduce-download').href = textAddress(reproduce.steps);
  }
}

// A state, from the stream or a request's answer: written only where it
// changed.
function show(state) {
  if (state.current !== false) bench.shown = state;
  const picture = $('picture').dataset;
  for (const [key, value] of [['load', state.load], ['held', state.held], ['playing', state.playing !== null],
                              ['recording', state.recording]])
    if (picture[key] !== String(value)) picture[key] = value;
  showFault(state.fault);
  showModules(state.modules);
  showFeed(state.feed, state.change, bench.info?.feedRefusals);
  showVariables(state);
  showSweep(state);
  if (state.gauge !== null && state.gauge === bench.gauge) {
    showDetails(state);
    if (state.reproduce) {
      showReproduce(state.reproduce);
      $('reproduce').dataset.frame = state.frame;
    }
  }

  $('record').disabled = state.recording || state.playing !== null;
  $('play').disabled = state.recording || state.playing !== null;
  $('stop').disabled = !state.recording && state.playing === null;
  setText('record-status', state.recording ? '● recording to ' + state.recordingFile
    : state.playing ? 'playing step ' + (state.playing.step + 1) + ' of ' + state.playing.steps
    : state.recordingError ? state.recordingError
    : state.recorded ? 'saved in ' + state.recordingFile : '');
}

// ----- start -----

async function main() {
  listenToControls(bench, { press, release, move, showScale, showOutlines, sweep: panelAction });
  $('reload').addEventListener('click', () => panelAction('/api/reload'));
  $('reload-panel').addEventListener('click', () => panelAction('/api/reload'));
  $('copy').addEventListener('click', () => navigator.clipboard?.writeText($('command').value));
  $('record').addEventListener('click', record);
  $('stop').addEventListener('click', stop);
  $('play').addEventListener('click', play);
  $('play-file').addEventListener('change', chooseFile);
  $('steps').addEventListener('input', () => { delete $('steps').dataset.name; showDownload(); });
  $('gauge').addEventListener('change', () => showGauge($('gauge').value));

  await follow();
  stream();
}

main();
