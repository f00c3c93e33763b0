// Who may use the live bench, in Debian's chromium: a page at another
// origin tries every change by each request a page may send without
// asking (fetch in no-cors mode, a form, a beacon) and reads what it can;
// a name of a stranger's resolving to the bench (as DNS rebinding makes
// it) reads nothing; on an address that stands for a network, nothing is
// served without the token, and its links bring a page its cookie.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { navrecv, areaMiddle, setField } from './pages.mjs';
import { startServer } from './server.mjs';

let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    // evil.example is this machine, as a stranger's DNS may make it.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--host-resolver-rules=MAP evil.example 127.0.0.1'],
  });
});

after(async () => {
  await browser?.close();
});

const script = { 'X-Gaugehost': '1' };

// What a change would move: the panel's loads, variables, button, sweep,
// recording and play, and the last recording.
async function benchState(server, headers = script) {
  const tick = await fetch(server.url + 'api/tick', { method: 'POST', headers });
  assert.equal(tick.status, 200);
  const { load, held, recording, recorded, playing, sweeping, modules, variables } = await tick.json();
  const last = await fetch(server.url + 'api/recording', { headers });
  return { load, held, recording, recorded, playing, sweeping, modules, variables, last: [last.status, await last.text()] };
}

const value = (state, id) => Number(state.variables.find((v) => v.id === id).value);

// In the page: each change in `writes` sent by each of `ways`, then reads
// of the interface; what the reads got.
async function attack({ bench, writes, ways }) {
  const sink = Object.assign(document.createElement('iframe'), { name: 'sink' });
  document.body.append(sink);
  for (const { path, body = '' } of writes) {
    const url = bench + path;
    if (ways.includes('fetch'))
      await fetch(url, { method: 'POST', mode: 'no-cors', body, headers: { 'Content-Type': 'text/plain' } }).catch(() => {});
    if (ways.includes('form')) {
      await new Promise((resolve) => {
        const form = Object.assign(document.createElement('form'), { action: url, method: 'POST', enctype: 'text/plain', target: 'sink' });
        form.append(Object.assign(document.createElement('input'), { type: 'hidden', name: body || 'x', value: '' }));
        document.body.append(form);
        sink.onload = resolve;
        setTimeout(resolve, 3000);
        form.submit();
      });
    }
    if (ways.includes('beacon')) navigator.sendBeacon(url, new Blob([body], { type: 'text/plain' }));
  }
  const reads = {};
  for (const path of ['api/recording', 'api/stream?scale=1', 'api/panel']) {
    try {
      const response = await fetch(bench + path);
      const reader = response.body.getReader();  // the stream goes on: its first bytes only
      const { value } = await reader.read();
      reader.cancel();
      reads[path] = response.status + ' ' + new TextDecoder().decode(value).slice(0, 20);
    } catch (e) {
      reads[path] = 'unreadable';
    }
  }
  return reads;
}

test('a page at another origin changes nothing by fetch, form or beacon, and reads nothing; the same from the bench\'s own page does', { timeout: 60000 }, async () => {
  const server = await startServer([navrecv]);
  const hostile = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>a page elsewhere</title><body></body>');
  });
  await new Promise((resolve) => hostile.listen(0, '127.0.0.1', resolve));
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    const knob = await areaMiddle(server, 'ki204', 'increment');
    const port = new URL(server.url).port;
    // A change hidden in a body, as a request of its own, should the server
    // read it as the next one on the connection.
    const smuggled = `POST /api/set?id=45&value=321 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\nContent-Length: 0\r\n\r\n`;
    const writes = [
      { path: 'api/set?id=45&value=123' },
      { path: `api/press?x=${knob.x}&y=${knob.y}&click=5` },
      { path: 'api/release?click=5' },
      { path: 'api/tick?gauge=ki204&id=773&value=1' },
      { path: 'api/sweep?id=81&from=0&to=300&seconds=1' },
      { path: 'api/reload' },
      { path: 'api/reload?module=1' },
      { path: 'api/record' },
      { path: 'api/stop' },
      { path: 'api/play?gauge=ki204', body: 'set 45 222\nframes 1\n' },
      // (several times: it takes a connection the browser keeps for the next)
      ...Array.from({ length: 4 }, () => ({ path: 'api/held', body: smuggled })),
    ];
    const before = await benchState(server);
    // Its body sent after its headers, as a browser sends it: the body must
    // not be read as a request.
    const answers = await new Promise((resolve) => {
      const socket = net.connect(Number(port), '127.0.0.1');
      let text = '';
      socket.on('data', (chunk) => { text += chunk; });
      socket.on('close', () => resolve(text.match(/^HTTP\/1\.1 \d+/gm)));
      socket.write(`POST /api/held HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:1\r\n` +
        `Content-Type: text/plain\r\nContent-Length: ${smuggled.length}\r\n\r\n`);
      setTimeout(() => socket.write(smuggled), 100);
      setTimeout(() => socket.end(), 600);
    });
    assert.deepEqual(answers, ['HTTP/1.1 403']);
    await page.goto(`http://127.0.0.1:${hostile.address().port}/`);
    const reads = await page.evaluate(attack, { bench: server.url, writes, ways: ['fetch', 'form', 'beacon'] });
    assert.deepEqual(reads, { 'api/recording': 'unreadable', 'api/stream?scale=1': 'unreadable', 'api/panel': 'unreadable' });
    await page.waitForTimeout(500);  // the beacons' time to arrive
    assert.deepEqual(await benchState(server), before, 'the bench as it was');

    // The same requests from the bench's own page change it, each way.
    await page.goto(server.url + 'display');
    for (const [way, to] of [['fetch', 101], ['form', 102], ['beacon', 103]]) {
      const ownReads = await page.evaluate(attack, { bench: server.url, writes: [{ path: `api/set?id=45&value=${to}` }], ways: [way] });
      assert.ok(!Object.values(ownReads).includes('unreadable'), JSON.stringify(ownReads));
      for (let tries = 0; tries < 50 && value(await benchState(server), 45) !== to; ++tries) await page.waitForTimeout(50);
      assert.equal(value(await benchState(server), 45), to, way + ' from the bench\'s own page');
    }
  } finally {
    await context.close();
    hostile.close();
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
});

// A request with the given Host, from a script.
function withHost(url, host, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, headers: { Host: host, ...script } }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve([response.statusCode, text]));
    });
    request.on('error', reject);
    request.end();
  });
}

test('a stranger\'s name for the bench (DNS rebinding) gets nothing: neither its pages nor its interface, read or changed', { timeout: 60000 }, async () => {
  const server = await startServer([navrecv]);
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    const before = await benchState(server);
    const port = new URL(server.url).port;
    assert.deepEqual(await withHost(server.url + 'api/recording', `evil.example:${port}`),
      [403, `unknown Host 'evil.example:${port}': the bench answers to 127.0.0.1:${port}, localhost:${port} and [::1]:${port} (serve --host NAME adds a name)\n`]);
    // In the browser, the stranger's page is at the bench's own address.
    const opened = await page.goto(`http://evil.example:${port}/`);
    assert.equal(opened.status(), 403);
    const answers = await page.evaluate(async () => {
      const status = async (path, init) => (await fetch(path, init)).status;
      return [await status('/api/recording'), await status('/api/stream?scale=1'),
        await status('/api/set?id=45&value=99', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })];
    });
    assert.deepEqual(answers, [403, 403, 403]);
    assert.deepEqual(await benchState(server), before, 'the bench as it was');
  } finally {
    await context.close();
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
});

test('on an address but loopback\'s, nothing without the token; its link leaves a cookie the page then works with, and the watching link only watches', { timeout: 60000 }, async () => {
  const server = await startServer([navrecv], { args: ['--listen', '127.0.0.2'] });
  const contexts = [];
  try {
    const { url, link, viewLink } = server;
    assert.match(url, /^http:\/\/127\.0\.0\.2:\d+\/$/);
    const token = new URL(link).searchParams.get('token');
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.match(server.output(), /open to whoever reaches 127\.0\.0\.2 with a link/);
    const bearer = { Authorization: 'Bearer ' + token };

    // Scripts: refused without it, served with it.
    for (const path of ['', 'api/panel', 'api/recording']) {
      const refused = await fetch(url + path);
      assert.equal(refused.status, 401, path);
      assert.match(await refused.text(), /^this bench needs its token/);
    }
    assert.equal((await fetch(url + 'api/panel', { headers: { Authorization: 'Bearer ' + token.replace(/.$/, (c) => c === '0' ? '1' : '0') } })).status, 401);
    assert.equal((await fetch(url + 'api/panel', { headers: bearer })).status, 200);
    const set = await fetch(url + 'api/set?id=45&value=55', { method: 'POST', headers: bearer });
    assert.equal(set.status, 200);
    assert.equal(value(await set.json(), 45), 55);

    // A page without it is refused.
    const open = (options) => browser.newContext(options).then((c) => (contexts.push(c), c));
    const stranger = await (await open()).newPage();
    assert.equal((await stranger.goto(url)).status(), 401);

    // The link: the token goes into a cookie, out of the address bar, and
    // the page drives the bench.
    const context = await open();
    const page = await context.newPage();
    await page.goto(link);
    assert.equal(page.url(), url);
    const cookies = await context.cookies();
    assert.deepEqual(cookies.map(({ name, value, httpOnly, sameSite, path }) => ({ name, value, httpOnly, sameSite, path })),
      [{ name: 'gaugehost-' + new URL(url).port, value: token, httpOnly: true, sameSite: 'Strict', path: '/' }]);
    await page.waitForSelector('#picture[data-drawn]');
    await setField(page, 45, 77);
    assert.equal(value(await benchState(server, bearer), 45), 77);

    // The watching link: the display view, its panel and stream; nothing else.
    const watcher = await (await open()).newPage();
    await watcher.goto(viewLink);
    assert.equal(watcher.url(), url + 'display');
    await watcher.waitForFunction(() => document.getElementById('picture').width > 0);
    const answers = await watcher.evaluate(async () => {
      const status = async (path, init) => (await fetch(path, init)).status;
      return [await status('/api/panel'), await status('/api/recording'), await status('/'),
        await status('/api/set?id=45&value=1', { method: 'POST' })];
    });
    assert.deepEqual(answers, [200, 403, 403, 403]);
    assert.equal(value(await benchState(server, bearer), 45), 77);
  } finally {
    for (const c of contexts) await c.close();
    assert.equal(await server.stop(), 0, 'Ctrl-C ends serve cleanly');
  }
});
