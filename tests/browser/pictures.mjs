// Makes the README's pictures of the live bench and its display view from
// the current pages, in
// Debian's chromium: the shipped panel (panels/flight.toml) served by the
// built tool, a few variables set and a knob clicked through the page as a
// person would, written to docs/. Run by hand after the page changes:
// usage: node tests/browser/pictures.mjs GAUGEHOST MODULES_DIR
// The page shows file names only; the script refuses to write a picture
// whose page shows a folder of this machine.
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [gaugehost, modules] = process.argv.slice(2);
if (!gaugehost || !modules) {
  console.error('usage: node tests/browser/pictures.mjs GAUGEHOST MODULES_DIR');
  process.exit(2);
}
// Served as a person serves it, from a folder laid out as after ./build.sh,
// by the tool's path in it: the Reproduce box names it so.
process.env.GAUGEHOST = 'dist/bin/gaugehost';
process.env.GAUGE_MODULES = resolve(modules);
const { startServer } = await import('./server.mjs');
const { launchBrowser, openPage, setField, answered, areaMiddle, clickAt, waitFrames } = await import('./pages.mjs');

const here = dirname(fileURLToPath(import.meta.url));
const docs = join(here, '..', '..', 'docs');

// The shipped panel names its modules as ../dist/*.gau: a copy of panels/
// beside a dist/ that is the modules given, as tools/previews.sh does.
const scratch = mkdtempSync(join(tmpdir(), 'bench-pictures-'));
cpSync(join(here, '..', '..', 'panels'), join(scratch, 'panels'), { recursive: true });
mkdirSync(join(scratch, 'dist', 'bin'), { recursive: true });
for (const module of ['navrecv.gau', 'ampmeter.gau']) symlinkSync(join(resolve(modules), module), join(scratch, 'dist', module));
symlinkSync(resolve(gaugehost), join(scratch, 'dist', 'bin', 'gaugehost'));

// The panel in flight: the avionics on, NAV1's OBS 90 with its readout
// switched on, NAV2 on 120 with the needle off centre and TO, the ADF on a
// bearing, the alternator charging.
const variables = [[45, 90], [54, 120], [40, -40], [43, 1], [52, 1], [50, 25], [81, 30], [39, 75], [352, 40000]];

const server = await startServer(['panels/flight.toml'], { cwd: scratch });
const browser = await launchBrowser();
try {
  const page = await openPage(await browser.newPage(), server.url + '?gauge=ki204');
  await answered(page, () => page.check('#switch-773'));
  for (const [id, value] of variables) await setField(page, id, value);
  await clickAt(page, await areaMiddle(server, 'ki204', 'toggle'));
  await page.waitForFunction(() => document.getElementById('chain').textContent.includes('" 90"'));
  await page.check('#outline');
  await waitFrames(page, 5);
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });

  const shown = await page.evaluate(() => document.body.innerText + [...document.querySelectorAll('textarea')].map((t) => t.value).join('\n'));
  for (const folder of [scratch, resolve(modules), resolve(gaugehost), here])
    if (shown.includes(folder)) throw new Error('the page shows the folder ' + folder);
  const out = join(docs, 'live-bench.png');
  await page.screenshot({ path: out });
  console.log('wrote ' + out);

  // The same page in Edit mode, the panel's gauges with their handles.
  await page.click('#edit');
  await waitFrames(page, 3);
  const editing = join(docs, 'live-bench-edit.png');
  await page.screenshot({ path: editing });
  console.log('wrote ' + editing);
  await page.click('#edit');

  // The display view of the same panel, as a second screen shows it.
  const display = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await display.goto(server.url + 'display');
  await display.waitForFunction(() => document.querySelector('canvas')?.width > 0);
  await waitFrames(page, 10);
  await display.mouse.move(1279, 719);
  await display.waitForTimeout(1500);
  const view = join(docs, 'display-view.png');
  await display.screenshot({ path: view });
  console.log('wrote ' + view);
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
