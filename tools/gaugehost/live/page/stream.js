// The bench's stream (GET /api/stream): one long-lived response per page
// that brings the rectangles of the picture that changed, the state when
// it changed, and the frame now and then (the message kinds are in
// tools/gaugehost/live/picture_stream.h). What arrives is put together as
// it comes and drawn on the canvas once per animation frame: a page that
// falls behind draws the latest picture, never a queue of them.
'use strict';

const streamKinds = { state: 1, picture: 2, frame: 3 };

// Opens the stream with `params` ({scale, gauge}) onto `canvas`. Calls
// `onState(state)` with each state, and `onDrawn({frame, change, drew})`
// after each animation frame that brought anything; `onError(message)`
// when it fails (it opens again by itself half a second later). Returns
// {close()}.
function openStream(canvas, params, { onState, onDrawn, onError }) {
  const abort = new AbortController();
  const context = canvas.getContext('2d', { alpha: false });
  const view = {
    buffer: null,   // ImageData: the whole picture as received
    dirty: null,    // {x0, y0, x1, y1}: what is not on the canvas yet
    state: null,    // the latest state not shown yet
    frame: 0, change: 0,
    news: false,    // anything arrived since the last animation frame
    scheduled: false,
  };
  const decoder = new TextDecoder();
  let failed = false;  // the last attempt failed, and said so

  const draw = () => {
    view.scheduled = false;
    let drew = false;
    if (view.dirty && view.buffer) {
      const b = view.buffer, d = view.dirty;
      if (canvas.width !== b.width || canvas.height !== b.height) {
        canvas.width = b.width;
        canvas.height = b.height;
        d.x0 = 0; d.y0 = 0; d.x1 = b.width; d.y1 = b.height;
      }
      context.putImageData(b, 0, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
      view.dirty = null;
      drew = true;
    }
    const state = view.state;
    view.state = null;
    view.news = false;
    if (state) onState(state);
    onDrawn({ frame: view.frame, change: view.change, drew });
  };
  const schedule = () => {
    view.news = true;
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
      const d = view.dirty ??= { x0: x, y0: y, x1: x + w, y1: y + h };
      d.x0 = Math.min(d.x0, x); d.y0 = Math.min(d.y0, y);
      d.x1 = Math.max(d.x1, x + w); d.y1 = Math.max(d.y1, y + h);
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
