// The bench's Edit mode: the panel laid out by hand and saved as its panel
// file (POST /api/layout). The gauges are shown where they are being put,
// cut from the live picture; each moves by dragging and grows or shrinks,
// keeping its proportions, by its corner, snapping to a grid and to the
// edges of the panel and of the other gauges, and refused (shown red, put
// back when let go) where it would overlap another or leave the panel.
// Gauges of the loaded modules are added, gauges removed, the panel sized;
// Undo goes back a step at a time; Save sends only what changed, Cancel
// drops it all. Loaded after bench.js, whose `bench` and `page` it reads.
'use strict';

const edit = {
  on: false,
  base: null,      // the layout as loaded when Edit began (/api/panel)
  layout: null,    // {width, height, gauges: [{index (in base, null if added), module, gauge, x, y, width, height}]}
  undo: [],        // earlier layouts, the latest last
  selected: -1,    // the gauge picked, by its place in layout.gauges
  drag: null,      // a move or a resize under way
  awaiting: null,  // the version saved, until the bench has loaded it
  drawing: 0,      // the animation frame that draws the layer
};

const editGrid = 5;     // the grid, in panel pixels
const editSnap = 4;     // an edge this near takes the gauge
const editStay = 2;     // this near where it was, a coordinate stays (a drag along one axis)
const editUndoMost = 200;

const editCopy = (layout) => ({ ...layout, gauges: layout.gauges.map((g) => ({ ...g })) });

function editElement(tag, props = {}, ...children) {
  const element = Object.assign(document.createElement(tag), props);
  element.append(...children);
  return element;
}

// ----- what the page shows -----

function editBuild() {
  const button = editElement('button', { id: 'edit', title: 'lay the panel out by hand and save it as its panel file' }, 'Edit');
  $('reload-panel').after(button);
  button.addEventListener('click', editBegin);
  const number = (id, title) => editElement('input', { id, type: 'number', title, step: 1 });
  const bar = editElement('div', { id: 'edit-bar', hidden: true },
    editElement('span', { id: 'edit-where' }),
    editElement('span', { className: 'edit-group', id: 'edit-picked' },
      editElement('span', { id: 'edit-name' }),
      editElement('label', {}, 'x ', number('edit-x', 'left edge')),
      editElement('label', {}, 'y ', number('edit-y', 'top edge')),
      editElement('label', {}, 'w ', number('edit-w', 'width (the height keeps the proportions)')),
      editElement('span', { id: 'edit-h' }),
      editElement('button', { id: 'edit-remove', title: 'take the gauge off the panel (Delete)' }, 'Remove')),
    editElement('span', { className: 'edit-group' },
      editElement('select', { id: 'edit-add-gauge', title: 'a gauge of a loaded module' }),
      editElement('button', { id: 'edit-add' }, 'Add')),
    editElement('span', { className: 'edit-group' },
      editElement('label', {}, 'panel ', number('edit-panel-w', 'the panel\'s width')),
      editElement('label', {}, '× ', number('edit-panel-h', 'the panel\'s height'))),
    editElement('span', { className: 'edit-group' },
      editElement('button', { id: 'edit-undo', title: 'Ctrl+Z' }, 'Undo'),
      editElement('button', { id: 'edit-save' }, 'Save'),
      editElement('button', { id: 'edit-cancel' }, 'Cancel')),
    editElement('span', { id: 'edit-status' }));
  $('face').before(bar);
  const layer = editElement('div', { id: 'edit-layer', hidden: true }, editElement('canvas', { id: 'edit-canvas' }));
  $('face').append(layer);

  $('edit-cancel').addEventListener('click', editEnd);
  $('edit-undo').addEventListener('click', editUndo);
  $('edit-save').addEventListener('click', editSave);
  $('edit-remove').addEventListener('click', editRemove);
  $('edit-add').addEventListener('click', editAdd);
  for (const id of ['edit-x', 'edit-y', 'edit-w']) $(id).addEventListener('change', editTyped);
  for (const id of ['edit-panel-w', 'edit-panel-h']) $(id).addEventListener('change', editPanelSize);
  document.addEventListener('keydown', editKey);
  layer.addEventListener('pointerdown', editPointerDown);
  layer.addEventListener('pointermove', editPointerMove);
  layer.addEventListener('pointerup', editPointerUp);
  layer.addEventListener('pointercancel', editPointerUp);
}

function editStatus(text, bad = false) {
  setText('edit-status', text);
  $('edit-status').classList.toggle('bad', bad);
}

// The boxes over the gauges, the panel's size and the picked gauge's fields.
function editShow() {
  const { layout } = edit;
  const scale = edit.shownScale = bench.scale;
  const layer = $('edit-layer');
  layer.style.width = layout.width * scale + 'px';
  layer.style.height = layout.height * scale + 'px';
  $('face').style.minWidth = layer.style.width;
  $('face').style.minHeight = layer.style.height;
  const boxes = [...layer.querySelectorAll('.edit-gauge')];
  while (boxes.length > layout.gauges.length) boxes.pop().remove();
  while (boxes.length < layout.gauges.length) {
    const box = editElement('div', { className: 'edit-gauge' }, editElement('span'), editElement('div', { className: 'edit-handle' }));
    layer.append(box);
    boxes.push(box);
  }
  layout.gauges.forEach((g, n) => {
    const box = boxes[n];
    const shown = edit.drag?.n === n ? edit.drag.rect : g;
    Object.assign(box.dataset, { n, gauge: g.gauge, x: shown.x, y: shown.y, w: shown.width, h: shown.height });
    Object.assign(box.style, { left: shown.x * scale + 'px', top: shown.y * scale + 'px',
                               width: shown.width * scale + 'px', height: shown.height * scale + 'px' });
    box.classList.toggle('picked', n === edit.selected);
    const refusal = edit.drag?.n === n ? edit.drag.refusal : '';
    box.classList.toggle('refused', !!refusal);
    box.title = refusal || g.gauge + ': drag to move, its corner to resize';
    box.firstChild.textContent = refusal ? g.gauge + ': ' + refusal : g.gauge;
  });
  const picked = layout.gauges[edit.selected];
  $('edit-picked').classList.toggle('none', !picked);
  for (const element of $('edit-picked').querySelectorAll('input, button')) element.disabled = !picked;
  setText('edit-name', picked ? picked.gauge : 'no gauge picked');
  const shown = picked && (edit.drag?.n === edit.selected ? edit.drag.rect : picked);
  for (const [id, value] of [['edit-x', shown?.x], ['edit-y', shown?.y], ['edit-w', shown?.width]])
    if (document.activeElement !== $(id)) $(id).value = value ?? '';
  setText('edit-h', shown ? '× ' + shown.height : '');
  for (const [id, value] of [['edit-panel-w', layout.width], ['edit-panel-h', layout.height]])
    if (document.activeElement !== $(id)) $(id).value = value;
  $('edit-undo').disabled = !edit.undo.length;
  $('edit').classList.toggle('on', edit.on);
  editDraw();
}

// The layer's picture: the panel's background, the grid, and each gauge
// cut from the live picture at its place there, drawn where it is put.
function editDraw() {
  if (!edit.on || edit.drawing) return;
  edit.drawing = requestAnimationFrame(() => {
    edit.drawing = 0;
    if (!edit.on) return;
    if (edit.shownScale !== bench.scale) editShow();
    const { layout } = edit;
    const canvas = $('edit-canvas'), picture = $('picture');
    const ratio = bench.scale * devicePixelRatio;
    const width = Math.round(layout.width * ratio), height = Math.round(layout.height * ratio);
    if (canvas.width !== width || canvas.height !== height) Object.assign(canvas, { width, height });
    canvas.style.width = layout.width * bench.scale + 'px';
    canvas.style.height = layout.height * bench.scale + 'px';
    const context = canvas.getContext('2d');
    context.fillStyle = edit.background;
    context.fillRect(0, 0, width, height);
    context.fillStyle = 'rgba(255, 255, 255, 0.07)';
    const step = editGrid * 4;
    for (let y = 0; y <= layout.height; y += step)
      for (let x = 0; x <= layout.width; x += step) context.fillRect(x * ratio, y * ratio, Math.max(1, ratio), Math.max(1, ratio));
    const live = bench.info?.gauges ?? [];
    const k = bench.info && picture.width ? picture.width / bench.info.width : 0;
    layout.gauges.forEach((g, n) => {
      const at = edit.drag?.n === n ? edit.drag.rect : g;
      const from = live.find((l) => l.gauge === g.gauge);
      if (from && k) {
        context.drawImage(picture, from.x * k, from.y * k, from.width * k, from.height * k,
                          at.x * ratio, at.y * ratio, at.width * ratio, at.height * ratio);
      } else {
        context.fillStyle = '#2c3440';
        context.fillRect(at.x * ratio, at.y * ratio, at.width * ratio, at.height * ratio);
      }
    });
    // The live picture moves on: drawn again with it.
    editDraw();
  });
}

// ----- the rules -----

// Why a gauge may not stand at `rect` (n: its place in the layout, left
// out of the others), or '' if it may.
function editRefusal(layout, n, rect) {
  if (rect.width < 1 || rect.height < 1) return 'too small';
  if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > layout.width || rect.y + rect.height > layout.height)
    return 'leaves the panel';
  const other = layout.gauges.find((o, m) => m !== n && rect.x < o.x + o.width && o.x < rect.x + rect.width &&
                                              rect.y < o.y + o.height && o.y < rect.y + rect.height);
  return other ? 'overlaps ' + other.gauge : '';
}

// A coordinate snapped: to an edge within editSnap (`edges` the positions
// it may take so), else where it was if that near, else to the grid.
function editSnapped(raw, was, edges, free) {
  if (free) return Math.round(raw);
  let best = null;
  for (const e of edges) if (Math.abs(e - raw) <= editSnap && (best === null || Math.abs(e - raw) < Math.abs(best - raw))) best = e;
  if (best !== null) return best;
  if (Math.abs(raw - was) <= editStay) return was;
  return Math.round(raw / editGrid) * editGrid;
}

// The edges of the panel and of the other gauges, across and down.
function editEdges(layout, n) {
  const xs = [0, layout.width], ys = [0, layout.height];
  layout.gauges.forEach((o, m) => {
    if (m === n) return;
    xs.push(o.x, o.x + o.width);
    ys.push(o.y, o.y + o.height);
  });
  return { xs, ys };
}

function editMoved(layout, n, start, dx, dy, free) {
  const { xs, ys } = editEdges(layout, n);
  const g = layout.gauges[n];
  // Either edge of the gauge may meet an edge: the left's positions, and the right's shifted by the width.
  const x = editSnapped(start.x + dx, start.x, [...xs, ...xs.map((e) => e - g.width)], free);
  const y = editSnapped(start.y + dy, start.y, [...ys, ...ys.map((e) => e - g.height)], free);
  return { x, y, width: g.width, height: g.height };
}

// Resized by its bottom-right corner, the top-left staying: the right edge
// snaps, the height follows the proportions it had.
function editResized(layout, n, start, dx, free) {
  const { xs } = editEdges(layout, n);
  const right = editSnapped(start.x + start.width + dx, start.x + start.width, xs, free);
  const width = Math.max(8, right - start.x);
  return { x: start.x, y: start.y, width, height: Math.max(1, Math.round(width * start.height / start.width)) };
}

// ----- changes -----

function editChange(change) {
  const before = editCopy(edit.layout);
  if (change(edit.layout) === false) return false;
  edit.undo.push(before);
  if (edit.undo.length > editUndoMost) edit.undo.shift();
  editStatus('');
  editShow();
  return true;
}

function editUndo() {
  if (!edit.undo.length) return;
  edit.layout = edit.undo.pop();
  if (edit.selected >= edit.layout.gauges.length) edit.selected = -1;
  editStatus('');
  editShow();
}

// A gauge put at `rect`, or refused with the reason.
function editPut(n, rect) {
  const refusal = editRefusal(edit.layout, n, rect);
  if (refusal) {
    editStatus(edit.layout.gauges[n].gauge + ' ' + refusal + ': not moved', true);
    editShow();
    return false;
  }
  const g = edit.layout.gauges[n];
  if (g.x === rect.x && g.y === rect.y && g.width === rect.width && g.height === rect.height) return false;
  return editChange((layout) => { Object.assign(layout.gauges[n], rect); });
}

function editTyped() {
  const g = edit.layout.gauges[edit.selected];
  if (!g) return;
  const value = (id, was) => (Number.isInteger(Number($(id).value)) && $(id).value !== '' ? Number($(id).value) : was);
  const width = Math.max(1, value('edit-w', g.width));
  const height = width === g.width ? g.height : Math.max(1, Math.round(width * g.height / g.width));
  if (!editPut(edit.selected, { x: value('edit-x', g.x), y: value('edit-y', g.y), width, height })) editShow();
}

function editPanelSize() {
  const value = (id) => Number($(id).value);
  const [width, height] = [value('edit-panel-w'), value('edit-panel-h')];
  const { layout } = edit;
  const valid = (n) => Number.isInteger(n) && n >= 1 && n <= 4096;
  const outside = layout.gauges.find((g) => g.x + g.width > width || g.y + g.height > height);
  const refusal = !valid(width) || !valid(height) ? 'the panel is 1 to 4096 pixels a side'
    : outside ? 'the panel would leave ' + outside.gauge + ' outside' : '';
  for (const id of ['edit-panel-w', 'edit-panel-h']) $(id).classList.toggle('bad', !!refusal);
  if (refusal) {
    editStatus(refusal + ': not sized', true);
    return;
  }
  if (width !== layout.width || height !== layout.height)
    editChange((l) => { l.width = width; l.height = height; });
}

function editRemove() {
  if (!edit.layout.gauges[edit.selected]) return;
  if (edit.layout.gauges.length === 1) {
    editStatus('a panel keeps at least one gauge', true);
    return;
  }
  editChange((layout) => { layout.gauges.splice(edit.selected, 1); });
  edit.selected = -1;
  editShow();
}

// The gauge picked in the list, at the first free place (scanned along the
// grid's rows) at its face's size, or at a half or a quarter of it.
function editAdd() {
  const [module, name] = JSON.parse($('edit-add-gauge').value || 'null') ?? [];
  const face = bench.info?.layout.modules[module]?.gauges.find((g) => g.gauge === name);
  if (!face) return;
  const { layout } = edit;
  for (const part of [1, 2, 4]) {
    const width = Math.max(1, Math.round(face.faceWidth / part)), height = Math.max(1, Math.round(face.faceHeight / part));
    for (let y = 0; y + height <= layout.height; y += editGrid) {
      for (let x = 0; x + width <= layout.width; x += editGrid) {
        const rect = { x, y, width, height };
        if (editRefusal(layout, -1, rect)) continue;
        editChange((l) => { l.gauges.push({ index: null, module, gauge: name, ...rect }); });
        edit.selected = edit.layout.gauges.length - 1;
        editShow();
        return;
      }
    }
  }
  editStatus('no room for ' + name + ': make the panel larger first', true);
}

// ----- the mouse and the keys -----

function editPointerDown(event) {
  if (event.button !== 0) return;
  const box = event.target.closest('.edit-gauge');
  event.preventDefault();
  document.activeElement?.blur();  // the keys move the gauge picked, not a field's number
  if (!box) {
    edit.selected = -1;
    editShow();
    return;
  }
  const n = Number(box.dataset.n);
  edit.selected = n;
  const g = edit.layout.gauges[n];
  edit.drag = { n, resize: event.target.classList.contains('edit-handle'), x: event.clientX, y: event.clientY,
                start: { x: g.x, y: g.y, width: g.width, height: g.height }, rect: { ...g }, refusal: '' };
  $('edit-layer').setPointerCapture(event.pointerId);
  editShow();
}

function editPointerMove(event) {
  const drag = edit.drag;
  if (!drag) return;
  const dx = (event.clientX - drag.x) / bench.scale, dy = (event.clientY - drag.y) / bench.scale;
  drag.rect = drag.resize ? editResized(edit.layout, drag.n, drag.start, dx, event.altKey)
    : editMoved(edit.layout, drag.n, drag.start, dx, dy, event.altKey);
  drag.refusal = editRefusal(edit.layout, drag.n, drag.rect);
  editShow();
}

function editPointerUp() {
  const drag = edit.drag;
  if (!drag) return;
  edit.drag = null;
  if (drag.refusal) {
    editStatus(edit.layout.gauges[drag.n].gauge + ' ' + drag.refusal + ': put back', true);
    editShow();
    return;
  }
  if (!editPut(drag.n, drag.rect)) editShow();
}

function editKey(event) {
  if (!edit.on || event.target.matches('input, textarea, select')) return;
  if ((event.ctrlKey || event.metaKey) && event.key === 'z') {
    event.preventDefault();
    editUndo();
    return;
  }
  const g = edit.layout.gauges[edit.selected];
  if (!g) return;
  if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    editRemove();
    return;
  }
  const step = event.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
  if (!moves[event.key]) return;
  event.preventDefault();
  editPut(edit.selected, { ...g, x: g.x + moves[event.key][0], y: g.y + moves[event.key][1] });
}

// ----- begin, save, end -----

function editBegin() {
  const info = bench.info;
  if (!info || edit.on || !info.gauges.length) return;
  edit.base = info;
  edit.layout = { width: info.width, height: info.height,
                  gauges: info.gauges.map((g, index) => ({ index, module: g.module, gauge: g.gauge, x: g.x, y: g.y,
                                                           width: g.width, height: g.height })) };
  edit.undo = [];
  edit.selected = -1;
  edit.on = true;
  edit.background = editBackground(info);
  $('edit-add-gauge').replaceChildren(...info.layout.modules.flatMap((m, module) =>
    m.gauges.map((g) => new Option(g.gauge + ' (' + m.file + ')', JSON.stringify([module, g.gauge])))));
  setText('edit-where', (info.layout.newFile ? 'Save writes a new panel file, ' : 'Save writes ') + info.layout.saveTo);
  $('edit-where').title = info.layout.saveTo;
  editStatus('');
  $('edit-bar').hidden = $('edit-layer').hidden = false;
  $('face').classList.add('editing');
  editShow();
}

// The panel's colour where no gauge is: a pixel of the live picture.
function editBackground(info) {
  const picture = $('picture');
  const k = picture.width / info.width;
  const free = [[0, 0], [info.width - 1, info.height - 1], [info.width - 1, 0], [0, info.height - 1]]
    .find(([x, y]) => !info.gauges.some((g) => x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height));
  if (!free || !k) return '#1c1c1c';
  const [r, g, b] = picture.getContext('2d').getImageData(Math.floor(free[0] * k), Math.floor(free[1] * k), 1, 1).data;
  return `rgb(${r}, ${g}, ${b})`;
}

function editEnd() {
  edit.on = false;
  edit.drag = null;
  $('edit-bar').hidden = $('edit-layer').hidden = true;
  $('face').classList.remove('editing');
  $('face').style.minWidth = $('face').style.minHeight = '';
  $('edit').classList.remove('on');
}

// The lines of the edits: only what changed since Edit began.
function editLines() {
  const { base, layout } = edit;
  const lines = [];
  base.gauges.forEach((was, index) => {
    const g = layout.gauges.find((g) => g.index === index);
    if (!g) {
      lines.push(`remove ${index}`);
    } else if (g.x !== was.x || g.y !== was.y || g.width !== was.width || g.height !== was.height) {
      lines.push(`place ${index} ${g.x} ${g.y}` + (g.width !== was.width || g.height !== was.height ? ` ${g.width} ${g.height}` : ''));
    }
  });
  for (const g of layout.gauges)
    if (g.index === null) lines.push(`add ${g.module} ${g.x} ${g.y} ${g.width} ${g.height} ${g.gauge}`);
  if (layout.width !== base.width || layout.height !== base.height) lines.push(`panel ${layout.width} ${layout.height}`);
  return lines;
}

// A file changed on disk since it was loaded, or a new file there already,
// is overwritten only once the person agrees.
async function editSave() {
  const lines = editLines();
  if (!lines.length) {
    editStatus('nothing changed');
    editEnd();
    return;
  }
  const params = { base: edit.base.layout.version };
  const body = lines.join('\n') + '\n';
  ++page.actions;
  try {
    let state;
    try {
      state = await request('POST', '/api/layout', params, body);
    } catch (e) {
      if (e.status !== 409 || !/overwrite/.test(e.message)) throw e;
      editStatus(e.message, true);
      if (!confirm(e.message)) return;
      state = await request('POST', '/api/layout', { ...params, overwrite: 1 }, body);
    }
    edit.awaiting = state.saved.version;
    editEnd();
    $('edit').disabled = true;  // until the bench shows what was saved
    setTimeout(() => { $('edit').disabled = false; }, 5000);
    showError('');
    setText('panel-file', (bench.info?.file ?? '') + ' — saved to ' + state.saved.file);
    show(state);
    if (state.load !== bench.info?.load) await follow();
  } catch (e) {
    editStatus(e.message, true);
  }
}

// Each layout the page loads: once it is the one saved, Edit is free again;
// one loaded while editing (the file changed on disk) is said.
page.followed = (info) => {
  if (edit.awaiting && info.layout.version === edit.awaiting) {
    edit.awaiting = null;
    $('edit').disabled = false;
  }
  if (edit.on && info.layout.version !== edit.base.layout.version)
    editStatus('the panel file changed on disk since Edit began: Save asks before overwriting it', true);
  if (edit.on) editShow();
};

editBuild();
