// The live bench: picks a gauge, keeps asking the server for frames and
// pictures, and turns the controls, clicks and sweeps into requests. All
// state lives in the server, so every page open on a gauge sees the same.
'use strict';


const bench = {
  gauges: [],
  listedAt: 0,        // when the gauges were last listed
  current: null,      // {module, gauge}
  info: null,         // /api/gauge: face, click areas, variables, and the number of the module's load they are of
  following: null,    // a follow under way
  scale: 2,
  have: 0,            // the picture version shown
  rate: rateMeter(),
  failed: false,      // the last tick was refused
};

// ----- requests -----

function where() {
  return { module: bench.current.module, gauge: bench.current.gauge };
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
    const swept = sweep.running;
    try {
      await listGauges();
      const ofModule = bench.gauges.filter((g) => g.module === module);
      const keep = !ofModule.length || ofModule.some((g) => g.gauge === gauge || g.gauge === null);
      await pick(module, keep ? gauge : ofModule[0].gauge);
      if (keep && swept) {
        sweep.running = swept;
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
  stopSweep();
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
  buildVariables(bench.info.variables, (id, value, field) => {
    if (bench.current) setVariable('/api/set', where(), id, value, field, show);
  });
  buildAreas(bench.info.areas.map((a, n) => ({ ...a, title: areaTitle(a, n) })));
  showScale();
}

function showScale() {
  if (bench.info) applyScale(bench.info.width, bench.info.height, bench.scale);
}

// ----- inputs -----

function press(event) {
  if (!bench.current || event.button !== 0) return;
  event.preventDefault();
  pressButton({ ...where(), ...picturePixel(event, bench.scale) }, show);
}

function release() {
  releaseButton(where(), show);
}

// ----- answers -----

function show(state) {
  if (state.picture.png) $('picture').src = 'data:image/png;base64,' + state.picture.png;
  bench.have = state.picture.version;
  $('picture').dataset.version = state.picture.version;
  $('picture').dataset.load = state.load;
  $('picture').dataset.held = state.held;
  bench.rate(state, Boolean(state.picture.png));
  showFault(state.fault);
  showVariables(state);
  showDetails(state);
  if (document.activeElement !== $('command') && $('command').value !== state.command) $('command').value = state.command;
  if (document.activeElement !== $('steps') && $('steps').value !== state.steps) {
    $('steps').value = state.steps;
    $('steps-download').href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(state.steps);
    $('steps-download').download = state.gauge + '.steps';
  }
}

// ----- start -----

async function main() {
  listenToControls(bench, { press, release, showScale });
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
  runTicks(bench, {
    params: () => bench.current && { ...where(), have: bench.have },
    show,
    follow,
    recover: reloadedSince,
  });
}

main();
