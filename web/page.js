// The live panel page's script: the clock, the controls, the mouse, the
// scenario player and the state kept in the page's address. The host and
// the gauges run in the WebAssembly program (panel_page.cpp); this only
// asks it for updates and pictures and hands it what the user does.
//
// The host updates 18 times a second, counted against the display's own
// frames: each animation frame runs the updates that are due and presents
// the picture if one of them changed it.

// Each simulator variable as a designer reads it: in the dial's unit, with
// the simulator's own value beside it. `to` turns the simulator value into
// the display unit, `from` back.
const rankineToCelsius = (r) => (r - 491.67) * 5 / 9;
const celsiusToRankine = (c) => c * 1.8 + 491.67;
const VARIABLES = [
  { id: 418, label: 'Oil pressure', unit: 'psi', sim: 'lb/ft²', min: 0, max: 100, step: 0.5,
    to: (v) => v / 144, from: (d) => d * 144 },
  { id: 416, label: 'Oil temperature', unit: '°C', sim: '°R', min: -70, max: 150, step: 0.5,
    to: rankineToCelsius, from: celsiusToRankine },
  { id: 631, label: 'Turbine inlet temp.', unit: '°C', sim: '°R', min: 0, max: 1100, step: 5,
    to: rankineToCelsius, from: celsiusToRankine },
  { id: 629, label: 'Torque', unit: 'psi', sim: '× 43 psi', min: 0, max: 60, step: 0.5,
    to: (v) => v * 43, from: (d) => d / 43 },
  { id: 624, label: 'Gas generator', unit: '%', sim: '%', min: 0, max: 103, step: 0.1, to: (v) => v, from: (d) => d },
  { id: 304, label: 'Fuel front', unit: 'on dial', sim: 'tank units', min: 0, max: 43, step: 0.5,
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 303, label: 'Fuel centre', unit: 'on dial', sim: 'tank units', min: 0, max: 56, step: 0.5,
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 305, label: 'Fuel rear', unit: 'on dial', sim: 'tank units', min: 0, max: 20, step: 0.5,
    to: (v) => v * 0.83, from: (d) => d / 0.83 },
  { id: 307, label: 'Fuel selector', words: [[0, 'OFF'], [2, 'FRONT'], [3, 'CENTRE'], [6, 'REAR']], sim: '(selection word)' },
  { id: 61, label: 'Airspeed', unit: 'mph', sim: 'kt', min: 0, max: 220, step: 1,
    to: (v) => v * 1.15, from: (d) => d / 1.15 },
  { id: 350, label: 'Outside air temp.', unit: '°C', sim: '°C/256', min: -40, max: 50, step: 0.5,
    to: (v) => v * 256, from: (d) => d / 256 },
  { id: 328, label: 'Flaps', unit: '% full', sim: 'of 16384', min: 0, max: 100, step: 1,
    to: (v) => v / 16384 * 100, from: (d) => d / 100 * 16384 },
];

const UPDATE_MS = 1000 / 18;
const CURSORS = { 5: 'pointer' };  // the simulator's hand; every other cursor is the arrow

function startPage() {
  const api = {
    open: Module.cwrap('page_open', 'string', ['number']),
    width: Module.cwrap('page_width', 'number', []),
    height: Module.cwrap('page_height', 'number', []),
    update: Module.cwrap('page_update', 'string', []),
    draw: Module.cwrap('page_draw', 'number', []),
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

  // Sharp on a dense screen: the host draws the panel at a whole number of
  // device pixels per panel.cfg pixel, and the canvas shows them one to one.
  const scale = Math.max(1, Math.round(window.devicePixelRatio || 1));
  const problem = api.open(scale);
  if (problem) return fail(problem);

  const state = {
    source: 'live',        // 'live', 'default' or 'dropped'
    scenarioName: '',
    playing: true,
    update: -1,            // the latest update shown
    traceLine: '',
    night: false,
    failures: new Set(),
    dirty: true,           // the picture changed since it was last presented
    own: false,            // a pilot's own panel is shown
  };
  let image = null;
  let costs = [];          // update + draw, milliseconds, of the latest frames

  function fail(text) {
    $('error').textContent = text;
    $('status').textContent = 'stopped';
  }

  function sizeCanvas() {
    const w = api.width(), h = api.height();
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${w / scale}px`;
    canvas.style.height = `${h / scale}px`;
    image = context.createImageData(w, h);
  }

  // ------------------------------------------------------------ the clock
  function step() {
    const start = performance.now();
    state.traceLine = api.update();
    state.update = parseInt(state.traceLine, 10);
    present();
    costs.push(performance.now() - start);
    if (costs.length > 90) costs.shift();
  }

  function present() {
    const bytes = api.draw();
    image.data.set(Module.HEAPU8.subarray(bytes, bytes + image.data.length));
    context.putImageData(image, 0, 0);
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
    if (ran > 0) showState();
    requestAnimationFrame(frame);
  }

  function advance() {
    if (state.source !== 'live' && api.next() > api.last()) {
      state.playing = false;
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
    let slider, typed;
    if (v.words) {
      slider = document.createElement('select');
      for (const [word, name] of v.words) slider.add(new Option(name, word));
      slider.id = `v${v.id}`;
      slider.addEventListener('change', () => setVariable(v, Number(slider.value)));
      row.append(label, slider, document.createElement('span'), document.createElement('span'));
    } else {
      slider = document.createElement('input');
      Object.assign(slider, { type: 'range', min: v.min, max: v.max, step: v.step, id: `v${v.id}` });
      slider.addEventListener('input', () => setVariable(v, v.from(Number(slider.value))));
      typed = document.createElement('input');
      Object.assign(typed, { type: 'number', step: 'any', id: `t${v.id}` });
      typed.addEventListener('change', () => {
        if (typed.value !== '' && Number.isFinite(Number(typed.value))) setVariable(v, v.from(Number(typed.value)));
      });
      const unit = document.createElement('span');
      unit.textContent = v.unit;
      row.append(label, slider, typed, unit);
    }
    label.htmlFor = slider.id;
    const sim = document.createElement('span');
    sim.className = 'sim';
    row.append(sim);
    $('variables').append(row);
    rows.set(v.id, { v, slider, typed, sim });
  }

  function setVariable(v, simValue) {
    api.set(v.id, simValue);
    showVariables();
    saveState();
  }

  // Every control from the aircraft's values, but the one in the user's hand.
  function showVariables() {
    for (const { v, slider, typed, sim } of rows.values()) {
      const value = api.value(v.id);
      sim.textContent = `${formatSim(value)} ${v.sim}`;
      if (v.words) {
        if (document.activeElement !== slider) slider.value = String(value);
        continue;
      }
      const shown = v.to(value);
      if (document.activeElement !== slider) slider.value = String(shown);
      if (document.activeElement !== typed) typed.value = String(Math.round(shown * 100) / 100);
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
      failureGauges.get(key).push(module.replace(/^Wesk_/, ''));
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
    label.append(box, ` Failure ${key} (${gauges.join(', ')})`);
    $('toggles').append(label);
  }

  function setFailure(key, on) {
    api.failure(key, on ? 1 : 0);
    if (on) state.failures.add(key); else state.failures.delete(key);
    const box = $(`fail${key}`);
    if (box) box.checked = on;
  }

  // ------------------------------------------------------------ the mouse
  const pointAt = (event) => [Math.floor(event.offsetX * scale), Math.floor(event.offsetY * scale)];
  canvas.addEventListener('mousemove', (event) => {
    const [x, y] = pointAt(event);
    const help = api.pointer(x, y);
    canvas.style.cursor = CURSORS[api.cursor(x, y)] || 'default';
    if (help) {
      tooltip.textContent = help;
      tooltip.style.display = 'block';
      tooltip.style.left = `${event.offsetX + 14}px`;
      tooltip.style.top = `${event.offsetY + 18}px`;
    } else {
      tooltip.style.display = 'none';
    }
  });
  canvas.addEventListener('mouseleave', () => {
    tooltip.style.display = 'none';
  });
  canvas.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const [x, y] = pointAt(event);
    if (api.click(x, y) !== 0) saveState();
  });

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

  // The trace line, element by element: gauge [element]display value, then
  // /degrees (a needle, * held by a failure), #image (an icon) or >x,y (a slider).
  function showTrace(line) {
    $('trace-line').textContent = line;
    const body = $('elements');
    body.replaceChildren();
    for (const part of line.split(' | ').slice(1)) {
      const [gauge, ...elements] = part.split(' ');
      if (!/^\S+$/.test(gauge) || gauge === 'pointer' || gauge === 'events') continue;
      for (const element of elements) {
        const match = /^\[(\d+)\](-?[\d.]+|nan|-?inf)(.*)$/.exec(element);
        if (!match) continue;
        const row = body.insertRow();
        for (const text of [gauge, match[1], match[2], match[3]]) row.insertCell().textContent = text;
      }
    }
  }

  // ------------------------------------------------------------ the address
  // #v=418:7200,416:590.67&night=1&fail=20&t=120&run=0 live, or
  // #src=default&t=306&run=0 in the default scenario. Opened, the page
  // runs t updates from those values (the needles arrive where the values
  // put them) or plays the scenario up to update t.
  let saveTimer = null;
  function saveState() {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(writeAddress, 200);
  }

  function writeAddress() {
    if (state.own) return;  // a pilot's own panel stays out of the address
    const parts = [];
    if (state.source === 'live') {
      const values = VARIABLES.map((v) => `${v.id}:${api.value(v.id)}`);
      parts.push(`v=${values.join(',')}`);
    } else {
      parts.push(`src=${state.source === 'dropped' ? 'dropped' : 'default'}`);
    }
    if (state.night) parts.push('night=1');
    if (state.failures.size > 0) parts.push(`fail=${[...state.failures].join(',')}`);
    parts.push(`t=${Math.max(0, state.update)}`);
    if (!state.playing) parts.push('run=0');
    const address = `#${parts.join('&')}`;
    try {
      history.replaceState(null, '', address);
    } catch (refused) {  // a browser that keeps a file:// page's history to itself
      location.replace(address);
    }
  }

  function readAddress() {
    const found = {};
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      const at = part.indexOf('=');
      if (at > 0) found[part.slice(0, at)] = decodeURIComponent(part.slice(at + 1));
    }
    return found;
  }

  function restore() {
    const saved = readAddress();
    const updates = Math.min(Math.max(0, parseInt(saved.t || '0', 10) || 0), 1000000);
    state.night = saved.night === '1';
    $('night').checked = state.night;
    for (const key of (saved.fail || '').split(',').filter(Boolean)) state.failures.add(Number(key));
    if (saved.src === 'default') {
      playScenario(api.defaultScenario(), 'default.scenario', 'default');
      seek(updates);
    } else {
      for (const pair of (saved.v || '').split(',').filter(Boolean)) {
        const [id, value] = pair.split(':').map(Number);
        if (Number.isFinite(id) && Number.isFinite(value)) api.set(id, value);
      }
      applyToggles();
      // The same number of updates from the same values: the same panel.
      for (let i = 0; i < updates; i++) state.traceLine = api.update();
      state.traceLine = api.update();
      state.update = parseInt(state.traceLine, 10);
      present();
    }
    for (const key of state.failures) setFailure(key, true);
    state.playing = saved.run !== '0';
  }

  // ------------------------------------------------------------ for tests and the benchmark
  window.weskPanel = {
    scale,
    get update() { return state.update; },
    get trace() { return state.traceLine; },
    get playing() { return state.playing; },
    gauges: () => api.gauges().split('\n').filter(Boolean).map((line) => {
      const [name, x, y, width, height, ownWidth, ownHeight] = line.split(' ');
      return { name, x: +x, y: +y, width: +width, height: +height, ownWidth: +ownWidth, ownHeight: +ownHeight };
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

  // A pilot's own panel, shown in place of the shipped one (own_panel.js).
  const ownPanel = startOwnPanel({
    Module,
    pictures: window.weskPanel.gauges(),  // the ten as the shipped panel places them, and their pictures' sizes
    panelChanged(own) {
      state.own = own;
      state.source = 'live';
      $('source').value = 'live';
      sizeCanvas();
      applyToggles();
      present();
      showState();
    },
  });
  window.weskPanel.own = ownPanel;

  sizeCanvas();
  restore();
  showState();
  requestAnimationFrame(frame);
}
