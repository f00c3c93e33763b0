// The panel bench: the panel of a panel file live, its variables, clicks
// at panel pixels (the server sends each to the gauge under it), a gauge's
// details, and Record and Play. All state lives in the server, so every
// page open on the panel sees the same.
'use strict';


const bench = {
  info: null,         // /api/panel: size, gauges, variables, and the number of the load they are of
  following: null,    // a follow under way
  followedAt: 0,      // when the layout was last asked for
  gauge: '',          // the gauge whose details are shown: last clicked, or picked
  scale: 1,
  have: 0,            // the picture version shown
  rate: rateMeter(),
  failed: false,      // the last tick was refused
};

function where() {
  return bench.gauge ? { gauge: bench.gauge } : {};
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
      const names = bench.info.gauges.map((g) => g.gauge);
      // A panel that will not load lists no gauges: the one shown is kept for its return.
      if (names.length && !names.includes(bench.gauge)) bench.gauge = names[0];
      $('panel-file').textContent = bench.info.file;
      $('gauge').replaceChildren(...bench.info.gauges.map((g) =>
        new Option(g.gauge + ' (' + g.file + ', version ' + g.version + ')', g.gauge)));
      $('gauge').value = bench.gauge;
      showFault(bench.info.fault);
      buildVariables(bench.info.variables, (id, value, field) => setVariable('/api/set', where(), id, value, field, show));
      buildAreas(bench.info.gauges.flatMap((g) => g.areas.map((a, n) => onPanel(g, a, n))));
      showScale();
    } catch (e) {
      showError(e.message);
    } finally {
      bench.following = null;
    }
  })();
  return bench.following;
}

// A gauge's click area at its place on the panel.
function onPanel(g, area, n) {
  const sx = g.width / g.faceWidth, sy = g.height / g.faceHeight;
  return { x: g.x + area.x * sx, y: g.y + area.y * sy, width: area.width * sx, height: area.height * sy,
           title: g.gauge + ': ' + areaTitle(area, n) };
}

function showScale() {
  if (bench.info) applyScale(bench.info.width, bench.info.height, bench.scale);
}

// Asks the server something about the whole panel (reload, Record, Stop,
// Play) and shows its answer; a load it began is followed.
async function panelAction(path, params, body) {
  ++page.actions;
  try {
    const state = await request('POST', path, { ...where(), ...params }, body);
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
  if (state.pressed) bench.gauge = $('gauge').value = state.pressed;
  show(state);
}

function press(event) {
  if (!bench.info || event.button !== 0) return;
  event.preventDefault();
  pressButton(picturePixel(event, bench.scale), pressed);
}

function release() {
  releaseButton(where(), show);
}

// ----- record and play -----

async function record() {
  stopSweep();
  await panelAction('/api/record');
}

async function stop() {
  const state = await panelAction('/api/stop');
  if (state && state.steps !== undefined) {
    $('steps').value = state.steps;
    showDownload();
  }
}

async function play() {
  stopSweep();
  await panelAction('/api/play', { name: $('steps').dataset.name || 'steps' }, $('steps').value);
}

function showDownload() {
  $('steps-download').href = 'data:text/plain;charset=utf-8,' + encodeURIComponent($('steps').value);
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

function show(state) {
  if (state.picture.png) $('picture').src = 'data:image/png;base64,' + state.picture.png;
  bench.have = state.picture.version;
  const picture = $('picture').dataset;
  picture.version = state.picture.version;
  picture.load = state.load;
  picture.held = state.held;
  picture.playing = state.playing !== null;
  picture.recording = state.recording;
  bench.rate(state, Boolean(state.picture.png));
  showFault(state.fault);
  showVariables(state);
  if (state.gauge !== null && state.gauge === bench.gauge) showDetails(state);

  $('record').disabled = state.recording || state.playing !== null;
  $('play').disabled = state.recording || state.playing !== null;
  $('stop').disabled = !state.recording && state.playing === null;
  setText('record-status', state.recording ? '● recording'
    : state.playing ? 'playing step ' + (state.playing.step + 1) + ' of ' + state.playing.steps : '');
}

// ----- start -----

async function main() {
  listenToControls(bench, { press, release, showScale });
  $('reload').addEventListener('click', () => panelAction('/api/reload'));
  $('reload-panel').addEventListener('click', () => panelAction('/api/reload'));
  $('record').addEventListener('click', record);
  $('stop').addEventListener('click', stop);
  $('play').addEventListener('click', play);
  $('play-file').addEventListener('change', chooseFile);
  $('steps').addEventListener('input', () => { delete $('steps').dataset.name; showDownload(); });
  $('gauge').addEventListener('change', () => { bench.gauge = $('gauge').value; });

  await follow();
  runTicks(bench, {
    params: () => ({ ...where(), have: bench.have }),
    show,
    follow,
    // A gauge the panel no longer has, say: its layout afresh, asked for at
    // most once a second.
    recover: async () => performance.now() - bench.followedAt > 1000,
  });
}

main();
