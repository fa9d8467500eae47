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
    const firstShown = reading.windows.find((w) => !w.hidden) || reading.windows[0];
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
      notes.push(text);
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
  }

  function say(text, wrong = false) {
    const status = $('own-status');
    status.textContent = text;
    status.classList.toggle('wrong', wrong);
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
  };
}
