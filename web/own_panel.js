// The live page's view of a pilot's own panel: he hands it his aircraft's
// panel.cfg, and if he likes the bitmaps it names or the whole panel
// folder (file pickers, a folder picker, drag and drop); the page shows
// each 2D window as a tab, with the Wesk gauges live where the file puts
// them and his aircraft's own gauges as labelled boxes at their places,
// and lists the virtual cockpit sections, which 2D gauges cannot reach.
//
// What he hands over is written to the program's own memory (/own/), never
// to his disk; the page's address keeps the shipped panel's state only.
// The program's words on the panel (what it cannot find or read) come on
// its standard error, which the page's Module gathers in Module.errorLines.

function startOwnPanel(page) {
  const { Module } = page;
  const api = {
    read: Module.cwrap('own_read', 'string', []),
    show: Module.cwrap('own_show', 'string', ['number']),
    plan: Module.cwrap('own_plan', 'string', ['string']),
  };
  const FS = Module.FS;
  const $ = (id) => document.getElementById(id);
  const OWN = '/own';

  const state = {
    reading: null,     // what the program read of the panel.cfg
    name: '',          // the panel.cfg's name as handed over
    window: null,      // the number of the window shown; null: the shipped panel
    given: new Set(),  // the files handed over, lower case, relative to the panel folder
    sizes: new Map(),  // each window's size as the host drew it, once shown
    original: null,    // the reading of the panel.cfg as handed over
  };

  // ------------------------------------------------------------ files in
  function clearOwn() {
    const remove = (path) => {
      for (const name of FS.readdir(path)) {
        if (name === '.' || name === '..') continue;
        const full = `${path}/${name}`;
        if (FS.isDir(FS.stat(full).mode)) {
          remove(full);
          FS.rmdir(full);
        } else {
          FS.unlink(full);
        }
      }
    };
    if (!FS.analyzePath(OWN).exists) FS.mkdir(OWN);
    remove(OWN);
    state.given.clear();
    state.sizes.clear();
  }

  function writeOwn(relative, bytes) {
    const steps = relative.split('/').filter((s) => s && s !== '.' && s !== '..');
    let at = OWN;
    for (const step of steps.slice(0, -1)) {
      at += `/${step}`;
      if (!FS.analyzePath(at).exists) FS.mkdir(at);
    }
    FS.writeFile(`${at}/${steps[steps.length - 1]}`, bytes);
    state.given.add(steps.join('/').toLowerCase());
  }

  // Files as handed over, each with its path inside the panel folder: a
  // folder picked or dropped gives its own name as the first step, which
  // is left out, so that the panel.cfg is at the top.
  async function takeFiles(entries) {
    const cfgs = entries.filter((e) => /\.cfg$/i.test(e.path));
    if (cfgs.length === 0) {
      say('No panel.cfg among the files given: hand the page your aircraft\'s panel.cfg (in its panel folder).', true);
      return false;
    }
    const top = (e) => e.path.split('/').length;
    cfgs.sort((a, b) => (/^panel\.cfg$/i.test(b.name) - /^panel\.cfg$/i.test(a.name)) || top(a) - top(b));
    const cfg = cfgs[0];
    const folder = cfg.path.includes('/') ? cfg.path.slice(0, cfg.path.lastIndexOf('/') + 1) : '';
    clearOwn();
    for (const e of entries) {
      if (e !== cfg && !e.path.startsWith(folder)) continue;
      const bytes = new Uint8Array(await e.file.arrayBuffer());
      writeOwn(e === cfg ? 'panel.cfg' : e.path.slice(folder.length), bytes);
    }
    state.name = cfg.name;
    open();
    return true;
  }

  // A dropped folder's files, read through the entries the browser gives.
  async function droppedEntries(items) {
    const out = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({ path: prefix + entry.name, name: entry.name, file });
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) await walk(child, `${prefix}${entry.name}/`);
        }
      }
    };
    for (const item of items) {
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry) await walk(entry, '');
      else if (item.getAsFile()) out.push({ path: item.getAsFile().name, name: item.getAsFile().name, file: item.getAsFile() });
    }
    return out;
  }

  const fromInput = (input) => [...input.files].map((file) => ({
    path: file.webkitRelativePath || file.name, name: file.name, file,
  }));

  $('own-files').addEventListener('change', () => takeFiles(fromInput($('own-files'))));
  $('own-folder').addEventListener('change', () => takeFiles(fromInput($('own-folder'))));
  const drop = $('own-drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    await takeFiles(await droppedEntries([...event.dataTransfer.items]));
  });

  // ------------------------------------------------------------ reading
  function takeErrorLines() {
    const lines = Module.errorLines || [];
    Module.errorLines = [];
    return lines;
  }

  function open() {
    takeErrorLines();
    const reading = JSON.parse(api.read());
    state.reading = reading;
    if (reading.error) {
      say(`The page could not read ${state.name}: ${reading.error}`, true);
      showTabs();
      return;
    }
    if (reading.errors) {
      // The host draws no panel from a file with errors: each is told with its line.
      state.reading = { ...reading, windows: [] };
      showTabs();
      showWindow(null);
      say(`The page cannot show ${state.name}: it has errors, each told below with its line.`, true);
      showProblems(reading.problems.filter((p) => p.error).map((p) => p.text));
      return;
    }
    state.original = reading;
    editor.start(reading);
    const firstShown = windowOfWesk(reading) ?? (reading.windows.find((w) => !w.hidden) || reading.windows[0]);
    showTabs();
    showWindow(firstShown ? firstShown.number : null);
    if (!firstShown) {
      say(`${state.name} has no 2D window: the shipped panel is shown.`);
    }
  }

  // The window's words: what the reader found, in the pilot's terms.
  function showProblems(lines) {
    const list = $('own-problems');
    list.replaceChildren();
    const aircraftModules = new Set();
    const notes = [];
    for (const line of lines) {
      const text = line.replace(/^wesk-panel: /, '').replace(/^(\/own\/)?panel\.cfg/, state.name);
      const missingModule = /warning: (?:\/modules\/)?(.+?)\.so(?: is not in \/modules|: no module .* is linked into this program)/
        .exec(text);
      if (missingModule) {
        aircraftModules.add(missingModule[1]);
        continue;
      }
      if (/virtual cockpit sections/.test(text)) continue;  // listed on their own
      // A picture he did not hand over is said once, below, in his words.
      if (/: not found: the window is drawn in its background colour/.test(text)) continue;
      notes.push(text.replace(/\/own\//g, ''));
    }
    const window = currentWindow();
    if (window) {
      for (const file of [window.file_1024, window.file].filter(Boolean)) {
        if (!isGiven(file)) {
          notes.unshift(`${file}, the window's picture, was not given: it is drawn in its background colour. `
                        + 'Hand the page the panel folder, or the picture with the panel.cfg, to see it.');
          break;
        }
      }
    }
    if (aircraftModules.size > 0) {
      notes.unshift(`The aircraft's own gauges are labelled boxes at their places (module!gauge and size): `
                    + `their modules (${[...aircraftModules].join(', ')}) are the aircraft's, which the page does not run.`);
    }
    for (const note of notes) {
      const item = document.createElement('li');
      item.textContent = note;
      list.append(item);
    }
  }

  function isGiven(file) {
    return state.given.has(file.replace(/\\/g, '/').toLowerCase());
  }

  function currentWindow() {
    if (!state.reading || !state.reading.windows || state.window === null) return null;
    return state.reading.windows.find((w) => w.number === state.window) || null;
  }

  const windowName = (w) => w.title || `Window${String(w.number).padStart(2, '0')}`;

  // ------------------------------------------------------------ the tabs
  function showTabs() {
    const tabs = $('own-tabs');
    tabs.replaceChildren();
    const add = (label, number, about) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.setAttribute('role', 'tab');
      tab.textContent = label;
      tab.title = about;
      tab.dataset.window = number === null ? 'shipped' : String(number);
      tab.setAttribute('aria-selected', String(number === state.window));
      tab.tabIndex = number === state.window ? 0 : -1;
      tab.addEventListener('click', () => showWindow(number));
      tabs.append(tab);
    };
    add('The shipped panel', null, 'The Wesk turbine single\'s own panel');
    const reading = state.reading;
    const windows = reading && reading.windows ? reading.windows : [];
    for (const w of windows) {
      // The size the host drew it at, once shown: size_mm may leave the height to the picture.
      const drawn = state.sizes.get(w.number);
      const size = drawn ? `${drawn.width} × ${drawn.height}` : w.width ? `${w.width} × ${w.height ?? '?'}` : 'no size';
      add(`${windowName(w)} (${w.hidden ? 'pop-up, ' : ''}${size})`, w.number,
          `[Window${String(w.number).padStart(2, '0')}] at line ${w.line}: ${w.gauges.length} gauge lines`);
    }
    // Arrow keys move between the tabs, as in any tab list.
    tabs.onkeydown = (event) => {
      const all = [...tabs.children];
      const at = all.indexOf(document.activeElement);
      if (at < 0 || !['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) return;
      event.preventDefault();
      const to = event.key === 'Home' ? 0 : event.key === 'End' ? all.length - 1
        : (at + (event.key === 'ArrowRight' ? 1 : all.length - 1)) % all.length;
      all[to].focus();
      all[to].click();
    };
    showCockpits();
  }

  function showCockpits() {
    const list = $('own-cockpits');
    list.replaceChildren();
    const reading = state.reading;
    const lines = reading && reading.problems ? reading.problems.filter((p) => /virtual cockpit/.test(p.text)) : [];
    $('own-cockpits-box').hidden = lines.length === 0;
    for (const p of lines) {
      const item = document.createElement('li');
      item.textContent = p.text.replace(/^panel\.cfg/, state.name);
      list.append(item);
    }
  }

  function showWindow(number) {
    takeErrorLines();
    const shown = JSON.parse(api.show(number === null ? -1 : number));
    const lines = takeErrorLines();
    if (shown.error) {
      state.window = null;
      say(`${state.name}: ${shown.error}`, true);
    } else {
      state.window = number;
      if (number !== null) state.sizes.set(number, shown);
      say('');
    }
    page.panelChanged(state.window !== null);
    showTabs();
    showProblems(number === null ? [] : lines);
    editor.showWindow();
  }

  function say(text, wrong = false) {
    const status = $('own-status');
    status.textContent = text;
    status.classList.toggle('wrong', wrong);
  }

  // The window that holds the file's Wesk gauges, if one does.
  function windowOfWesk(reading) {
    return (reading.windows || []).find((w) => w.gauges.some((g) => g.wesk)) || null;
  }

  // ------------------------------------------------------------ placing by sight
  // The pilot's placement: which Wesk gauges are in the file, where, and in
  // which window. Each change of it is planned afresh from the file as he
  // handed it over, by the installer's own code compiled into the page
  // (own_plan), from the wesk-panel command that makes the same change:
  // the page and the tool write the same bytes.
  const editor = (() => {
    const pictures = new Map(page.pictures.map((g) => [g.name, { width: g.ownWidth, height: g.ownHeight }]));
    const ten = page.pictures.map((g) => g.name);
    const overlay = $('own-overlay');
    let placement = null;  // { window, newTitle, gauges: [{ module, box }] }: box null where install lays it out
    let undo = [], redo = [];
    let result = null;     // the latest plan
    let planned = [];      // the commands it was made by
    const laidOut = new Map();  // module: where install laid out a gauge the pilot has not moved
    let selected = null;   // the module of the gauge in hand
    const SNAP = 6;        // panel.cfg pixels within which an edge sticks to another

    const copy = (p) => JSON.parse(JSON.stringify(p));
    const headerName = (module) => (module === 'Wesk_OAT' ? 'Wesk' : module);

    let inOriginal = new Set();  // the modules the file as handed over has lines of

    function start(reading) {
      const home = windowOfWesk(reading);
      placement = { window: home ? home.number : null, newTitle: null, gauges: [] };
      inOriginal = new Set();
      if (home) {
        for (const g of home.gauges.filter((g) => g.wesk)) {
          const module = ten.find((m) => m.toLowerCase() === g.module.split(/[\\/]/).pop().toLowerCase());
          if (module && !placement.gauges.some((p) => p.module === module)) placement.gauges.push({ module, box: null });
          if (module) inOriginal.add(module);
        }
      }
      undo = [];
      redo = [];
      result = null;
      selected = null;
      plan();
    }

    // The wesk-panel commands that make the placement, each an argument
    // list: the gauges the pilot has moved or sized with --place, the rest
    // laid out by install.
    function commands() {
      // A gauge the file had that the pilot took away: uninstall first, and
      // the rest put back where they stood.
      const kept = new Set(placement.gauges.map((g) => g.module));
      const out = [...inOriginal].some((m) => !kept.has(m)) ? [['uninstall', 'panel.cfg']] : [];
      if (placement.gauges.length === 0) return out;
      const install = ['install', 'panel.cfg'];
      if (placement.newTitle !== null) install.push('--new-window', placement.newTitle);
      else if (placement.window !== null) install.push('--window', String(placement.window).padStart(2, '0'));
      const placed = placement.gauges.filter((g) => g.box);
      // --place alone installs the gauges it places: --only names the rest too.
      if (placement.gauges.length < ten.length || (placed.length > 0 && placed.length < placement.gauges.length)) {
        install.push('--only', placement.gauges.map((g) => g.module).join(','));
      }
      for (const g of placed) install.push('--place', `${g.module}=${g.box.x},${g.box.y},${g.box.width},${g.box.height}`);
      return [...out, install];
    }

    // The commands of the change shown, as a pilot types them, the panel.cfg's name his.
    function commandLine() {
      return planned.map((c) => ['wesk-panel', ...c.map((a) => (a === 'panel.cfg' ? state.name : a))]
        .map((a) => (/^[\w.,=!\/:-]+$/.test(a) ? a : `"${a}"`)).join(' ')).join('\n');
    }

    function plan() {
      const wanted = commands();
      const text = wanted.map((c) => c.join('\x1f') + '\x1f').join('\x1e');
      const made = JSON.parse(api.plan(text));
      if (made.error) return made;
      result = made;
      planned = wanted;
      state.reading = made.reading;
      // The gauges' window: a new one is made afresh from the file as handed
      // over each time, so its title stays the request.
      if (placement.newTitle !== null && made.window >= 0) placement.window = made.window;
      // Where install laid out the gauges the pilot has not moved.
      laidOut.clear();
      const home = state.reading.windows.find((w) => w.number === made.window);
      for (const g of placement.gauges) {
        if (g.box || !home) continue;
        const line = home.gauges.find((l) => l.wesk && l.module.split(/[\\/]/).pop().toLowerCase() === g.module.toLowerCase());
        if (line) laidOut.set(g.module, boxOfLine(line));
      }
      return made;
    }

    const boxOf = (g) => g.box || laidOut.get(g.module) || null;

    // A line's place as the host draws it: no height, the picture's shape.
    function boxOfLine(line) {
      const picture = pictures.get(ten.find((m) => m.toLowerCase() === line.module.split(/[\\/]/).pop().toLowerCase()));
      const width = line.width ?? picture.width;
      const height = line.height ?? Math.floor((width * picture.height + Math.floor(picture.width / 2)) / picture.width);
      return { x: line.x, y: line.y, width, height };
    }

    // Makes a change: planned, and kept for undo; refused with the tool's words.
    function change(make) {
      const before = copy(placement);
      make(placement);
      const planned = plan();
      if (planned.error) {
        placement = before;
        plan();
        say(planned.error.replace(/^panel\.cfg/, state.name), true);
        showWindow();
        return false;
      }
      undo.push(before);
      redo = [];
      show(planned.window >= 0 ? planned.window : state.window);
      return true;
    }

    const show = (number) => showWindowOf(number);

    function step(from, to) {
      if (from.length === 0) return;
      to.push(copy(placement));
      placement = from.pop();
      const planned = plan();
      show(planned.window >= 0 ? planned.window : placement.window);
    }

    // ---------------------------------------------------------- what the pilot sees
    function windowSize() {
      return state.sizes.get(state.window) || { width: 1, height: 1 };
    }

    // Panel.cfg pixels to the canvas's CSS pixels, as it is shown now.
    function factor() {
      const canvas = $('panel');
      return canvas.getBoundingClientRect().width / windowSize().width || 1;
    }

    function theirs() {
      const w = currentWindow();
      if (!w) return [];
      return w.gauges.filter((g) => !g.wesk && !(g.width === 0 || g.height === 0)).map((g) => ({
        label: `${g.module}${g.gauge ? `!${g.gauge}` : ''} (line ${g.line})`,
        box: g.width ? { x: g.x, y: g.y, width: g.width, height: g.height ?? g.width } : null,
        at: { x: g.x, y: g.y },
      }));
    }

    // The Wesk gauges of the window shown, each with its box as drawn.
    function ours() {
      if (placement === null || placement.window !== state.window) return [];
      return placement.gauges.map((g) => ({ module: g.module, box: boxOf(g) })).filter((g) => g.box);
    }

    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

    function showWindow() {
      // The gauge in hand keeps the keyboard's focus when its box is drawn anew.
      const hadFocus = overlay.contains(document.activeElement);
      overlay.replaceChildren();
      const shown = state.window !== null && placement !== null;
      $('own-place').hidden = !shown && !(state.original && !state.original.error && !state.original.errors);
      updateButtons();
      if (!shown) {
        $('own-overlaps').textContent = '';
        return;
      }
      const k = factor();
      const canvas = $('panel');
      overlay.style.width = `${canvas.getBoundingClientRect().width}px`;
      overlay.style.height = `${canvas.getBoundingClientRect().height}px`;
      const said = [];
      const aircraft = theirs();
      for (const t of aircraft) {
        const hit = ours().filter((g) => (t.box ? overlaps(g.box, t.box)
          : t.at.x >= g.box.x && t.at.x < g.box.x + g.box.width && t.at.y >= g.box.y && t.at.y < g.box.y + g.box.height));
        if (hit.length === 0 || !t.box) {
          for (const g of hit) said.push(`${g.module} lies over the place of ${t.label}, whose size is its picture's`);
          continue;
        }
        const mark = document.createElement('div');
        mark.className = 'own-covered';
        // An aircraft's gauge may reach past its window's edge: marked as far as the window shows it.
        const size = windowSize();
        const x = Math.max(0, t.box.x), y = Math.max(0, t.box.y);
        place(mark, { x, y, width: Math.max(0, Math.min(size.width, t.box.x + t.box.width) - x),
                      height: Math.max(0, Math.min(size.height, t.box.y + t.box.height) - y) }, k);
        mark.title = `${t.label}: covered by ${hit.map((g) => g.module).join(', ')}`;
        overlay.append(mark);
        for (const g of hit) said.push(`${g.module} covers ${t.label}`);
      }
      for (const g of ours()) {
        const box = document.createElement('div');
        box.className = 'own-gauge';
        box.tabIndex = 0;
        box.setAttribute('role', 'button');
        box.dataset.module = g.module;
        box.setAttribute('aria-label', `${g.module} at ${g.box.x}, ${g.box.y}, ${g.box.width} × ${g.box.height}: `
          + 'drag to move, the corner to resize; arrow keys move it, shift and arrows resize it, Delete removes it');
        box.setAttribute('aria-pressed', String(selected === g.module));
        if (aircraft.some((t) => t.box && overlaps(g.box, t.box))) box.classList.add('covering');
        place(box, g.box, k);
        const corner = document.createElement('div');
        corner.className = 'own-corner';
        corner.dataset.corner = '1';
        box.append(corner);
        box.addEventListener('pointerdown', (event) => grab(event, g.module, event.target === corner ? 'resize' : 'move'));
        box.addEventListener('keydown', (event) => key(event, g.module));
        box.addEventListener('focus', () => { selected = g.module; updateButtons(); });
        overlay.append(box);
      }
      $('own-overlaps').textContent = said.length === 0 ? '' : `Overlaps: ${said.join('; ')}.`;
      $('own-command').textContent = commandLine() || '(no change: the file as you gave it)';
      if (selected && hadFocus) {
        const again = overlay.querySelector(`[data-module="${selected}"]`);
        if (again) again.focus();
      }
    }

    function place(element, box, k) {
      element.style.left = `${box.x * k}px`;
      element.style.top = `${box.y * k}px`;
      element.style.width = `${box.width * k}px`;
      element.style.height = `${box.height * k}px`;
    }

    function updateButtons() {
      const inFile = new Set(placement ? placement.gauges.map((g) => g.module) : []);
      const choice = $('own-add-which');
      const wanted = choice.value;
      choice.replaceChildren(new Option('all ten, as a block', 'all'));
      for (const m of ten) if (!inFile.has(m)) choice.add(new Option(m, m));
      choice.value = [...choice.options].some((o) => o.value === wanted) ? wanted : 'all';
      $('own-add').disabled = inFile.size === ten.length || state.window === null;
      $('own-undo').disabled = undo.length === 0;
      $('own-redo').disabled = redo.length === 0;
      $('own-remove').disabled = !selected || !inFile.has(selected);
      $('own-remove-all').disabled = inFile.size === 0;
      $('own-save').disabled = !result;
    }

    // ---------------------------------------------------------- moving and sizing
    // Edges stick to the window's and to every other gauge's within SNAP.
    function snapped(box, moving, resizing) {
      if (!$('own-snap').checked) return box;
      const size = windowSize();
      const others = [...theirs().filter((t) => t.box).map((t) => t.box),
        ...ours().filter((g) => g.module !== moving).map((g) => g.box)];
      const xs = [0, size.width, ...others.flatMap((b) => [b.x, b.x + b.width])];
      const ys = [0, size.height, ...others.flatMap((b) => [b.y, b.y + b.height])];
      const near = (value, lines) => {
        let best = null;
        for (const l of lines) if (Math.abs(l - value) <= SNAP && (best === null || Math.abs(l - value) < Math.abs(best - value))) best = l;
        return best;
      };
      const out = { ...box };
      if (resizing) {
        const right = near(box.x + box.width, xs);
        if (right !== null) out.width = right - box.x;
        return out;
      }
      const left = near(box.x, xs), right = near(box.x + box.width, xs);
      if (left !== null) out.x = left; else if (right !== null) out.x = right - box.width;
      const top = near(box.y, ys), bottom = near(box.y + box.height, ys);
      if (top !== null) out.y = top; else if (bottom !== null) out.y = bottom - box.height;
      return out;
    }

    // The nearest free place in the window for a box that lands on one of
    // the aircraft's gauges: beside a gauge, or anywhere in the window on an
    // 8 px grid, clear of the aircraft's gauges and of the other Wesk gauges;
    // where no room is clear of both, the nearest clear of the aircraft's.
    function freeRoomFor(box, moving) {
      const size = windowSize();
      const blocks = theirs().filter((t) => t.box).map((t) => t.box);
      const taken = [...blocks, ...ours().filter((g) => g.module !== moving).map((g) => g.box)];
      const inside = (b) => b.x >= 0 && b.y >= 0 && b.x + b.width <= size.width && b.y + b.height <= size.height;
      const clearOf = (b, all) => inside(b) && !all.some((t) => overlaps(b, t));
      if (!$('own-snap').checked || clearOf(box, taken) || blocks.every((t) => !overlaps(box, t))) return box;
      const candidates = [];
      for (const t of taken) {
        candidates.push({ ...box, x: t.x + t.width }, { ...box, x: t.x - box.width },
          { ...box, y: t.y + t.height }, { ...box, y: t.y - box.height });
      }
      candidates.push({ ...box, x: 0 }, { ...box, y: 0 });
      const nearest = (all, list) => {
        let best = null;
        for (const c of list) {
          if (!clearOf(c, all)) continue;
          const d = Math.abs(c.x - box.x) + Math.abs(c.y - box.y);
          if (best === null || d < best.d) best = { d, c };
        }
        return best && best.c;
      };
      const grid = [];
      for (let y = 0; y + box.height <= size.height; y += 8) {
        for (let x = 0; x + box.width <= size.width; x += 8) grid.push({ ...box, x, y });
      }
      return nearest(taken, candidates) || nearest(taken, grid) || nearest(blocks, candidates) || box;
    }

    function keepShape(module, box, width) {
      const picture = pictures.get(module);
      return { ...box, width, height: Math.max(1, Math.round((width * picture.height) / picture.width)) };
    }

    function grab(event, module, how) {
      if (event.button !== 0) return;
      event.preventDefault();
      const element = event.currentTarget;
      element.setPointerCapture(event.pointerId);
      element.focus();
      selected = module;
      const gauge = placement.gauges.find((g) => g.module === module);
      const from = { ...boxOf(gauge) };
      const k = factor();
      const startX = event.clientX, startY = event.clientY;
      let now = from;
      const move = (e) => {
        const dx = Math.round((e.clientX - startX) / k), dy = Math.round((e.clientY - startY) / k);
        if (how === 'move') {
          now = snapped({ ...from, x: from.x + dx, y: from.y + dy }, module, false);
        } else {
          const width = Math.max(8, from.width + dx);
          // The picture's shape is kept unless the pilot holds Shift, or unticks it.
          const free = e.shiftKey || !$('own-aspect').checked;
          now = free ? { ...from, width, height: Math.max(8, from.height + dy) } : keepShape(module, from, width);
          if (!free) {
            const s = snapped(now, module, true);
            if (s.width !== now.width) now = keepShape(module, from, s.width);
          }
        }
        place(element, now, k);
      };
      const done = () => {
        element.removeEventListener('pointermove', move);
        element.removeEventListener('pointerup', done);
        element.removeEventListener('pointercancel', done);
        if (how === 'move') now = freeRoomFor(now, module);
        if (now.x === from.x && now.y === from.y && now.width === from.width && now.height === from.height) return;
        change((p) => { p.gauges.find((g) => g.module === module).box = now; });
      };
      element.addEventListener('pointermove', move);
      element.addEventListener('pointerup', done);
      element.addEventListener('pointercancel', done);
    }

    function key(event, module) {
      const gauge = placement.gauges.find((g) => g.module === module);
      const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (event.key === 'Delete' || event.key === 'Backspace') {
        event.preventDefault();
        remove(module);
        return;
      }
      if (!steps[event.key]) return;
      event.preventDefault();
      const [dx, dy] = steps[event.key];
      const by = event.ctrlKey || event.altKey ? 10 : 1;
      const box = { ...boxOf(gauge) };
      let to;
      if (event.shiftKey) {
        // Shift and arrows resize: right and down grow it, left and up shrink it.
        const width = Math.max(8, box.width + (dx + dy) * by);
        to = $('own-aspect').checked ? keepShape(module, box, width) : { ...box, width, height: Math.max(8, box.height + dy * by) };
      } else {
        to = { ...box, x: box.x + dx * by, y: box.y + dy * by };
      }
      change((p) => { p.gauges.find((g) => g.module === module).box = to; });
    }

    function remove(module) {
      change((p) => {
        // What stays keeps its place, whatever install would lay out afresh.
        for (const g of p.gauges) g.box = boxOf(g);
        p.gauges = p.gauges.filter((g) => g.module !== module);
      });
      selected = null;
      updateButtons();
    }

    // A free place for one gauge at the shipped panel's size for this
    // window's width: the first clear of the aircraft's gauges, scanning
    // rows from the top left.
    function placeForOne(module) {
      const size = windowSize();
      const shipped = page.pictures.find((g) => g.name === module);
      const width = Math.max(16, Math.round(shipped.width * Math.min(1, size.width / 1280)));
      const box = keepShape(module, { x: 0, y: 0 }, width);
      const blocks = [...theirs().filter((t) => t.box).map((t) => t.box), ...ours().map((g) => g.box)];
      for (let y = 0; y + box.height <= size.height; y += 8) {
        for (let x = 0; x + box.width <= size.width; x += 8) {
          const b = { ...box, x, y };
          if (!blocks.some((t) => overlaps(b, t))) return b;
        }
      }
      return box;
    }

    // ---------------------------------------------------------- the controls
    $('own-add').addEventListener('click', () => {
      const which = $('own-add-which').value;
      change((p) => {
        if (p.window !== state.window && p.gauges.length === 0) p.window = state.window;
        if (which === 'all') {
          for (const m of ten) if (!p.gauges.some((g) => g.module === m)) p.gauges.push({ module: m, box: null });
        } else {
          p.gauges.push({ module: which, box: placeForOne(which) });
        }
        // Kept in the order of the shipped panel, as install writes them.
        p.gauges.sort((a, b) => ten.indexOf(a.module) - ten.indexOf(b.module));
      });
      // The button may now be disabled (all ten in): the keyboard goes on
      // with the gauge just added, ready for the arrow keys.
      const added = overlay.querySelector(`.own-gauge[data-module="${which === 'all' ? ten[0] : which}"]`)
        || overlay.querySelector('.own-gauge');
      if (added) added.focus();
    });
    $('own-new-window').addEventListener('click', () => {
      const title = $('own-title').value.replace(/[\r\n]/g, ' ').trim() || 'Wesk turbine';
      change((p) => {
        p.newTitle = title;
        p.window = null;
        const had = new Set(p.gauges.map((g) => g.module));
        p.gauges = ten.filter((m) => had.size === 0 || had.has(m)).map((m) => ({ module: m, box: null }));
      });
    });
    $('own-undo').addEventListener('click', () => step(undo, redo));
    $('own-redo').addEventListener('click', () => step(redo, undo));
    $('own-remove').addEventListener('click', () => selected && remove(selected));
    $('own-remove-all').addEventListener('click', () => change((p) => { p.gauges = []; }));
    document.addEventListener('keydown', (event) => {
      if (!(event.ctrlKey || event.metaKey) || $('own-place').hidden) return;
      if (event.target.closest && event.target.closest('input, select, textarea')) return;
      if (event.key === 'z' && !event.shiftKey) { event.preventDefault(); step(undo, redo); }
      if (event.key === 'y' || (event.key === 'Z' && event.shiftKey) || (event.key === 'z' && event.shiftKey)) {
        event.preventDefault();
        step(redo, undo);
      }
    });

    // Save: the change shown first as a diff, then the file given back.
    $('own-save').addEventListener('click', () => {
      $('own-diff').textContent = result.unchanged ? `${state.name} is as you gave it: nothing to save.`
        : result.diff.replace(/^--- a\/panel\.cfg\n\+\+\+ b\/panel\.cfg/, `--- a/${state.name}\n+++ b/${state.name}`);
      $('own-notes').textContent = [...result.notes, ...result.warnings.map((w) => `warning: ${w}`)].join('\n');
      $('own-download').disabled = result.unchanged;
      $('own-saving').hidden = false;
      $('own-download').focus();
    });
    $('own-cancel').addEventListener('click', () => { $('own-saving').hidden = true; });

    // Where the browser lets the pilot hand the page a folder to write
    // (Chromium's folder access), Save does there what install does: the
    // .gau files copied into the Gauges folder he names, from the folder
    // that holds them (the one this page came in), then a backup beside
    // the panel.cfg, then the panel.cfg replaced whole (the browser writes
    // a file of its own and puts it in place when it is complete).
    $('own-folder-save').hidden = typeof window.showDirectoryPicker !== 'function';
    $('own-save-folder').addEventListener('click', async () => {
      const told = $('own-saved');
      try {
        told.textContent = await saveIntoFolder($('own-copy-gauges').checked);
      } catch (error) {
        told.textContent = error.name === 'AbortError' ? 'Nothing written: no folder was chosen.'
          : `Nothing more written: ${error.message}`;
      }
    });

    const bytesOf = async (handle) => new Uint8Array(await (await handle.getFile()).arrayBuffer());
    const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    async function entryNamed(folder, name) {
      for await (const entry of folder.values()) {
        if (entry.kind === 'file' && entry.name.toLowerCase() === name.toLowerCase()) return entry;
      }
      return null;
    }
    async function writeWhole(handle, bytes) {
      const out = await handle.createWritable();
      try {
        await out.write(bytes);
        await out.close();
      } catch (error) {
        await out.abort().catch(() => {});
        throw error;
      }
    }

    async function saveIntoFolder(copyGauges) {
      const bytes = FS.readFile('/edit/panel.cfg');
      const original = FS.readFile('/own/panel.cfg');
      const panelFolder = await window.showDirectoryPicker({ id: 'wesk-panel-folder', mode: 'readwrite' });
      const cfg = await entryNamed(panelFolder, state.name);
      if (!cfg) return `Nothing written: ${panelFolder.name} holds no ${state.name}; choose the folder it is in.`;
      if (!same(await bytesOf(cfg), original)) {
        return `Nothing written: ${cfg.name} in ${panelFolder.name} is not the file you gave the page (changed since, `
          + 'or another aircraft\'s): open it again.';
      }
      const said = [];
      if (copyGauges) {
        const from = await window.showDirectoryPicker({ id: 'wesk-gau-files', mode: 'read' });
        const gauges = await window.showDirectoryPicker({ id: 'wesk-gauges-folder', mode: 'readwrite' });
        // Every file first: nothing is copied if one is missing or would replace another of that name.
        const copies = [];
        for (const module of ten) {
          const source = await entryNamed(from, `${module}.gau`);
          if (!source) return `Nothing written: ${from.name} holds no ${module}.gau (choose the folder of the .gau files).`;
          const gau = await bytesOf(source);
          const there = await entryNamed(gauges, `${module}.gau`);
          if (there && same(await bytesOf(there), gau)) continue;
          if (there) return `Nothing written: another ${there.name} is in ${gauges.name}; install --force replaces it.`;
          copies.push([module, gau]);
        }
        for (const [module, gau] of copies) await writeWhole(await gauges.getFileHandle(`${module}.gau`, { create: true }), gau);
        said.push(`${copies.length} .gau file${copies.length === 1 ? '' : 's'} copied into ${gauges.name}`);
      }
      if (same(bytes, original)) return `${said.join('; ')}${said.length ? '; ' : ''}${cfg.name} unchanged: nothing to save.`;
      let backup = null;
      for (let n = 1; n < 1000 && !backup; n++) {
        const name = `${cfg.name}.wesk-backup${n === 1 ? '' : `-${n}`}`;
        if (!(await entryNamed(panelFolder, name))) backup = name;
      }
      if (!backup) return `Nothing written to ${cfg.name}: a thousand backups beside it already.`;
      await writeWhole(await panelFolder.getFileHandle(backup, { create: true }), original);
      await writeWhole(cfg, bytes);
      said.push(`${cfg.name} saved in ${panelFolder.name}; the old file is ${backup}`);
      return `${said.join('; ')}.`;
    }
    $('own-download').addEventListener('click', () => {
      const bytes = FS.readFile('/edit/panel.cfg');
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      link.download = state.name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
      $('own-saving').hidden = true;
    });

    return {
      start,
      showWindow,
      get placement() { return copy(placement); },
      get result() { return result; },
      commands,
      commandLine,
    };
  })();

  function showWindowOf(number) {
    showWindow(number);
  }

  // ------------------------------------------------------------ for tests
  return {
    get window() { return state.window; },
    get reading() { return state.reading; },
    problems: () => [...$('own-problems').children].map((li) => li.textContent),
    open: (files) => takeFiles(files.map(({ path, bytes }) => ({
      path, name: path.split('/').pop(), file: new Blob([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))]),
    }))),
    show: (number) => showWindow(number),
    // The editor's boxes drawn again over the panel at the size it is shown now.
    relayout: () => editor.showWindow(),
    get placement() { return editor.placement; },
    get plan() { return editor.result; },
    commands: () => editor.commands(),
    commandLine: () => editor.commandLine(),
    savedBytes: () => {
      const bytes = FS.readFile('/edit/panel.cfg');
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };
}
