// A measurement, not a test: the frame rate of the live bench's page in
// Debian's chromium on the shipped panel (panels/flight.toml), powered, by
// night, while a variable sweeps back and forth (by default 81, the
// heading, which turns the RMI's card). Prints the pictures a second the
// page showed and the frames a second the panel ran.
// usage: node tests/browser/bench_rate.mjs GAUGEHOST MODULES_DIR [SECONDS] [VARIABLE]
import { cpSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [gaugehost, modules, seconds = '10', variable = '81'] = process.argv.slice(2);
if (!gaugehost || !modules) {
  console.error('usage: node bench_rate.mjs GAUGEHOST MODULES_DIR [SECONDS] [VARIABLE]');
  process.exit(2);
}
process.env.GAUGEHOST = resolve(gaugehost);
process.env.GAUGE_MODULES = resolve(modules);
const { startServer } = await import('./server.mjs');
const { launchBrowser, frame } = await import('./pages.mjs');

// The shipped panel names its modules as ../dist/*.gau: a copy of panels/
// beside a dist/ that is the modules given, as tools/previews.sh does.
const here = dirname(fileURLToPath(import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'panel-rate-'));
cpSync(join(here, '..', '..', 'panels'), join(scratch, 'panels'), { recursive: true });
symlinkSync(resolve(modules), join(scratch, 'dist'));

const server = await startServer([join(scratch, 'panels', 'flight.toml')]);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#picture[src^="data:image/png"]');
  await page.check('#switch-773');
  await page.check('#switch-619');
  await page.selectOption('#sweep-var', variable);
  await page.fill('#sweep-seconds', '2');
  await page.selectOption('#sweep-mode', 'bounce');
  await page.click('#sweep-start');
  await page.waitForTimeout(1000);  // under way

  // Every picture the page puts up, counted in the page itself.
  await page.evaluate(() => {
    window.shown = 0;
    new MutationObserver(() => ++window.shown).observe(document.getElementById('picture'), { attributeFilter: ['src'] });
  });
  const firstFrame = await frame(page);
  const started = performance.now();
  await page.waitForTimeout(Number(seconds) * 1000);
  const elapsed = (performance.now() - started) / 1000;
  const shown = await page.evaluate(() => window.shown);
  const frames = (await frame(page)) - firstFrame;
  console.log(`live bench, panels/flight.toml, variable ${variable} sweeping: ` +
    `${(shown / elapsed).toFixed(1)} pictures/s shown, ${(frames / elapsed).toFixed(1)} panel frames/s ` +
    `(${shown} pictures, ${frames} frames in ${elapsed.toFixed(1)} s)`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
