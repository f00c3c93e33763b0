// A measurement, not a test: the live bench's page in Debian's chromium.
// Prints, for the shipped panel (panels/flight.toml) and for panels of 20
// and 50 gauges, with every variable the gauges read moving (so every
// needle), powered and by night:
//   - the pictures a second the page drew and the frames a second the
//     panel ran, while a steps file plays the movement;
//   - the browser's processor time per picture drawn (every chromium
//     process, from /proc) and the server's per panel frame;
// and for the shipped panel, the time from a set through the interface to
// the picture that shows it drawn on the page (median and 90th centile),
// the needles meanwhile moved by sets through the interface from here.
// usage: node tests/browser/bench_rate.mjs GAUGEHOST MODULES_DIR [SECONDS]
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const [gaugehost, modules, seconds = '10'] = process.argv.slice(2);
if (!gaugehost || !modules) {
  console.error('usage: node bench_rate.mjs GAUGEHOST MODULES_DIR [SECONDS]');
  process.exit(2);
}
process.env.GAUGEHOST = resolve(gaugehost);
process.env.GAUGE_MODULES = resolve(modules);
const { startServer } = await import('./server.mjs');
const { launchBrowser, openPage } = await import('./pages.mjs');

const frameRate = 60;
const tick = 100;  // clock ticks a second in /proc (USER_HZ on Linux)

// The shipped panel names its modules as ../dist/*.gau: a copy of panels/
// beside a dist/ that is the modules given, as tools/previews.sh does.
const here = dirname(fileURLToPath(import.meta.url));
const scratch = mkdtempSync(join(tmpdir(), 'panel-rate-'));
cpSync(join(here, '..', '..', 'panels'), join(scratch, 'panels'), { recursive: true });
symlinkSync(resolve(modules), join(scratch, 'dist'));

// A panel of `count` gauges of both modules, each at its own size, in rows.
function gridPanel(count) {
  const gauges = [['navrecv', 'ki204', 252, 253], ['navrecv', 'ki203', 252, 253], ['navrecv', 'ki229', 252, 253],
                  ['navrecv', 'ki227', 252, 253], ['ampmeter', 'ampmeter', 204, 162]];
  const columns = 10, cell = [256, 257];
  let text = `size = [${columns * cell[0]}, ${Math.ceil(count / columns) * cell[1]}]\nbackground = "#1c1c1c"\n`;
  for (let i = 0; i < count; ++i) {
    const [module, name] = gauges[i % gauges.length];
    text += `[[gauge]]\nmodule = "../dist/${module}.gau"\nname = "${name}"\n` +
            `at = [${(i % columns) * cell[0]}, ${Math.floor(i / columns) * cell[1]}]\n`;
  }
  const file = join(scratch, 'panels', `grid${count}.toml`);
  writeFileSync(file, text);
  return file;
}

// Each variable's value at frame k: switches on, the others along a sine
// over their range, each at a phase of its own (a cycle in four seconds).
function valueAt(v, n, k) {
  if (v.switch) return 1;
  const [min, max] = [Number(v.min), Number(v.max)];
  const phase = Math.sin(2 * Math.PI * (k / (4 * frameRate) + n / 7));
  return Math.round((min + (max - min) * (0.5 + 0.45 * phase)) * 100) / 100;
}

function movingSteps(variables, frames) {
  const lines = [];
  for (let k = 0; k < frames; ++k) {
    variables.forEach((v, n) => lines.push(`set ${v.id} ${valueAt(v, n, k)}`));
    lines.push('frames 1');
  }
  return lines.join('\n') + '\n';
}

// Processor time (ms) of the processes under this one: chromium's, and
// the server's.
function cpuTimes(serverPid) {
  const parent = new Map(), time = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
      time.set(Number(pid), (Number(fields[11]) + Number(fields[12])) * 1000 / tick);
    } catch { /* gone meanwhile */ }
  }
  const under = (pid, root) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  let browser = 0;
  for (const [pid, ms] of time) if (pid !== serverPid && !under(pid, serverPid) && under(pid, process.pid)) browser += ms;
  return { browser, server: time.get(serverPid) ?? 0 };
}

async function post(server, path, body) {
  const response = await fetch(server.url + path, { method: 'POST', body, headers: { 'X-Gaugehost': '1' } });
  if (!response.ok) throw new Error(path + ': ' + (await response.text()));
  return response.json();
}

// Counts the pictures the page draws, with when and of which change.
async function countDraws(page) {
  await page.evaluate(() => {
    window.draws = [];
    const view = typeof bench !== 'undefined' ? bench : display;  // the bench page's, or the display view's
    const rate = view.rate;
    view.rate = (drawn) => {
      if (drawn.drew) window.draws.push([performance.now(), drawn.change]);
      rate(drawn);
    };
  });
}

// `path`: the page ('' the bench, 'display' the display view), in a window
// of `viewport`.
async function measureMoving(browser, name, panel, { path = '', viewport = { width: 1500, height: 900 } } = {}) {
  const server = await startServer([panel]);
  const page = await browser.newPage({ viewport });
  try {
    await openPage(page, server.url + path);
    await countDraws(page);
    const info = await (await fetch(server.url + 'api/panel')).json();
    const frames = (Number(seconds) + 4) * frameRate;
    await post(server, 'api/play?name=moving.steps', movingSteps(info.variables, frames));
    await page.waitForTimeout(1500);  // under way
    const before = { ...cpuTimes(server.pid), draws: await page.evaluate(() => window.draws.length),
                     frame: Number(await page.getAttribute('#rate', 'data-frame')) };
    const started = performance.now();
    await page.waitForTimeout(Number(seconds) * 1000);
    const elapsed = (performance.now() - started) / 1000;
    const after = { ...cpuTimes(server.pid), draws: await page.evaluate(() => window.draws.length),
                    frame: Number(await page.getAttribute('#rate', 'data-frame')) };
    const pictures = after.draws - before.draws, ran = after.frame - before.frame;
    const size = await page.$eval('#picture', (c) => c.width + ' x ' + c.height);
    console.log(`${name} (${info.gauges.length} gauges, drawn at ${size}), every variable moving: ` +
      `${(pictures / elapsed).toFixed(1)} pictures/s drawn, ${(ran / elapsed).toFixed(1)} panel frames/s; ` +
      `browser ${((after.browser - before.browser) / pictures).toFixed(1)} ms of processor time a picture, ` +
      `server ${((after.server - before.server) / Math.max(ran, 1)).toFixed(1)} ms a frame`);
  } finally {
    await page.close();
    await server.stop();
  }
}

// Sets through the interface from here move every needle each frame but
// one variable's, which the page sets itself every 100 ms: the time from
// its set to the first picture drawn of that change or a later one.
async function measureSetToPaint(browser, panel, probe) {
  const server = await startServer([panel]);
  const page = await browser.newPage();
  try {
    await openPage(page, server.url);
    await countDraws(page);
    const info = await (await fetch(server.url + 'api/panel')).json();
    const moved = info.variables.filter((v) => v.id !== probe);
    let driving = true, k = 0;
    const driver = (async () => {
      while (driving) {
        const began = performance.now();
        await Promise.all(moved.map((v, n) => post(server, `api/set?id=${v.id}&value=${valueAt(v, n, k)}`)));
        ++k;
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, 1000 / frameRate - (performance.now() - began))));
      }
    })();
    await page.waitForTimeout(1000);
    const cpu = cpuTimes(server.pid);
    let drawn = 0;
    const started = performance.now();
    const latencies = await page.evaluate(async ({ probe, seconds }) => {
      const times = [];
      const end = performance.now() + seconds * 1000;
      for (let n = 0; performance.now() < end; ++n) {
        const sent = performance.now();
        const answer = await (await fetch(`/api/set?id=${probe}&value=${10000 + (n % 2) * 60000}`, { method: 'POST' })).json();
        while (!window.draws.some(([, change]) => change >= answer.change)) await new Promise((r) => setTimeout(r, 1));
        times.push(window.draws.find(([, change]) => change >= answer.change)[0] - sent);
        window.drawn = (window.drawn ?? 0) + window.draws.length;
        window.draws = [];
        await new Promise((r) => setTimeout(r, 100));
      }
      return times;
    }, { probe, seconds: Number(seconds) });
    drawn = await page.evaluate(() => window.drawn + window.draws.length);
    driving = false;
    await driver;
    const elapsed = (performance.now() - started) / 1000;
    const after = cpuTimes(server.pid);
    latencies.sort((a, b) => a - b);
    const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(1);
    console.log(`panels/flight.toml, every needle moved by sets through the interface: a set of ${probe} to its ` +
      `picture drawn: median ${at(0.5)} ms, 90th centile ${at(0.9)} ms (${latencies.length} sets); ` +
      `${(drawn / elapsed).toFixed(1)} pictures/s drawn meanwhile, browser ` +
      `${((after.browser - cpu.browser) / drawn).toFixed(1)} ms of processor time a picture`);
  } finally {
    await page.close();
    await server.stop();
  }
}

const browser = await launchBrowser();
try {
  const flight = join(scratch, 'panels', 'flight.toml');
  await measureMoving(browser, 'panels/flight.toml on the bench page', flight);
  await measureMoving(browser, 'panels/flight.toml in the display view, a window of its size', flight,
                      { path: 'display', viewport: { width: 560, height: 372 } });
  await measureMoving(browser, 'panels/flight.toml in the display view, a window of 1500 x 900', flight, { path: 'display' });
  await measureSetToPaint(browser, flight, 352);
  for (const count of [20, 50]) await measureMoving(browser, `${count} gauges`, gridPanel(count));
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
