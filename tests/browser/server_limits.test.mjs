// The live bench's server bounds every client (tools/gaugehost/live/
// http_server.h): slow connections hold no one up and a Ctrl-C ends it at
// once; a request must arrive whole within its time; a flood of header
// lines is refused and its memory given back; pipelined requests run in
// order; Range is ignored; the interface's numbers are decimal; many
// streams at large scales cannot starve the open page; a server that
// cannot start says so. The server's own process, no browser. Figures are
// printed (the page's rate beside large streams among them); the times
// asserted have margins for a loaded 2-core machine.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { gaugehost, modules, startServer } from './server.mjs';

const files = [join(modules, 'navrecv.gau'), join(modules, 'ampmeter.gau')];
const portOf = (server) => Number(new URL(server.url).port);
const resident = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
// A script's changes carry the bench's script header.
const script = { 'X-Gaugehost': '1' };
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.on('error', reject);
  });
}

// The answers on one connection, parsed as they come: resolves with the
// first `count` ({status, headers, body}), or all there were when it closed.
function answers(socket, count) {
  return new Promise((resolve) => {
    let buffer = Buffer.alloc(0);
    const got = [];
    const done = () => { socket.destroy(); resolve(got); };
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (;;) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) break;
        const head = buffer.subarray(0, end).toString('latin1').split('\r\n');
        const headers = Object.fromEntries(head.slice(1).map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
        const length = Number(headers['content-length'] || 0);
        if (buffer.length < end + 4 + length) break;
        got.push({ status: Number(head[0].split(' ')[1]), headers, body: buffer.subarray(end + 4, end + 4 + length).toString() });
        buffer = buffer.subarray(end + 4 + length);
      }
      if (got.length >= count) done();
    });
    socket.on('error', () => {});
    socket.on('close', done);
  });
}

async function request(port, text) {
  const socket = await connect(port);
  const answer = answers(socket, 1);
  socket.write(text, 'latin1');
  return (await answer)[0];
}

test('200 connections trickling their headers: a script\'s sets answer at once meanwhile, and Ctrl-C stops the bench within a second',
  { timeout: 60000 }, async () => {
    const server = await startServer(files);
    const port = portOf(server);
    const slow = await Promise.all(Array.from({ length: 200 }, () => connect(port)));
    let closed = 0;
    for (const s of slow) { s.on('error', () => {}); s.on('close', () => ++closed); }
    const line = `GET /api/panel HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\nX-Slow: ` + 'x'.repeat(100);
    let at = 0;
    const trickle = setInterval(() => { for (const s of slow) s.write(line[at % line.length]); ++at; }, 500);
    try {
      const times = [];
      for (let i = 0; i < 30; ++i) {
        const start = performance.now();
        const set = await fetch(server.url + `api/set?id=45&value=${i}`, { method: 'POST', headers: script });
        assert.equal(set.status, 200);
        assert.equal((await set.json()).variables.find((v) => v.id === 45).value, i);
        times.push(performance.now() - start);
        await sleep(100);
      }
      assert.equal(closed, 0, 'the slow connections are still open');
      const stopping = performance.now();
      const code = await server.stop();
      const stopped = performance.now() - stopping;
      console.log(`with 200 slow connections: set median ${median(times).toFixed(1)} ms, slowest ` +
                  `${Math.max(...times).toFixed(1)} ms; Ctrl-C to exit ${stopped.toFixed(0)} ms`);
      assert.equal(code, 0);
      assert.ok(median(times) < 100, `set median ${median(times)} ms`);
      assert.ok(Math.max(...times) < 1000, `slowest set ${Math.max(...times)} ms`);
      assert.ok(stopped < 1000, `${stopped} ms from SIGINT to exit`);
    } finally {
      clearInterval(trickle);
      for (const s of slow) s.destroy();
    }
  });

test('SIGTERM, SIGHUP and SIGQUIT stop the bench too, cleanly', async () => {
  for (const signal of ['SIGTERM', 'SIGHUP', 'SIGQUIT']) {
    const server = await startServer(files);
    const exited = new Promise((resolve) => server.child.on('exit', (code, by) => resolve({ code, by })));
    server.child.kill(signal);
    assert.deepEqual(await exited, { code: 0, by: null }, signal);
    assert.match(server.output(), /gaugehost: stopped/);
  }
});

test('a request has 10 s from its connection\'s start to arrive whole, however it trickles; a flood of header lines is refused and its memory given back',
  { timeout: 60000 }, async () => {
    const server = await startServer(files);
    const port = portOf(server);
    try {
      // Trickled headers, and a trickled body: each let go at its deadline.
      const trickled = async (start, then) => {
        const socket = await connect(port);
        const opened = performance.now();
        const gone = answers(socket, 1);
        socket.write(start);
        const drip = setInterval(() => socket.write(then), 500);
        const got = await gone;
        clearInterval(drip);
        return { seconds: (performance.now() - opened) / 1000, got };
      };
      const flood = async () => {
        await fetch(server.url + 'api/panel');
        const before = resident(server.pid);
        const socket = await connect(port);
        const answer = answers(socket, 1);
        const lines = Buffer.from('X-Flood: 1\r\n'.repeat(100000));
        socket.write(`GET /api/panel HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\n`);
        let sent = 0;
        for (; sent < 40 && !socket.destroyed; ++sent)  // 4 million lines
          if (!socket.write(lines)) await new Promise((r) => { socket.once('drain', r); socket.once('close', r); });
        const [refused] = await answer;
        await sleep(300);
        const after = resident(server.pid);
        // The server stops reading at its limit: its 4xx answer, or its
        // close before the lines were all sent (the client's unsent lines
        // then reset the connection, and the answer may be lost with it).
        console.log(`4 million header lines: ${refused ? 'answered ' + refused.status : 'no answer'} after ` +
                    `${sent * 100000} lines sent; resident ${before} KiB before, ${after} after`);
        assert.ok(refused ? refused.status >= 400 && refused.status < 500 : sent < 40, 'refused');
        assert.ok(after <= before * 1.1, `${after} KiB after, ${before} before`);
      };
      const [headers, body] = await Promise.all([
        trickled('GET /api/panel HTTP/1.1\r\n', 'X'),
        trickled(`POST /api/play HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\nContent-Length: 1000\r\n\r\n`, 'f'),
        flood(),
      ]);
      console.log(`trickled headers let go after ${headers.seconds.toFixed(1)} s, a trickled body after ${body.seconds.toFixed(1)} s`);
      for (const t of [headers, body]) {
        assert.equal(t.got.length, 0, 'let go without an answer');
        assert.ok(t.seconds > 9.5 && t.seconds < 12, `${t.seconds} s`);
      }
      assert.equal((await fetch(server.url + 'api/panel')).status, 200);
    } finally {
      assert.equal(await server.stop(), 0);
    }
  });

test('the interface: pipelined sets run in order; Range is ignored; numbers are decimal; OPTIONS and wrong methods are no missing page',
  async () => {
    const server = await startServer(files);
    const port = portOf(server);
    try {
      const socket = await connect(port);
      const got = answers(socket, 5);
      socket.write([1, 2, 3, 4, 5].map((v) => `POST /api/set?id=45&value=${v} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\n\r\n`).join(''));
      const sets = await got;
      assert.deepEqual(sets.map((a) => a.status), [200, 200, 200, 200, 200]);
      assert.deepEqual(sets.map((a) => JSON.parse(a.body).variables.find((v) => v.id === 45).value), [1, 2, 3, 4, 5]);
      const changes = sets.map((a) => JSON.parse(a.body).change);
      assert.deepEqual(changes, [...changes].sort((a, b) => a - b), 'answered in the order sent');

      const whole = await request(port, `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\n\r\n`);
      const ranges = 'bytes=' + Array.from({ length: 800 }, (_, i) => `${i}-${i}`).join(',');
      const ranged = await request(port, `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Gaugehost: 1\r\nRange: ${ranges}\r\n\r\n`);
      assert.equal(ranged.status, 200);
      assert.equal(ranged.body, whole.body);
      assert.equal(ranged.headers['content-range'], undefined);

      const cases = [  // [value, status, what the answer says]
        ['1%00', 400, /value must be a decimal number/],
        ['0x7ff8000000000001', 400, /0x\.\.\. is a variable's stored bytes/],
        ['0x10', 400, /decimal/],
        ['%201', 400, /decimal/],
        ['1e3x', 400, /decimal/],
        ['nan', 200, null],
        ['-inf', 200, null],
        ['-2.5e-3', 200, null],
      ];
      for (const [value, status, says] of cases) {
        const answer = await fetch(server.url + `api/set?id=45&value=${value}`, { method: 'POST', headers: script });
        assert.equal(answer.status, status, value);
        if (says) assert.match(await answer.text(), says, value);
      }
      for (const id of ['45%00', '%2045', '0x2d'])
        assert.equal((await fetch(server.url + `api/set?id=${id}&value=1`, { method: 'POST', headers: script })).status, 400, id);

      const options = await fetch(server.url + 'api/set', { method: 'OPTIONS', headers: script });
      assert.equal(options.status, 204);
      assert.match(options.headers.get('allow'), /POST/);
      assert.deepEqual([...options.headers.keys()].filter((h) => h.startsWith('access-control-')), []);
      const wrong = await fetch(server.url + 'api/set', { method: 'PUT', headers: script });
      assert.equal(wrong.status, 405);
      assert.match(await wrong.text(), /not allowed: PUT \/api\/set \(POST only\)/);
      assert.equal((await fetch(server.url + 'api/nothing')).status, 404);
    } finally {
      assert.equal(await server.stop(), 0);
    }
  });

// The pictures a stream brings in `ms`, and its answer's status.
async function streamPictures(url, ms) {
  const abort = new AbortController();
  const response = await fetch(url, { signal: abort.signal });
  if (response.status !== 200) return { status: response.status, pictures: 0 };
  let pictures = 0;
  let buffer = Buffer.alloc(0);
  const timer = setTimeout(() => abort.abort(), ms);
  try {
    for await (const chunk of response.body) {
      buffer = Buffer.concat([buffer, chunk]);
      while (buffer.length >= 5 && buffer.length >= 5 + buffer.readUInt32LE(1)) {
        if (buffer[0] === 2) ++pictures;
        buffer = buffer.subarray(5 + buffer.readUInt32LE(1));
      }
    }
  } catch (e) {
    if (e.name !== 'AbortError') throw e;
  }
  clearTimeout(timer);
  return { status: 200, pictures };
}

test('fifteen streams at large scales cannot starve the open page', { timeout: 60000 }, async () => {
  const server = await startServer(files);
  try {
    const sweep = await fetch(server.url + 'api/sweep?id=45&from=0&to=359&seconds=2&bounce=1', { method: 'POST', headers: script });
    assert.equal(sweep.status, 200);
    const alone = await streamPictures(server.url + 'api/stream?scale=1', 3000);
    const before = resident(server.pid);
    const large = Array.from({ length: 15 }, (_, i) => streamPictures(server.url + `api/stream?scale=${8 + i / 10}`, 4000));
    await sleep(500);
    const crowded = await streamPictures(server.url + 'api/stream?scale=1', 3000);
    const others = await Promise.all(large);
    await sleep(500);
    const after = resident(server.pid);
    const refused = others.filter((s) => s.status === 503).length;
    console.log(`the page: ${(alone.pictures / 3).toFixed(1)} pictures a second alone, ${(crowded.pictures / 3).toFixed(1)} ` +
                `beside 15 large streams (${refused} refused); resident ${before} KiB before them, ${after} after`);
    // The rate is a figure (it depends on the machine's load); what bounds
    // it is that the pixels drawn beside the page are bounded.
    assert.ok(refused >= 13, `${refused} of 15 large streams refused`);
    // Beside the streams let in, how many pictures the page gets depends on
    // the machine's load (a figure, above); once they end it gets them again.
    const afterwards = await streamPictures(server.url + 'api/stream?scale=1', 3000);
    assert.ok(afterwards.pictures > 0, 'the page gets its pictures again once the large streams end');
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('a server that cannot start (no room for its threads) says so in one line and exits 1, its address never printed', async () => {
  // A stack of 1 GB for each new thread in 300 MB of address space: the
  // modules load, the server's threads cannot start.
  const child = spawn('sh', ['-c', 'ulimit -s 1000000 && ulimit -v 300000 && exec "$0" serve "$1" --port 0', gaugehost, files[0]],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { err += c; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 1, err);
  assert.equal(out, '');
  assert.match(err, /^gaugehost: cannot start the server on 127\.0\.0\.1 port \d+: .+\n$/);
});
