// A small W3C WebDriver client for driving the test build's real window through
// WebKitWebDriver. One session per test file; helpers are meant to be reused.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BINARY = process.env.NIMBRA_TEST_BINARY ?? join(ROOT, 'build-test', 'nimbra');
export const SCREENSHOTS = join(ROOT, 'build-test', 'e2e-screenshots');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Removes a session's scratch folders; the host's web processes may still write caches as they end. */
// Programs started with this scratch profile: the pre-answered dialog file is unique to it.
function programsOf(scratch) {
  const mark = `--dialog-answers=${join(scratch, 'dialog-answers.json')}`;
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(mark)) pids.push(Number(entry));
    } catch {
      // gone already
    }
  }
  return pids;
}

// A program the driver failed to stop would hold the test runner's output pipe open
// and hang the whole run, so whatever is left is stopped here.
async function stopPrograms(scratch) {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    for (let tries = 0; tries < 20; tries++) {
      const pids = programsOf(scratch);
      if (pids.length === 0) return;
      if (tries === 0) for (const pid of pids) { try { process.kill(pid, signal); } catch { /* gone */ } }
      await sleep(100);
    }
  }
}

export async function removeScratch(folder) {
  for (let tries = 0; ; tries++) {
    try {
      rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      if (tries >= 20) throw error;
      await sleep(250);
    }
  }
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ''}`);
    this.status = status;
    this.value = value;
  }
}

/** WebDriver codes of the keys the tests press. */
export const KEYS = {
  tab: '\uE004',
  enter: '\uE007',
  shift: '\uE008',
  control: '\uE009',
  escape: '\uE00C',
  space: '\uE00D',
  pageUp: '\uE00E',
  pageDown: '\uE00F',
  end: '\uE010',
  home: '\uE011',
  left: '\uE012',
  up: '\uE013',
  right: '\uE014',
  down: '\uE015',
};

export class Session {
  constructor(base, id, driver, scratch, ownsScratch = true, ownsProgram = true) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.scratch = scratch;
    this.ownsScratch = ownsScratch;
    this.ownsProgram = ownsProgram;
    this.dialogAnswersFile = join(scratch, 'dialog-answers.json');
    this.testLogFile = join(scratch, 'test-log.jsonl');
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, data.value);
    return data.value;
  }

  /** Runs a function body in the page; `arguments` holds args. */
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function body; the result is what it passes to the last argument. */
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  /** Awaits a promise-returning expression in the page: evaluate('fetch(...).then(r => r.status)'). */
  evaluate(expression, ...args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`,
      ...args,
    ).then((outcome) => {
      if (!outcome.ok) throw new Error(outcome.error);
      return outcome.value;
    });
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  /**
   * Clicks as a user would once the element can take the click: an element that is still
   * being laid out or scrolled into view answers "not interactable" and is tried again.
   */
  async click(css, { timeout = 5000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        await this.command('POST', `/element/${await this.find(css)}/click`, {});
        return;
      } catch (error) {
        const retry = error instanceof WebDriverError
          && ['element not interactable', 'stale element reference'].includes(error.value?.error);
        if (!retry || Date.now() > end) throw error;
        await sleep(100);
      }
    }
  }

  async text(css) {
    return this.command('GET', `/element/${await this.find(css)}/text`);
  }

  /** Types text into the element as a user would (key events, then input). */
  async type(css, text) {
    await this.command('POST', `/element/${await this.find(css)}/value`, { text });
  }

  /**
   * Presses keys on whatever has the focus. Each entry is a character, a key code of
   * KEYS, or a list of them pressed together (held in order, released in reverse).
   */
  async keys(...presses) {
    const actions = [];
    for (const press of presses) {
      const chord = Array.isArray(press) ? press : [press];
      for (const key of chord) actions.push({ type: 'keyDown', value: key });
      for (const key of [...chord].reverse()) actions.push({ type: 'keyUp', value: key });
    }
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.command('DELETE', '/actions');
  }

  title() {
    return this.command('GET', '/title');
  }

  url() {
    return this.command('GET', '/url');
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  /** Saves a PNG of the window's page under build-test/e2e-screenshots/ and returns its path. */
  async screenshot(name) {
    const data = await this.command('GET', '/screenshot');
    mkdirSync(SCREENSHOTS, { recursive: true });
    const file = join(SCREENSHOTS, name.endsWith('.png') ? name : `${name}.png`);
    writeFileSync(file, Buffer.from(data, 'base64'));
    return file;
  }

  /** Polls `expression` in the page until it is truthy. */
  async waitFor(expression, { timeout = 15000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(`return (${expression});`);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
      await sleep(interval);
    }
  }

  /** Pre-answers the next native file dialogs: each entry a path, a list of paths, or null (cancel). */
  answerDialogs(answers) {
    writeFileSync(this.dialogAnswersFile, JSON.stringify(answers));
  }

  /** What went to the desktop instead of message boxes and the system's URL handler. */
  testLog() {
    if (!existsSync(this.testLogFile)) return [];
    return readFileSync(this.testLogFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  /** Calls a host command through the page's bridge; resolves to { ok, value } or { ok:false, error }. */
  invoke(command, args, options) {
    return this.executeAsync(
      `const [command, args, options, done] = arguments;
       window.__NIMBRA_HOST__.invoke(command, args, options)
         .then((value) => done({ ok: true, value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value }),
               (error) => done({ ok: false, error: String(error) }));`,
      command,
      args ?? {},
      options ?? {},
    );
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      // the driver may already be gone
    }
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    if (!this.ownsProgram) return;
    await stopPrograms(this.scratch);
    if (this.ownsScratch) await removeScratch(this.scratch);
  }

  /** The process id of the program this session drives. */
  programPid() {
    const [pid] = programsOf(this.scratch);
    if (!pid) throw new Error('the program is not running');
    return pid;
  }

  /** The program's own child processes (web, network, engine) whose command line includes `text`. */
  programChildren(text) {
    const parent = String(this.programPid());
    const found = [];
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        if (stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1] !== parent) continue;
        if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(text)) found.push(Number(entry));
      } catch {
        // gone already
      }
    }
    return found;
  }

  /**
   * A new session on the same running program, through a driver of its own connected to
   * the program's automation server: the driver ends a session whose page's web process
   * was lost. Closing it leaves the program running (the first session ends it).
   */
  async reattach() {
    const environment = readFileSync(`/proc/${this.programPid()}/environ`, 'utf8').split('\0');
    const server = environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1];
    if (!server) throw new Error('the program has no automation server');
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${server}`], { stdio: ['ignore', 'ignore', 'inherit'] });
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base, driver);
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: {} } }),
    });
    const data = await response.json();
    if (!response.ok) {
      driver.kill('SIGTERM');
      throw new WebDriverError(response.status, data.value);
    }
    const session = new Session(base, data.value.sessionId, driver, this.scratch, false, false);
    await session.setTimeouts({ script: 60000 });
    return session;
  }
}

async function waitForDriver(base, driver) {
  for (let tries = 0; ; tries++) {
    try {
      const status = await fetch(`${base}/status`);
      if (status.ok) return;
    } catch {
      // not listening yet
    }
    if (tries > 100) {
      driver.kill('SIGTERM');
      throw new Error('WebKitWebDriver did not start');
    }
    await sleep(100);
  }
}

/**
 * Starts WebKitWebDriver and a session on the test build. The host runs with its own
 * scratch profile (XDG folders), pre-answered dialogs and a test log. Pass the `scratch`
 * of an earlier session to start again on its profile; the caller then removes it.
 */
export async function startSession({ binary = BINARY, extraArgs = [], waitForPage = true, scratch: reused } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run make build-test first`);
  const scratch = reused ?? mkdtempSync(join(tmpdir(), 'nimbra-e2e-'));
  for (const folder of ['data', 'cache', 'config']) mkdirSync(join(scratch, folder), { recursive: true });
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: {
      ...process.env,
      XDG_DATA_HOME: join(scratch, 'data'),
      XDG_CACHE_HOME: join(scratch, 'cache'),
      XDG_CONFIG_HOME: join(scratch, 'config'),
    },
  });
  const base = `http://127.0.0.1:${port}`;
  await waitForDriver(base, driver);
  const dialogAnswers = join(scratch, 'dialog-answers.json');
  writeFileSync(dialogAnswers, '[]');
  const args = ['--automation', `--dialog-answers=${dialogAnswers}`, `--test-log=${join(scratch, 'test-log.jsonl')}`, ...extraArgs];
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }),
  });
  const data = await response.json();
  if (!response.ok) {
    driver.kill('SIGTERM');
    throw new WebDriverError(response.status, data.value);
  }
  const session = new Session(base, data.value.sessionId, driver, scratch, !reused);
  await session.setTimeouts({ script: 60000 });
  if (waitForPage) await session.waitFor(`document.readyState === 'complete' && !!window.__NIMBRA_HOST__`);
  return session;
}

/**
 * A session on the interface, its test hook in place, and with `engineReady` the engine
 * booted too. A session that never got there is closed before the failure is passed on.
 */
export async function startApp({ engineReady = false, extraArgs = [] } = {}) {
  const session = await startSession({ extraArgs });
  try {
    await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`);
    if (engineReady) {
      await session.waitFor(`document.querySelector('[data-status=engine][data-engine-status=ready]')`, { timeout: 30000 });
    }
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

/** Switches the interface's language. */
export function setLocale(session, locale) {
  return session.execute(`window.__NIMBRA_TEST__.settings.setState({ locale: arguments[0] }); return true;`, locale);
}

/** Opens a menu of the menu bar and chooses one of its items. */
export async function openMenuItem(session, menu, item) {
  await session.click(`button[data-menu="${menu}"]`);
  await session.click(`button[role=menuitem][data-menu-item="${item}"]`);
}

/** Moves the named variable into the open dialog's nth picker by double-clicking it. */
export function pickVariable(session, picker, name) {
  return session.execute(
    `const [picker, name] = arguments;
     const lists = document.querySelectorAll('[role=dialog] [role=listbox]');
     const [available, selected] = [lists[picker * 2], lists[picker * 2 + 1]];
     const named = (li) => li.firstChild.textContent === name;
     // The dialog keeps the last run's choices.
     if ([...selected.querySelectorAll('[role=option]')].some(named)) return true;
     const option = [...available.querySelectorAll('[role=option]')].find(named);
     if (!option) return false;
     option.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
     return true;`,
    picker,
    name,
  );
}

/** Clicks the open dialog's button of that text; fails when there is none. */
export async function clickDialogButton(session, text) {
  const clicked = await session.execute(
    `const button = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === arguments[0]);
     if (button) button.click();
     return !!button;`,
    text,
  );
  if (!clicked) throw new Error(`no dialog button ${text}`);
}

/** Page-script source of a function giving how many pixels of a canvas differ from its top-left one (0 for an empty canvas). */
export const DRAWN_PIXELS_OF = `((canvas) => {
  if (!canvas || canvas.width === 0) return 0;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let drawn = 0;
  for (let i = 0; i < data.length; i += 4)
    if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) drawn++;
  return drawn;
})`;
