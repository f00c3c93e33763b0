// The bench's stream (GET /api/stream): one long-lived response per page
// that brings the rectangles of the picture that changed, the state when
// it changed, and the frame now and then (the message kinds are in
// tools/gaugehost/live/picture_stream.h). What arrives is put together as
// it comes and drawn on the canvas once per animation frame: a page that
// falls behind draws the latest picture, never a queue of them.
'use strict';

const streamKinds = { state: 1, picture: 2, frame: 3 };

// Opens the stream with `params` ({scale, gauge}) onto `canvas`. Calls
// `onState(state)` with each state (the latest of those that came, at most
// once in `stateInterval` ms: a page whose controls cost a layout need not
// show 60 a second), and `onDrawn({frame, change, drew})`
// after each animation frame that brought anything; `onError(message)`
// when it fails (it opens again by itself half a second later). Returns
// {close()}.
function openStream(canvas, params, { onState, onDrawn, onError, stateInterval = 0 }) {
  const abort = new AbortController();
  const context = canvas.getContext('2d', { alpha: false });
  const view = {
    buffer: null,   // ImageData: the whole picture as received
    dirty: [],      // [x, y, w, h]: what is not on the canvas yet
    state: null,    // the latest state not shown yet
    stateShown: -Infinity,  // when a state was last shown
    shownFrame: 0,  // the frame of the state last shown
    frame: 0, change: 0,
    scheduled: false,
    waiting: null,  // the timer that shows a state waiting
  };
  // Past this many rectangles waiting, the canvas takes the box around them.
  const mostRects = 64;
  const decoder = new TextDecoder();
  let failed = false;  // the last attempt failed, and said so

  const draw = () => {
    view.scheduled = false;
    let drew = false;
    const b = view.buffer;
    if (view.dirty.length && b) {
      if (canvas.width !== b.width || canvas.height !== b.height) {
        canvas.width = b.width;
        canvas.height = b.height;
        view.dirty = [[0, 0, b.width, b.height]];
      }
      for (const [x, y, w, h] of view.dirty) context.putImageData(b, 0, 0, x, y, w, h);
      view.dirty = [];
      drew = true;
    }
    const now = performance.now();
    if (view.state && now - view.stateShown >= stateInterval) {
      const state = view.state;
      view.state = null;
      view.stateShown = now;
      view.shownFrame = state.frame;
      onState(state);
    } else if (view.state && !view.waiting) {
      // Shown once its interval is over, if nothing else comes meanwhile.
      view.waiting = setTimeout(() => { view.waiting = null; schedule(); }, stateInterval - (now - view.stateShown));
    }
    // While a state waits, what the page shows is as of the last one shown.
    onDrawn({ frame: view.state ? view.shownFrame : view.frame, change: view.change, drew });
  };
  const schedule = () => {
    if (!view.scheduled) {
      view.scheduled = true;
      requestAnimationFrame(draw);
    }
  };

  const takePicture = (bytes) => {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const [frame, change, width, height, count] = [0, 4, 8, 12, 16].map((at) => data.getUint32(at, true));
    if (!view.buffer || view.buffer.width !== width || view.buffer.height !== height)
      view.buffer = new ImageData(width, height);
    const into = view.buffer.data;
    let at = 20;
    for (let n = 0; n < count; ++n) {
      const [x, y, w, h] = [0, 4, 8, 12].map((k) => data.getUint32(at + k, true));
      at += 16;
      const row = w * 4;
      for (let r = 0; r < h; ++r, at += row)
        into.set(bytes.subarray(at, at + row), ((y + r) * width + x) * 4);
      view.dirty.push([x, y, w, h]);
    }
    if (view.dirty.length > mostRects) {
      const d = view.dirty;
      const [x0, y0] = [Math.min(...d.map((r) => r[0])), Math.min(...d.map((r) => r[1]))];
      const [x1, y1] = [Math.max(...d.map((r) => r[0] + r[2])), Math.max(...d.map((r) => r[1] + r[3]))];
      view.dirty = [[x0, y0, x1 - x0, y1 - y0]];
    }
    view.frame = frame;
    view.change = change;
  };

  const take = (kind, bytes) => {
    if (kind === streamKinds.picture) {
      takePicture(bytes);
    } else if (kind === streamKinds.state) {
      view.state = JSON.parse(decoder.decode(bytes));
      view.frame = view.state.frame;
      if (view.stateShown === -Infinity) view.shownFrame = view.frame;
      view.change = view.state.change;
    } else if (kind === streamKinds.frame) {
      const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      view.frame = data.getUint32(0, true);
      view.change = data.getUint32(4, true);
    }
    schedule();
  };

  const read = async () => {
    const response = await fetch('/api/stream?' + new URLSearchParams(params), { cache: 'no-store', signal: abort.signal });
    if (!response.ok) throw new Error((await response.text()).trim() || response.statusText);
    if (failed) onError('');
    failed = false;
    const reader = response.body.getReader();
    // What arrived and is not taken yet, as the chunks it came in: a large
    // picture comes in many, and is copied once, when all of it is here.
    const chunks = [];
    let buffered = 0;
    const bytes = (length) => {
      let out;
      if (chunks[0].length >= length) {
        out = chunks[0].subarray(0, length);
      } else {
        out = new Uint8Array(length);
        for (let at = 0, i = 0; at < length; ++i) {
          const part = chunks[i].subarray(0, length - at);
          out.set(part, at);
          at += part.length;
        }
      }
      return out;
    };
    const drop = (length) => {
      buffered -= length;
      while (length > 0) {
        if (chunks[0].length <= length) {
          length -= chunks.shift().length;
        } else {
          chunks[0] = chunks[0].subarray(length);
          length = 0;
        }
      }
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      chunks.push(value);
      buffered += value.length;
      while (buffered >= 5) {
        const head = bytes(5);
        const length = new DataView(head.buffer, head.byteOffset, 5).getUint32(1, true);
        if (buffered < 5 + length) break;
        drop(5);
        take(head[0], bytes(length));
        drop(length);
      }
    }
  };

  (async () => {
    while (!abort.signal.aborted) {
      try {
        await read();
      } catch (e) {
        if (abort.signal.aborted) return;
        failed = true;
        onError(e.message);
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  })();
  return { close: () => abort.abort() };
}
