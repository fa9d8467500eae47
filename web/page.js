// The live panel page's script: the clock, the controls, the mouse, the
// scenario player and the state kept in the page's address. The host and
// the gauges run in the WebAssembly program (panel_page.cpp); this only
// asks it for updates and pictures and hands it what the user does.
//
// The host updates 18 times a second, counted against the display's own
// frames: each animation frame runs the updates that are due and presents
// what they changed.
//
// How the page is laid out and takes input (a panel editor builds on it):
// - `view` is the panel on the screen: the canvas fills the panel column
//   (never wider than the panel.cfg's pixels, never taller than the window
//   leaves), and the host draws at exactly the device pixels the canvas
//   covers (`view.scale` panel pixels to a panel.cfg pixel). layout()
//   sizes it and opens the panel afresh at a new size, the state kept;
//   view.toPanel() and view.toCss() convert between a pointer's CSS pixels
//   and panel pixels.
// - The pointer: pointer events on the canvas (mouse, pen and touch alike)
//   move the host's pointer and send a click where the simulator would: a
//   press of the mouse or pen, a touch that lifts where it landed.
// - The keyboard: each click zone of each gauge is a button laid over its
//   place (#zones), in the panel's order, reached by Tab or the arrow
//   keys, ringed when focused; Enter or Space sends what a click at its
//   middle sends. The buttons let the pointer through to the canvas.

// Each simulator variable as a pilot reads it: in the dial's unit, with
// the simulator's own value beside it. `to` turns the simulator value into
// the dial's unit, `from` back. `min` and `max` are the dial's printed
// range (the slider's); `least` and `most` what the aircraft's value can
// be at all, and why: a value past them is refused and the nearest taken.
// The fuel dials read 0.83 of the simulator's tank contents, US to
// imperial gallons.
const rankineToCelsius = (r) => (r - 491.67) * 5 / 9;
const celsiusToRankine = (c) => c * 1.8 + 491.67;
const ABSOLUTE_ZERO = { at: -273.15, why: 'nothing is colder than −273.15 °C' };
const VARIABLES = [
  { id: 418, label: 'Oil pressure', unit: 'psi', sim: 'lb/ft²', min: 0, max: 100, step: 0.5,
    least: { at: 0, why: 'an oil pressure is not below 0 psi' },
    help: 'Engine oil pressure, as the oil pressure gauge reads it',
    to: (v) => v / 144, from: (d) => d * 144 },
  { id: 416, label: 'Oil temperature', unit: '°C', sim: '°R', min: -70, max: 150, step: 0.5, least: ABSOLUTE_ZERO,
    help: 'Engine oil temperature',
    to: rankineToCelsius, from: celsiusToRankine },
  { id: 631, label: 'Turbine inlet temperature', unit: '°C', sim: '°R', min: 0, max: 1100, step: 5, least: ABSOLUTE_ZERO,
    help: 'Temperature of the gas entering the turbine (TIT)',
    to: rankineToCelsius, from: celsiusToRankine },
  { id: 629, label: 'Torque', unit: 'psi', sim: 'units of 43 psi', min: 0, max: 60, step: 0.5,
    least: { at: 0, why: 'a torque pressure is not below 0 psi' },
    help: 'Engine torque, as the pressure the torque gauge reads',
    to: (v) => v * 43, from: (d) => d / 43 },
  { id: 624, label: 'Gas generator RPM', unit: '%', sim: '%', min: 0, max: 103, step: 0.1,
    least: { at: 0, why: 'an engine does not turn backwards' },
    help: 'Gas generator speed in percent; the small dial counts the units',
    to: (v) => v, from: (d) => d },
  { id: 304, label: 'Fuel, front tank', unit: 'imp gal', sim: 'US gal', min: 0, max: 43, step: 0.5,
    least: { at: 0, why: 'a tank holds no less than nothing' },
    help: 'Fuel in the front tank: the dial marked F',
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 303, label: 'Fuel, centre tank', unit: 'imp gal', sim: 'US gal', min: 0, max: 56, step: 0.5,
    least: { at: 0, why: 'a tank holds no less than nothing' },
    help: 'Fuel in the centre tank: the dial marked C',
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 305, label: 'Fuel, rear tank', unit: 'imp gal', sim: 'US gal', min: 0, max: 20, step: 0.5,
    least: { at: 0, why: 'a tank holds no less than nothing' },
    help: 'Fuel in the rear tank: the dial marked R',
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 307, label: 'Fuel tank selected', words: [[0, 'OFF'], [2, 'FRONT'], [3, 'CENTRE'], [6, 'REAR']],
    help: 'The tank the engine draws from; the selector on the panel sets it too' },
  { id: 61, label: 'Airspeed', unit: 'mph', sim: 'kt', min: 0, max: 220, step: 1,
    least: { at: 0, why: 'an indicated airspeed is not below 0' },
    help: 'Indicated airspeed',
    to: (v) => v * 1.15, from: (d) => d / 1.15 },
  { id: 350, label: 'Outside air temperature', unit: '°C', sim: '1/256 °C', min: -40, max: 50, step: 0.5,
    least: ABSOLUTE_ZERO,
    help: 'Temperature of the air outside',
    to: (v) => v * 256, from: (d) => d / 256 },
  { id: 328, label: 'Flaps', unit: '%', sim: 'of 16384', min: 0, max: 100, step: 1,
    least: { at: 0, why: 'the flaps are up at 0 %' }, most: { at: 100, why: 'the flaps go no further than full, 100 %' },
    help: 'The flaps handle, in percent of full travel; the lever on the panel follows it',
    to: (v) => v / 16384 * 100, from: (d) => d / 100 * 16384 },
];

// A value for the variable `v` in the simulator's units, as the aircraft
// takes it: { value, note } with value null when refused outright.
function acceptable(v, simValue) {
  if (!Number.isFinite(simValue)) return { value: null, note: 'not a number' };
  if (v.words) {
    if (v.words.some(([word]) => word === simValue)) return { value: simValue, note: '' };
    return { value: null, note: `${simValue} is no position of the selector (${v.words.map(([w, n]) => `${n} ${w}`).join(', ')})` };
  }
  const shown = v.to(simValue);
  const round = (d) => Math.round(d * 100) / 100;
  if (v.least && shown < v.least.at - 1e-9) {
    return { value: v.from(v.least.at), note: `${round(shown)} ${v.unit} refused: ${v.least.why}; ${v.least.at} ${v.unit} taken` };
  }
  if (v.most && shown > v.most.at + 1e-9) {
    return { value: v.from(v.most.at), note: `${round(shown)} ${v.unit} refused: ${v.most.why}; ${v.most.at} ${v.unit} taken` };
  }
  return { value: simValue, note: '' };
}

// What a dial says of a value it takes but cannot show on its scale.
function offScale(v, simValue) {
  if (v.words) return '';
  const shown = v.to(simValue);
  if (shown > v.max + 1e-9) return `off the scale: the dial reads up to ${v.max} ${v.unit}`;
  if (shown < v.min - 1e-9) return `off the scale: the dial reads down to ${v.min} ${v.unit}`;
  return '';
}

// Each gauge as a pilot names it, and its moving parts in the order the
// host reports them: needles, then the lever or the selector's handle.
const GAUGES = {
  Wesk_ASI: { name: 'Airspeed indicator', parts: ['needle'], unit: 'mph' },
  Wesk_OAT: { name: 'Outside air temperature', parts: ['range mark', 'needle'], unit: '°C' },
  Wesk_Torque: { name: 'Torque', parts: ['needle'], unit: 'psi' },
  Wesk_TIT: { name: 'Turbine inlet temperature', parts: ['needle'], unit: '°C' },
  Wesk_RPM: { name: 'Gas generator RPM', parts: ['percent needle', 'units needle'], unit: '%' },
  Wesk_Oil_Pressure: { name: 'Oil pressure', parts: ['needle'], unit: 'psi' },
  Wesk_Oil_Temp: { name: 'Oil temperature', parts: ['needle'], unit: '°C' },
  Wesk_Fuel_Qty: { name: 'Fuel quantity', parts: ['rear tank needle', 'centre tank needle', 'front tank needle'],
                   unit: 'imp gal' },
  Wesk_Tank_Switch: { name: 'Fuel tank selector', parts: ['handle'], unit: '' },
  Wesk_Flaps: { name: 'Flaps', parts: ['lever'], unit: '' },
};
const ENGINE_GAUGES = ['Wesk_Torque', 'Wesk_TIT', 'Wesk_RPM', 'Wesk_Oil_Pressure', 'Wesk_Oil_Temp'];

// What a failure key stops, in a pilot's words: "engine instruments and fuel quantity".
function failureName(modules) {
  const names = [];
  let rest = modules;
  if (ENGINE_GAUGES.every((m) => modules.includes(m))) {
    names.push('engine instruments');
    rest = modules.filter((m) => !ENGINE_GAUGES.includes(m));
  }
  for (const m of rest) names.push(GAUGES[m] ? GAUGES[m].name.toLowerCase() : m);
  const text = names.length > 1 ? `${names.slice(0, -1).join(', ')} and ${names.at(-1)}` : names[0] || 'nothing';
  return text[0].toUpperCase() + text.slice(1);
}

const UPDATE_MS = 1000 / 18;
const CURSORS = { 5: 'pointer' };  // the simulator's hand; every other cursor is the arrow
// A live panel opened from an address runs at most this many updates (a
// minute's worth): every needle and the flaps lever have long arrived by
// then (the slowest, a needle turning 3 degrees an update, needs 120).
const LIVE_REPLAY_LIMIT = 18 * 60;
// While the panel runs, the address follows it this often.
const ADDRESS_EVERY_MS = 1000;

function startPage() {
  const api = {
    open: Module.cwrap('page_open', 'string', ['number']),
    width: Module.cwrap('page_width', 'number', []),
    height: Module.cwrap('page_height', 'number', []),
    cfgWidth: Module.cwrap('page_cfg_width', 'number', []),
    cfgHeight: Module.cwrap('page_cfg_height', 'number', []),
    update: Module.cwrap('page_update', 'string', []),
    draw: Module.cwrap('page_draw', 'number', []),
    dirty: Module.cwrap('page_dirty', 'number', []),
    dirtyRects: Module.cwrap('page_dirty_rects', 'number', []),
    clickZones: Module.cwrap('page_click_zones', 'string', []),
    gaugeHelp: Module.cwrap('page_gauge_help', 'string', ['number']),
    set: Module.cwrap('page_set', 'number', ['number', 'number']),
    value: Module.cwrap('page_value', 'number', ['number']),
    pointer: Module.cwrap('page_pointer', 'string', ['number', 'number']),
    cursor: Module.cwrap('page_cursor', 'number', ['number', 'number']),
    click: Module.cwrap('page_click', 'number', ['number', 'number']),
    night: Module.cwrap('page_night', null, ['number']),
    failure: Module.cwrap('page_failure', null, ['number', 'number']),
    failureKeys: Module.cwrap('page_failure_keys', 'string', []),
    gauges: Module.cwrap('page_gauges', 'string', []),
    defaultScenario: Module.cwrap('page_default_scenario', 'string', []),
    scenario: Module.cwrap('page_scenario', 'string', ['string', 'string']),
    seek: Module.cwrap('page_scenario_seek', 'string', ['number']),
    last: Module.cwrap('page_scenario_last', 'number', []),
    next: Module.cwrap('page_scenario_next', 'number', []),
    leave: Module.cwrap('page_scenario_leave', null, []),
    rate: Module.cwrap('page_updates_per_second', 'number', []),
  };
  const $ = (id) => document.getElementById(id);
  const canvas = $('panel');
  const context = canvas.getContext('2d');
  const tooltip = $('tooltip');
  const stage = $('stage');

  const state = {
    source: 'live',        // 'live', 'default' or 'dropped'
    scenarioName: '',
    scenarioText: '',
    playing: true,
    update: -1,            // the latest update shown
    traceLine: '',
    night: false,
    failures: new Set(),
    own: false,            // a pilot's own panel is shown
  };
  let image = null;        // the canvas's pixels, over the program's memory
  let costs = [];          // update + draw, milliseconds, of the latest frames
  let hostUpdates = 0;     // updates run since the page opened, for its tests
  let zones = [];          // the click zones, as makeZones() laid them out

  function fail(text) {
    $('error').textContent = text;
    $('status').textContent = 'stopped';
  }

  // ------------------------------------------------------------ the panel on the screen
  const view = {
    scale: 0,              // panel pixels to a panel.cfg pixel
    cfgWidth: 1280,
    cfgHeight: 524,
    // A pointer's place in CSS pixels of the page to a panel pixel.
    toPanel(clientX, clientY) {
      const box = canvas.getBoundingClientRect();
      return [Math.floor((clientX - box.left) * canvas.width / box.width),
              Math.floor((clientY - box.top) * canvas.height / box.height)];
    },
    // Panel pixels to CSS pixels from the canvas's top left.
    toCss(x) { return x * canvas.getBoundingClientRect().width / canvas.width; },
  };

  // The canvas's size in CSS pixels: the panel column's width, at most the
  // panel.cfg's own, and short enough that the panel is seen whole with
  // room for the controls: all of the window's height beside them, six
  // tenths of it above them.
  function cssSize() {
    const column = $('panel-column');
    const beside = getComputedStyle(document.querySelector('main')).gridTemplateColumns.split(' ').length > 1;
    const room = beside ? window.innerHeight - document.querySelector('main').offsetTop - 28
                        : window.innerHeight * 0.6;
    const aspect = view.cfgWidth / view.cfgHeight;
    const width = Math.min(column.clientWidth, view.cfgWidth, Math.max(120, room) * aspect);
    return { width, height: width / aspect };
  }

  // Opens the panel at the size the screen shows it, if that changed:
  // the host draws one panel pixel for each device pixel.
  function layout() {
    if (view.scale === 0) {  // the panel.cfg's own size first
      const problem = api.open(1);
      if (problem) return fail(problem);
      view.cfgWidth = api.cfgWidth();
      view.cfgHeight = api.cfgHeight();
      view.scale = 1;
      view.ratio = 0;
    }
    const ratio = window.devicePixelRatio || 1;
    const { width } = cssSize();
    const deviceWidth = Math.max(1, Math.round(width * ratio));
    const scale = deviceWidth / view.cfgWidth;
    if (Math.abs(scale - view.scale) * view.cfgWidth < 0.5 && view.ratio === ratio) return;
    const kept = view.ratio === 0 ? null : keepState();
    view.scale = scale;
    view.ratio = ratio;
    const problem = scale === 1 && !kept ? '' : api.open(scale);
    if (problem) return fail(problem);
    sizeCanvas();
    if (kept) restoreKept(kept);
    if (state.own && window.weskPanel && window.weskPanel.own) window.weskPanel.own.relayout();
  }

  function sizeCanvas() {
    const ratio = window.devicePixelRatio || 1;
    canvas.width = api.width();
    canvas.height = api.height();
    canvas.style.width = `${canvas.width / ratio}px`;
    canvas.style.height = `${canvas.height / ratio}px`;
    image = null;
    makeZones();
  }

  // What a new size keeps: the scenario and its update, or the live values.
  function keepState() {
    return {
      source: state.source, update: state.update, scenarioName: state.scenarioName, scenarioText: state.scenarioText,
      values: VARIABLES.map((v) => [v.id, api.value(v.id)]),
    };
  }
  function restoreKept(kept) {
    if (kept.source !== 'live') {
      if (api.scenario(kept.scenarioText, kept.scenarioName)) return;
      sizeCanvas();
      seek(kept.update);
      return;
    }
    for (const [id, value] of kept.values) api.set(id, value);
    applyToggles();
    replayLive(Math.max(0, kept.update));
  }

  layout();

  // ------------------------------------------------------------ the clock
  // ------------------------------------------------------------ the clock
  function step() {
    const start = performance.now();
    state.traceLine = api.update();
    hostUpdates++;
    state.update = parseInt(state.traceLine, 10);
    present();
    costs.push(performance.now() - start);
    if (costs.length > 90) costs.shift();
  }

  // Draws, and puts on the canvas what changed: the whole picture after a
  // new size, night or a scenario, else the rectangles the host restored.
  function present() {
    const bytes = api.draw();
    const length = canvas.width * canvas.height * 4;
    if (!image || image.data.buffer !== Module.HEAPU8.buffer || image.data.byteOffset !== bytes) {
      image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, bytes, length), canvas.width, canvas.height);
    }
    const count = api.dirty();
    if (count < 0) {
      context.putImageData(image, 0, 0);
      return;
    }
    const rects = new Int32Array(Module.HEAPU8.buffer, api.dirtyRects(), count * 4);
    for (let i = 0; i < count * 4; i += 4) context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
  }

  let owed = 0;
  let previous = null;
  function frame(now) {
    if (previous !== null && state.playing) owed += now - previous;
    previous = now;
    let ran = 0;
    while (state.playing && owed >= UPDATE_MS && ran < 4) {
      owed -= UPDATE_MS;
      advance();
      ran++;
    }
    if (owed > UPDATE_MS * 4) owed = 0;  // a tab in the background does not catch up
    if (ran > 0) {
      showState();
      if (now - addressWritten >= ADDRESS_EVERY_MS || !state.playing) saveState();
    }
    requestAnimationFrame(frame);
  }

  function advance() {
    if (state.source !== 'live' && api.next() > api.last()) {
      state.playing = false;  // the scenario's end
      return;
    }
    step();
  }

  // ------------------------------------------------------------ controls
  const rows = new Map();
  for (const v of VARIABLES) {
    const row = document.createElement('div');
    row.className = 'variable';
    const label = document.createElement('label');
    label.textContent = v.label;
    const say = document.createElement('span');
    say.className = 'say';
    say.id = `say${v.id}`;
    say.setAttribute('aria-live', 'polite');
    const help = document.createElement('span');
    help.className = 'help';
    help.id = `help${v.id}`;
    help.textContent = v.help;
    row.title = v.help;
    const sim = document.createElement('span');
    sim.className = 'sim';
    let slider, typed;
    if (v.words) {
      slider = document.createElement('select');
      for (const [word, name] of v.words) slider.add(new Option(name, word));
      slider.id = `v${v.id}`;
      slider.addEventListener('change', () => setVariable(v, Number(slider.value), ''));
      row.append(label, slider);
    } else {
      slider = document.createElement('input');
      Object.assign(slider, { type: 'range', min: v.min, max: v.max, step: v.step, id: `v${v.id}` });
      slider.addEventListener('input', () => setVariable(v, v.from(Number(slider.value)), ''));
      typed = document.createElement('input');
      Object.assign(typed, { type: 'number', step: 'any', id: `t${v.id}` });
      typed.setAttribute('aria-label', `${v.label}, ${v.unit}`);
      typed.setAttribute('aria-describedby', `${say.id} ${help.id}`);
      typed.addEventListener('change', () => {
        if (typed.value.trim() === '') return showVariables();  // emptied: the value stays
        const taken = acceptable(v, v.from(Number(typed.value)));
        if (taken.value === null) {
          rows.get(v.id).refusal = `“${typed.value}” refused: ${taken.note}`;
          showVariables();
          return;
        }
        setVariable(v, taken.value, taken.note);
        typed.value = String(Math.round(v.to(taken.value) * 100) / 100);
      });
      const unit = document.createElement('span');
      unit.className = 'unit';
      unit.textContent = v.unit;
      unit.setAttribute('aria-hidden', 'true');
      row.append(label, typed, unit, slider);
    }
    slider.setAttribute('aria-describedby', `${say.id} ${help.id}`);
    label.htmlFor = slider.id;
    row.append(say, sim, help);
    $('variables').append(row);
    rows.set(v.id, { v, slider, typed, sim, say, refusal: '' });
  }

  // `refusal`: what was said of the value typed, kept until the next.
  function setVariable(v, simValue, refusal) {
    rows.get(v.id).refusal = refusal;
    api.set(v.id, simValue);
    showVariables();
    saveState();
  }

  // Every control from the aircraft's values, but the one in the user's hand.
  function showVariables() {
    for (const row of rows.values()) {
      const { v, slider, typed, sim, say } = row;
      const value = api.value(v.id);
      const words = row.refusal || offScale(v, value);
      if (say.textContent !== words) say.textContent = words;
      if (v.words) {
        const word = v.words.find(([w]) => w === value);
        sim.textContent = word ? `simulator: selection ${value}` : `simulator: selection ${value}, no position of the selector`;
        if (document.activeElement !== slider) slider.value = String(value);
        continue;
      }
      sim.textContent = `simulator: ${formatSim(value)} ${v.sim}`;
      const shown = v.to(value);
      const rounded = Math.round(shown * 100) / 100;
      if (document.activeElement !== slider) slider.value = String(shown);
      if (document.activeElement !== typed) typed.value = String(rounded);
      slider.setAttribute('aria-valuetext', `${rounded} ${v.unit}`);
    }
  }

  function formatSim(value) {
    return Math.abs(value) >= 1000 ? value.toFixed(0) : String(Math.round(value * 10000) / 10000);
  }

  $('night').addEventListener('change', () => {
    state.night = $('night').checked;
    api.night(state.night ? 1 : 0);
    present();
    saveState();
  });

  // One toggle per failure key the gauges name, with the gauges it holds.
  const failureGauges = new Map();
  for (const line of api.failureKeys().split('\n')) {
    const [module, ...keys] = line.split(' ');
    for (const key of keys) {
      if (!failureGauges.has(key)) failureGauges.set(key, []);
      failureGauges.get(key).push(module);
    }
  }
  for (const [key, gauges] of [...failureGauges].sort((a, b) => a[0] - b[0])) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    Object.assign(box, { type: 'checkbox', id: `fail${key}` });
    box.addEventListener('change', () => {
      setFailure(Number(key), box.checked);
      present();
      saveState();
    });
    label.htmlFor = box.id;
    label.append(box, ` ${failureName(gauges)} fail`);
    label.title = `The needles of ${failureName(gauges).toLowerCase()} stop where they stand (failure key ${key})`;
    $('toggles').append(label);
  }

  function setFailure(key, on) {
    api.failure(key, on ? 1 : 0);
    if (on) state.failures.add(key); else state.failures.delete(key);
    const box = $(`fail${key}`);
    if (box) box.checked = on;
  }

  // ------------------------------------------------------------ the pointer
  // The host's pointer where the user's is; the gauge's help text beside it.
  function pointTo(clientX, clientY) {
    const [x, y] = view.toPanel(clientX, clientY);
    const help = api.pointer(x, y);
    canvas.style.cursor = CURSORS[api.cursor(x, y)] || 'default';
    const box = stage.getBoundingClientRect();
    showTooltip(help, clientX - box.left + 14, clientY - box.top + 18);
    return [x, y];
  }

  function showTooltip(text, left, top) {
    if (!text) {
      tooltip.style.display = 'none';
      return;
    }
    tooltip.textContent = text;
    tooltip.style.display = 'block';
    // Kept inside the stage, so that it never widens the page.
    const width = tooltip.offsetWidth;
    tooltip.style.left = `${Math.max(0, Math.min(left, stage.clientWidth - width))}px`;
    tooltip.style.top = `${top}px`;
  }

  function clickAt(x, y) {
    if (api.click(x, y) !== 0) saveState();
  }

  // A touch clicks once it lifts where it landed (a touch that moves or
  // that the browser takes for a scroll sends nothing); a mouse button or
  // a pen clicks as it goes down, as in the simulator.
  let touch = null;
  canvas.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'touch') return;
    pointTo(event.clientX, event.clientY);
  });
  canvas.addEventListener('pointerleave', (event) => {
    if (event.pointerType !== 'touch') tooltip.style.display = 'none';
  });
  canvas.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary || event.button !== 0) return;
    if (event.pointerType === 'touch') {
      touch = { id: event.pointerId, x: event.clientX, y: event.clientY };
      return;
    }
    clickAt(...pointTo(event.clientX, event.clientY));
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!touch || touch.id !== event.pointerId) return;
    const near = Math.hypot(event.clientX - touch.x, event.clientY - touch.y) < 10;
    touch = null;
    if (near) clickAt(...pointTo(event.clientX, event.clientY));
  });
  canvas.addEventListener('pointercancel', () => { touch = null; });

  // ------------------------------------------------------------ the keyboard
  // A button over each click zone, named by what it does, in the panel's
  // order. Made again whenever the panel is opened at a new size.
  function makeZones() {
    const layer = $('zones');
    const focused = document.activeElement && document.activeElement.parentElement === layer
      ? document.activeElement.dataset.zone : null;
    layer.replaceChildren();
    zones = api.clickZones().split('\n').filter(Boolean).map((line) => {
      const [gauge, event, x, y, width, height, px, py, ...name] = line.split(' ');
      return { gauge: +gauge, event: +event, x: +x, y: +y, width: +width, height: +height, px: +px, py: +py,
               name: name.join(' ') };
    });
    const ratio = window.devicePixelRatio || 1;  // panel pixels are device pixels
    zones.forEach((zone, index) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.zone = String(index);
      button.tabIndex = 0;
      const what = zone.name ? zone.name[0].toUpperCase() + zone.name.slice(1) : `Event ${zone.event}`;
      button.textContent = what;
      const help = api.gaugeHelp(zone.gauge);
      zone.label = what;
      zone.help = help ? `${help}: ${zone.name}` : what;
      Object.assign(button.style, {
        left: `${zone.x / ratio}px`, top: `${zone.y / ratio}px`,
        width: `${zone.width / ratio}px`, height: `${zone.height / ratio}px`,
      });
      button.addEventListener('click', () => {
        api.pointer(zone.px, zone.py);
        clickAt(zone.px, zone.py);
      });
      button.addEventListener('focus', () => {
        api.pointer(zone.px, zone.py);
        showTooltip(zone.help, (zone.x + zone.width) / ratio + 4, zone.y / ratio);
      });
      button.addEventListener('blur', () => { tooltip.style.display = 'none'; });
      button.addEventListener('keydown', (event) => {
        const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
        let to = step === undefined ? null : (index + step + zones.length) % zones.length;
        if (event.key === 'Home') to = 0;
        if (event.key === 'End') to = zones.length - 1;
        if (to === null) return;
        event.preventDefault();
        layer.children[to].focus();
      });
      layer.append(button);
    });
    if (focused !== null && layer.children[focused]) layer.children[focused].focus();
  }

  // ------------------------------------------------------------ playback
  $('play').addEventListener('click', () => {
    if (!state.playing && state.source !== 'live' && api.next() > api.last()) seek(-1);
    state.playing = !state.playing;
    showState();
    saveState();
  });
  $('step').addEventListener('click', () => {
    state.playing = false;
    advance();
    showState();
    saveState();
  });
  $('source').addEventListener('change', () => {
    const chosen = $('source').value;
    if (chosen === 'live') {
      api.leave();
      state.source = 'live';
    } else if (chosen === 'default') {
      playScenario(api.defaultScenario(), 'default.scenario', 'default');
    }
    showState();
    saveState();
  });
  $('scrubber').addEventListener('input', () => {
    state.playing = false;
    seek(Number($('scrubber').value));
    showState();
  });
  $('scrubber').addEventListener('change', saveState);

  function playScenario(text, name, source) {
    const problem = api.scenario(text, name);
    if (problem) {
      $('error').textContent = problem;
      $('source').value = state.source;
      return false;
    }
    $('error').textContent = '';
    state.source = source;
    state.scenarioName = name;
    state.scenarioText = text;
    $('source').value = source;
    sizeCanvas();
    applyToggles();
    state.update = -1;
    state.traceLine = '';
    present();
    return true;
  }

  function seek(update) {
    state.traceLine = api.seek(update);
    state.update = state.traceLine ? parseInt(state.traceLine, 10) : -1;
    hostUpdates += state.update + 1;
    applyToggles();
    present();
  }

  // Night and failures are the user's until the scenario sets them.
  function applyToggles() {
    api.night(state.night ? 1 : 0);
    for (const key of state.failures) api.failure(key, 1);
  }

  const drop = $('drop');
  for (const target of [drop, canvas]) {
    target.addEventListener('dragover', (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
    target.addEventListener('dragleave', () => drop.classList.remove('over'));
    target.addEventListener('drop', async (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      const file = event.dataTransfer.files[0];
      if (!file) return;
      await loadDropped(file.name, await file.text());
    });
  }

  function loadDropped(name, text) {
    if (!playScenario(text, name, 'dropped')) return false;
    let option = $('source').querySelector('option[value=dropped]');
    if (!option) {
      option = new Option('', 'dropped');
      $('source').add(option);
    }
    option.textContent = name;
    $('source').value = 'dropped';
    state.playing = true;
    showState();
    saveState();
    return true;
  }

  // ------------------------------------------------------------ what is shown
  function showState() {
    const scenario = state.source !== 'live';
    const rate = api.rate();
    $('play').textContent = state.playing ? 'Pause' : 'Play';
    const scrubber = $('scrubber');
    scrubber.disabled = !scenario;
    if (scenario) {
      scrubber.max = String(api.last());
      scrubber.value = String(Math.max(0, state.update));
    }
    const time = state.update < 0 ? '–' : `${(state.update / rate).toFixed(3)} s`;
    $('clock').textContent = `update ${state.update < 0 ? '–' : state.update}${scenario ? ` of ${api.last()}` : ''}, ${time}`;
    $('status').textContent = `${scenario ? state.scenarioName : 'live'}, ${state.playing ? 'running' : 'paused'}`;
    if (costs.length > 0) {
      const sorted = [...costs].sort((a, b) => a - b);
      $('cost').textContent = `update + draw ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ms`;
    }
    showVariables();
    showTrace(state.traceLine);
  }

  // The host's report of the update (its trace line), part by part in a
  // pilot's words: gauge [element]display value, then /degrees (a needle,
  // * held by a failure), #image (an icon) or >x,y (a slider).
  const SELECTOR_POSITIONS = ['OFF', 'FRONT', 'CENTRE', 'REAR'];
  function showTrace(line) {
    $('trace-line').textContent = line;
    const body = $('elements');
    body.replaceChildren();
    for (const part of line.split(' | ').slice(1)) {
      const [module, ...elements] = part.split(' ');
      if (!/^\S+$/.test(module) || module === 'pointer' || module === 'events') continue;
      const gauge = GAUGES[module] || { name: module, parts: [], unit: '' };
      elements.forEach((element, index) => {
        const match = /^\[(\d+)\](-?[\d.]+|nan|-?inf)(.*)$/.exec(element);
        if (!match) return;
        const [, number, value, shows] = match;
        if (module === 'Wesk_OAT' && shows.startsWith('#')) return;  // its face, a fixed picture
        let reads = `${value} ${gauge.unit}`.trim();
        let at = '';
        if (shows.startsWith('/')) {
          at = `${shows.slice(1).replace('*', '')}°${shows.endsWith('*') ? ', stuck (failed)' : ''}`;
        } else if (shows.startsWith('#')) {
          reads = module === 'Wesk_Tank_Switch' ? SELECTOR_POSITIONS[Number(shows.slice(1))] || shows : `picture ${shows.slice(1)}`;
        } else if (shows.startsWith('>')) {
          reads = module === 'Wesk_Flaps' ? `${Math.round(Number(value) / 16384 * 100)} % of full` : value;
          at = `moved ${shows.slice(1).replace(',', ', ')} px`;
        }
        const row = body.insertRow();
        const name = gauge.parts[index] || `part ${number}`;
        for (const text of [gauge.name, name, reads, at]) row.insertCell().textContent = text;
      });
    }
  }

  // ------------------------------------------------------------ the address
  // #v=418:7200,416:590.67&night=1&fail=20&t=120&run=0 live, or
  // #src=default&t=306&run=0 in the default scenario. Opened, or changed
  // in the same tab, the page runs t updates from those values (the
  // needles arrive where the values put them; a minute's worth at most)
  // or plays the scenario up to update t (its end at most). A part the
  // page cannot read is left out, with a note under the panel.
  let saveTimer = null;
  let addressWritten = -Infinity;  // when, by the page's clock
  let ownAddress = '';             // the address the page wrote last
  function saveState() {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(writeAddress, 200);
  }

  function addressOfState() {
    const parts = [];
    if (state.source === 'live') {
      const values = VARIABLES.map((v) => `${v.id}:${api.value(v.id)}`);
      parts.push(`v=${values.join(',')}`);
    } else {
      parts.push(`src=${state.source === 'dropped' ? 'dropped' : 'default'}`);
    }
    if (state.night) parts.push('night=1');
    if (state.failures.size > 0) parts.push(`fail=${[...state.failures].sort((a, b) => a - b).join(',')}`);
    parts.push(`t=${Math.max(0, state.update)}`);
    if (!state.playing) parts.push('run=0');
    return `#${parts.join('&')}`;
  }

  function writeAddress() {
    clearTimeout(saveTimer);
    if (state.own) return;  // a pilot's own panel stays out of the address
    addressWritten = performance.now();
    const address = addressOfState();
    if (address === location.hash) return;
    ownAddress = address;
    try {
      history.replaceState(null, '', address);
    } catch (refused) {  // a browser that keeps a file:// page's history to itself
      location.replace(address);
    }
  }

  // The address's parts by name, each checked; `notes` gathers what was
  // left out and why.
  function readAddress(hash, notes) {
    const found = {};
    const known = new Set(VARIABLES.map((v) => v.id));
    const wholeNumber = (text) => /^\d{1,9}$/.test(text) ? Number(text) : null;
    for (const part of hash.replace(/^#/, '').split('&')) {
      if (part === '') continue;
      const at = part.indexOf('=');
      const name = at > 0 ? part.slice(0, at) : part;
      let value;
      try {
        value = decodeURIComponent(part.slice(at + 1));
      } catch (malformed) {
        notes.push(`“${part}” is not a well-formed part of an address`);
        continue;
      }
      if (at <= 0) {
        notes.push(`“${part}” has no value`);
      } else if (name === 't') {
        if (wholeNumber(value) === null) notes.push(`t=${value}: not a number of updates; the panel starts at 0`);
        else found.t = wholeNumber(value);
      } else if (name === 'night' || name === 'run') {
        if (value !== '0' && value !== '1') notes.push(`${name}=${value}: only 0 or 1`);
        else found[name] = value === '1';
      } else if (name === 'src') {
        if (value === 'default') found.src = value;
        else if (value === 'dropped') notes.push('a dropped scenario is not kept in the address: drop it again');
        else notes.push(`src=${value}: no such scenario; the panel runs live`);
      } else if (name === 'fail') {
        found.fail = [];
        for (const key of value.split(',').filter(Boolean)) {
          if (wholeNumber(key) !== null && failureGauges.has(key)) found.fail.push(Number(key));
          else notes.push(`failure ${key}: no gauge of this panel knows it`);
        }
      } else if (name === 'v') {
        found.v = [];
        for (const pair of value.split(',').filter(Boolean)) {
          const [id, text, ...rest] = pair.split(':');
          const number = text === undefined || text.trim() === '' || rest.length ? NaN : Number(text);
          if (wholeNumber(id) === null || !known.has(Number(id))) notes.push(`variable ${id}: not one of this panel's`);
          else if (!Number.isFinite(number)) notes.push(`variable ${id}: “${text ?? ''}” is not a number`);
          else found.v.push([Number(id), number]);
        }
      } else {
        notes.push(`“${name}” means nothing to this page`);
      }
    }
    return found;
  }

  // The panel as the address describes it, from a panel opened afresh.
  function restore(fresh) {
    const notes = [];
    const saved = readAddress(location.hash, notes);
    if (fresh) {
      api.leave();
      const problem = api.open(view.scale);
      if (problem) return fail(problem);
      sizeCanvas();
      state.source = 'live';
      $('source').value = 'live';
    }
    let updates = saved.t ?? 0;
    state.night = saved.night === true;
    $('night').checked = state.night;
    for (const key of [...state.failures]) setFailure(key, false);
    for (const key of saved.fail || []) setFailure(key, true);
    if (saved.src === 'default') {
      playScenario(api.defaultScenario(), 'default.scenario', 'default');
      if (updates > api.last()) {
        notes.push(`t=${updates} is past the scenario's end: shown at its end, update ${api.last()}`);
        updates = api.last();
      }
      seek(updates);
    } else {
      for (const [id, value] of saved.v || []) {
        const v = VARIABLES.find((known) => known.id === id);
        const taken = acceptable(v, value);
        if (taken.note) notes.push(`${v.label}: ${taken.note}`);
        if (taken.value !== null) api.set(id, taken.value);
      }
      applyToggles();
      if (updates > LIVE_REPLAY_LIMIT) {
        notes.push(`t=${updates}: a live panel runs at most ${LIVE_REPLAY_LIMIT} updates (a minute) from its values, ` +
                   'by when every needle has arrived');
        updates = LIVE_REPLAY_LIMIT;
      }
      replayLive(updates);
    }
    state.playing = saved.run !== false;
    $('notes').textContent = notes.length ? `Left out of the address: ${notes.join('; ')}.` : '';
    // The address says what the page shows.
    if (notes.length) writeAddress();
  }

  window.addEventListener('hashchange', () => {
    // The address is the shipped panel's: a pilot's own panel is not left for it.
    if (location.hash === ownAddress || state.own) return;
    restore(true);
    showState();
  });

  // The same number of updates from the same values: the same panel.
  function replayLive(updates) {
    updates = Math.min(updates, LIVE_REPLAY_LIMIT);
    for (let i = 0; i < updates; i++) api.update();
    state.traceLine = api.update();
    hostUpdates += updates + 1;
    state.update = parseInt(state.traceLine, 10);
    present();
  }

  // ------------------------------------------------------------ for tests and the benchmark
  window.weskPanel = {
    // Panel pixels to a CSS pixel of the page, and to a panel.cfg pixel.
    get scale() { return canvas.width / canvas.getBoundingClientRect().width; },
    get panelScale() { return view.scale; },
    get hostUpdates() { return hostUpdates; },
    zones: () => zones.map((zone) => ({ ...zone })),
    toPanel: (clientX, clientY) => view.toPanel(clientX, clientY),
    value: (id) => api.value(id),
    get update() { return state.update; },
    get trace() { return state.traceLine; },
    get playing() { return state.playing; },
    // Each gauge's place in panel pixels, its pictures' own size, and its
    // place in the panel.cfg's pixels (`cfg`).
    gauges: () => api.gauges().split('\n').filter(Boolean).map((line) => {
      const [name, x, y, width, height, ownWidth, ownHeight, cx, cy, cw, ch] = line.split(' ');
      return { name, x: +x, y: +y, width: +width, height: +height, ownWidth: +ownWidth, ownHeight: +ownHeight,
               cfg: { x: +cx, y: +cy, width: +cw, height: +ch } };
    }),
    loadScenario: (name, text) => loadDropped(name, text),
    pause() {
      state.playing = false;
      showState();
    },
    // Exactly `updates` host updates, each presented.
    runUpdates(updates) {
      for (let i = 0; i < updates; i++) step();
      showState();
    },
    // The default scenario played from its start, paused: each update and
    // what it changed presented, as the clock does. Returns the frames and
    // their whole cost in milliseconds.
    measureScenario() {
      state.playing = false;
      playScenario(api.defaultScenario(), 'default.scenario', 'default');
      let frames = 0;
      const start = performance.now();
      while (api.next() <= api.last()) {
        step();
        frames++;
      }
      return { frames, ms: performance.now() - start };
    },
    // Every needle moving: each update sweeps every variable to a new value.
    // Returns the cost of each update and its draw onto the canvas, in
    // milliseconds.
    measure(updates) {
      state.playing = false;
      const sweeps = VARIABLES.filter((v) => !v.words);
      const times = [];
      for (let i = 0; i < updates; i++) {
        const phase = (i % 36) / 36;
        for (const v of sweeps) {
          const d = v.min + (v.max - v.min) * (0.5 + 0.5 * Math.sin(2 * Math.PI * phase));
          api.set(v.id, v.from(d));
        }
        const start = performance.now();
        api.update();
        present();
        times.push(performance.now() - start);
      }
      return times;
    },
  };

  // A pilot's own panel, shown in place of the shipped one (own_panel.js),
  // laid out at the size the screen shows it.
  const ownPanel = startOwnPanel({
    Module,
    // The ten as the shipped panel.cfg places them, and their pictures' sizes.
    pictures: window.weskPanel.gauges().map((g) => ({ ...g, ...g.cfg })),
    panelChanged(own) {
      state.own = own;
      state.source = 'live';
      $('source').value = 'live';
      view.cfgWidth = api.cfgWidth();
      view.cfgHeight = api.cfgHeight();
      sizeCanvas();
      applyToggles();
      present();
      layout();
      showState();
    },
  });
  window.weskPanel.own = ownPanel;

  restore(false);
  showState();
  // A new size (a window resized, a phone turned, the page zoomed) opens
  // the panel afresh at it.
  let resizing = null;
  const again = () => {
    cancelAnimationFrame(resizing);
    resizing = requestAnimationFrame(() => {
      layout();
      showState();
    });
  };
  new ResizeObserver(again).observe($('panel-column'));
  window.addEventListener('resize', again);
  requestAnimationFrame(frame);
}
