// Makes the README's pictures of the live bench from the current page, in
// Debian's chromium: the shipped panel (panels/flight.toml) served by the
// built tool, a few variables set and a knob clicked through the page as a
// person would, written to docs/. Run by hand after the page changes:
// usage: node tests/browser/pictures.mjs GAUGEHOST MODULES_DIR
// The page shows file names only; the script refuses to write a picture
// whose page shows a folder of this machine.
import { cpSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [gaugehost, modules] = process.argv.slice(2);
if (!gaugehost || !modules) {
  console.error('usage: node tests/browser/pictures.mjs GAUGEHOST MODULES_DIR');
  process.exit(2);
}
process.env.GAUGEHOST = resolve(gaugehost);
process.env.GAUGE_MODULES = resolve(modules);
const { startServer } = await import('./server.mjs');
const { launchBrowser, openPage, setField, answered, areaMiddle, clickAt, waitFrames } = await import('./pages.mjs');

const here = dirname(fileURLToPath(import.meta.url));
const docs = join(here, '..', '..', 'docs');

// The shipped panel names its modules as ../dist/*.gau: a copy of panels/
// beside a dist/ that is the modules given, as tools/previews.sh does.
const scratch = mkdtempSync(join(tmpdir(), 'bench-pictures-'));
cpSync(join(here, '..', '..', 'panels'), join(scratch, 'panels'), { recursive: true });
symlinkSync(resolve(modules), join(scratch, 'dist'));

// The panel in flight: the avionics on, NAV1's OBS 90 with its readout
// switched on, NAV2 on 120 with the needle off centre and TO, the ADF on a
// bearing, the alternator charging.
const variables = [[45, 90], [54, 120], [40, -40], [43, 1], [52, 1], [50, 25], [81, 30], [39, 75], [352, 40000]];

// Served as a person serves it from panels/, by its name.
const server = await startServer(['flight.toml'], { cwd: join(scratch, 'panels') });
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
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
