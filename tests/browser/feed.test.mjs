// A panel that follows a running simulator, in Debian's chromium: the
// test is the simulator's side, sending FlightGear's generic lines over UDP
// at ten a second and listening for the courses the bench sends back. The
// bench page and the display view say how the feed stands, dim the panel
// while it is lost, count what it refused and why; a turn of the OBS knob
// goes back to the simulator and is not undone by the lines that cross it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, scratch, navrecv, areaMiddle, clickAt, course } from './pages.mjs';
import { startServer } from './server.mjs';

let browser, server, bench, display, simulator, panel;

// The simulator's side: one socket that sends the lines (from the loopback
// address the feed takes) and receives what the bench sends back. While
// `start()`ed it sends `values` as a line ten times a second.
async function simulatorSide() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const received = [], waiting = [];
  socket.on('message', (message) => {
    received.push(String(message));
    waiting.splice(0).forEach((wake) => wake());
  });
  const side = {
    port: socket.address().port,
    feed: null,  // where the bench listens
    values: { obs: 100, deviation: 0.5, heading: 81, volts: 28 },
    timer: null,
    send: (text) => socket.send(text, side.feed.port, side.feed.host),
    line: () => { const v = side.values; return `${v.obs},${v.deviation},${v.heading},${v.volts}\n`; },
    start: () => {
      side.stop();
      side.timer = setInterval(() => side.send(side.line()), 100);
    },
    stop: () => { clearInterval(side.timer); side.timer = null; },
    // The next datagram the bench sends back after those received so far.
    reply: (timeout = 10000) => {
      const seen = received.length;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('nothing came back from the bench')), timeout);
        const check = () => {
          if (received.length > seen) { clearTimeout(timer); resolve(received[seen]); } else waiting.push(check);
        };
        check();
      });
    },
    close: () => { side.stop(); socket.close(); },
  };
  return side;
}

// The KI 204 alone, its feed: NAV1 OBS, the course deviation in degrees,
// the heading (a variable no gauge here reads) and the avionics bus's volts.
function feedPanel(file, sendTo, listen = '127.0.0.1:0') {
  writeFileSync(file, `size = [190, 190]
background = "#1c1c1c"

[[gauge]]
module = "${navrecv}"
name = "ki204"
at = [10, 10]
size = [168, 169]

[feed]
protocol = "flightgear"
listen = "${listen}"
send_to = "127.0.0.1:${sendTo}"
send = [45]

[[feed.field]]
name = "NAV1 OBS"
variable = 45

[[feed.field]]
name = "NAV1 course deviation"
variable = 40
scale = 12.7

[[feed.field]]
name = "heading"
variable = 81

[[feed.field]]
name = "avionics bus"
variable = 773
threshold = 20
`);
}

before(async () => {
  browser = await launchBrowser();
  simulator = await simulatorSide();
  panel = join(mkdtempSync(join(scratch, 'feed-')), 'panel.toml');
  feedPanel(panel, simulator.port);
  server = await startServer([panel]);
  const state = await (await fetch(server.url + 'api/tick', { method: 'POST', headers: { 'X-Gaugehost': '1' } })).json();
  const [host, port] = state.feed.listening.split(':');
  assert.notEqual(Number(port), 0, 'listening says which port it took');
  simulator.feed = { host, port: Number(port), text: state.feed.listening };
  bench = await openPage(await browser.page(), server.url);
  // A window of its own: a page behind another in the same window gets
  // two animation frames a second, and shows the stream's states as late.
  display = await browser.newPage({ viewport: { width: 800, height: 500 } });
  await display.goto(server.url + 'display');
  await display.waitForSelector('#picture[data-feed]');
});

after(async () => {
  simulator?.close();
  if (bench) await browser.leave(bench);
  await display?.context().close();
  if (server) assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  await browser?.close();
});

const status = (page) => page.textContent('#feed-status');

// The good lines the page says the feed took.
async function lines(page) {
  return Number(/ (\d+) lines? /.exec(await status(page) + ' ')?.[1] ?? -1);
}

// Waits until the page says the feed took `n` good lines or more: what it
// shows is then of a state after them.
async function linesReach(page, n) {
  await page.waitForFunction((n) => {
    const found = / (\d+) lines? /.exec(document.getElementById('feed-status').textContent + ' ');
    return found && Number(found[1]) >= n;
  }, n, { timeout: 15000 });
}

const live = (page) => page.waitForFunction(
  () => document.getElementById('feed-status').textContent.startsWith('Feed: live · '), null, { timeout: 15000 });

// The panel as the page draws it: dimmed while the feed is not live.
async function dimmed(page) {
  return page.$eval('#picture', (canvas) => getComputedStyle(canvas).filter !== 'none');
}

async function banner(page) {
  return (await page.isVisible('#feed-banner')) ? page.textContent('#feed-banner') : null;
}

test('before the first line both pages wait for the feed, the panel dimmed; then they follow the lines, live', async () => {
  for (const page of [bench, display]) {
    assert.equal(await status(page), 'Feed: waiting for the feed on ' + simulator.feed.text);
    assert.equal(await banner(page), 'waiting for the feed');
    assert.ok(await dimmed(page), 'the panel is dimmed before the first line');
  }

  simulator.start();
  await bench.waitForFunction(() => document.getElementById('value-45').value === '100', null, { timeout: 15000 });
  await live(bench);
  assert.ok(await bench.isChecked('#switch-773'), 'the bus\'s 28 volts are over the threshold: the avionics are on');
  assert.equal(await bench.inputValue('#value-40'), '6.35', 'the deviation through its scale');
  simulator.values.obs = 123;
  await bench.waitForFunction(() => document.getElementById('value-45').value === '123', null, { timeout: 15000 });

  await linesReach(bench, await lines(bench) + 5);
  // The rate, once a whole second has passed, is about ten, not the count.
  await bench.waitForFunction(() => {
    const rate = / ([\d.]+) lines\/s /.exec(document.getElementById('feed-status').textContent);
    return rate && Number(rate[1]) >= 5 && Number(rate[1]) <= 15;
  }, null, { timeout: 15000 });
  for (const page of [bench, display]) {
    await live(page);
    assert.match(await status(page), /^Feed: live · [\d.]+ lines\/s · last \d+\.\d s ago · \d+ lines$/);
    assert.equal(await banner(page), null);
    assert.equal(await dimmed(page), false, 'the panel is bright while the feed is live');
  }
});

test('a feed that stops is shown lost on both pages within a second and a half or so, and live again by itself', async () => {
  await live(bench);
  simulator.stop();
  try {
    await bench.waitForFunction(() => document.getElementById('feed-banner').textContent === 'feed lost' &&
                                      !document.getElementById('feed-banner').hidden, null, { timeout: 4000 });
    for (const page of [bench, display]) {
      await page.waitForFunction(() => !document.getElementById('feed-banner').hidden, null, { timeout: 4000 });
      assert.equal(await banner(page), 'feed lost');
      assert.ok(await dimmed(page), 'a lost feed dims the panel');
      assert.match(await status(page), /^Feed: lost · last \d+\.\d s ago · \d+ lines$/);
    }
  } finally {
    simulator.start();
  }
  for (const page of [bench, display]) {
    await live(page);
    assert.equal(await banner(page), null);
    assert.equal(await dimmed(page), false);
  }
});

test('bad lines are counted as refused by reason, the last one shown, and move no variable', async () => {
  simulator.values.obs = 100;
  await bench.waitForFunction(() => document.getElementById('value-45').value === '100', null, { timeout: 15000 });
  simulator.stop();
  try {
    // Each carries a course of 120 the feed must not take; the datagram
    // too long for any line comes last, once the others are taken.
    simulator.send('120,0.5,81\n');
    simulator.send('120,abc,81,28\n');
    simulator.send('120,nan,81,28\n');
    simulator.send('120,'.repeat(3000));
    for (const page of [bench, display]) {
      await page.waitForFunction(() => /^last refused: too long \(over \d+ bytes\)$/
        .test(document.getElementById('feed-refusal').textContent), null, { timeout: 15000 });
      assert.match(await status(page),
                   / · 4 refused \(too long 1, wrong number of fields 1, not a number 1, NaN or infinite 1\)$/);
    }
    assert.equal(await course(bench), 100, 'the refused lines left the course alone');
  } finally {
    simulator.start();
  }
  await live(bench);
});

test('a click on the OBS knob sends the new course back, and lines with the old one do not turn it back', async () => {
  simulator.values.obs = 100;
  await bench.waitForFunction(() => document.getElementById('value-45').value === '100', null, { timeout: 15000 });
  const back = simulator.reply();
  await clickAt(bench, await areaMiddle(server, 'ki204', 'increment'));
  const reply = await back;
  assert.match(reply, /\n$/, 'one line');
  assert.equal(Number(reply.trim().split(',')[0]), 101, 'the course sent back: ' + JSON.stringify(reply));

  // The simulator has not taken it yet: its lines still carry 100.
  const taken = await lines(bench);
  await linesReach(bench, taken + 5);
  assert.equal(await course(bench), 101, 'lines with the old course turned the knob back');
  assert.match(await status(bench), / · 1 sent back$/);

  // Now they carry the new course, which stays; and the feed has the
  // course again, as the next one it sends shows.
  simulator.values.obs = 101;
  await linesReach(bench, await lines(bench) + 5);
  assert.equal(await course(bench), 101);
  simulator.values.obs = 102;
  await bench.waitForFunction(() => document.getElementById('value-45').value === '102', null, { timeout: 15000 });
});

test('a feed that cannot listen says why on both pages, the panel dimmed', async () => {
  // The panel file rewritten to listen where the simulator's side is
  // bound: the bench follows the file, and its feed cannot have the port.
  const taken = '127.0.0.1:' + simulator.port;
  feedPanel(panel, simulator.port, taken);
  for (const page of [bench, display]) {
    await page.waitForFunction((taken) => document.getElementById('feed-status').textContent
      .startsWith('Feed: cannot listen for the feed on ' + taken + ': '), taken, { timeout: 15000 });
    assert.equal(await banner(page), 'no feed');
    assert.ok(await dimmed(page), 'a feed that cannot listen dims the panel');
  }
});
