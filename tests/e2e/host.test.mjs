// The real window under the test build: start page, window size, policy, bridge refusals,
// dialog-granted reads, external links, and the engine service.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, startSession } from './driver.mjs';
import { decodePng } from './png.mjs';

let session;

before(async () => {
  session = await startSession();
});

after(async () => {
  await session?.close();
});

test('the start page loads from the executable with its policy header', async () => {
  assert.equal(await session.title(), 'Nimbra 衡析 · AI 可核验统计分析平台');
  assert.match(await session.url(), /^nimbra:\/\/localhost\//);
  const answer = await session.evaluate(
    `fetch('/').then(async (r) => ({ status: r.status, type: r.headers.get('Content-Type'),
       policy: r.headers.get('Content-Security-Policy'), body: await r.text() }))`,
  );
  assert.equal(answer.status, 200);
  assert.equal(answer.type, 'text/html');
  assert.match(answer.policy, /^default-src 'self'; script-src 'self' blob:( 'sha256-[A-Za-z0-9+/=]+'){3}; style-src/);
  assert.match(answer.body, /<div id="root"><\/div>/);
  // The module and the style sheet came in under that policy.
  const styled = await session.execute(`return getComputedStyle(document.body).backgroundColor;`);
  assert.equal(styled, 'rgb(243, 244, 246)');
  // Paths as the scheme hands them over: escapes decoded, unknown ones the start page.
  const types = await session.evaluate(
    `Promise.all(['/no/such.js', '/icon%2Esvg', '/index.html/', '/manifest.webmanifest?v=1'].map((path) =>
       fetch(path).then((r) => [r.headers.get('Content-Type'), !!r.headers.get('Content-Security-Policy')])))`,
  );
  assert.deepEqual(types, [
    ['text/html', true],
    ['image/svg+xml', false],
    ['text/html', true],
    ['application/manifest+json', false],
  ]);
});

test('the window opens at 1440 by 920, centred, and cannot be made smaller than 1100 by 700', async () => {
  const rect = await session.command('GET', '/window/rect');
  assert.deepEqual([rect.width, rect.height], [1440, 920]);
  const [screenWidth, screenHeight] = await session.execute('return [screen.width, screen.height];');
  assert.ok(Math.abs(rect.x + rect.width / 2 - screenWidth / 2) <= 40, JSON.stringify({ rect, screenWidth }));
  assert.ok(Math.abs(rect.y + rect.height / 2 - screenHeight / 2) <= 40, JSON.stringify({ rect, screenHeight }));
  try {
    const shrunk = await session.command('POST', '/window/rect', { width: 800, height: 500 });
    assert.deepEqual([shrunk.width, shrunk.height], [1100, 700]);
  } finally {
    await session.command('POST', '/window/rect', { width: 1440, height: 920 });
  }
});

/** The page's colour as the picture holds it: a CSS colour painted on a canvas and read back. */
const CSS_TO_RGB = `const c = document.createElement('canvas'); c.width = c.height = 1;
  const g = c.getContext('2d'); g.fillStyle = arguments[0]; g.fillRect(0, 0, 1, 1);
  return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));`;

test('a screenshot of the real window shows the start page', async () => {
  await session.waitFor(`document.querySelector('[role=menubar]')`);
  const page = await session.execute(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
    const bar = document.querySelector('[role=menubar]');
    const buttons = [...bar.querySelectorAll('button[data-menu]')];
    return { width: innerWidth, height: innerHeight, scale: devicePixelRatio, bar: box(bar),
      barColour: getComputedStyle(bar).backgroundColor, file: box(buttons[0]), lastButton: box(buttons.at(-1)),
      label: buttons[0].textContent.trim() };`);
  assert.equal(page.label, '文件');
  const barColour = await session.execute(CSS_TO_RGB, page.barColour);
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

  // The window may still be painting after the size test before this one: let it settle.
  let picture;
  for (let tries = 0; tries < 10; tries++) {
    await new Promise((r) => setTimeout(r, 300));
    picture = decodePng(readFileSync(await session.screenshot('host-start-page')));
    if (near(picture.pixel(picture.width - 20, 10), barColour)) break;
  }
  const at = (x, y) => picture.pixel(Math.round(x * page.scale), Math.round(y * page.scale));
  assert.deepEqual([picture.width, picture.height], [page.width * page.scale, page.height * page.scale]);

  // The menu bar spans the top in its own colour, right of its last menu...
  const { bar, lastButton, file } = page;
  for (let x = lastButton.x + lastButton.w + 10; x < bar.x + bar.w - 10; x += 37)
    for (const y of [bar.y + 3, bar.y + bar.h / 2, bar.y + bar.h - 4])
      assert.ok(near(at(x, y), barColour), `menu bar at ${x},${y}: ${at(x, y)} against ${barColour}`);
  // ...and its first menu's label is drawn in a dark text colour on it.
  let ink = 0;
  for (let x = file.x; x < file.x + file.w; x++)
    for (let y = file.y; y < file.y + file.h; y++) if (at(x, y).every((v, i) => v < barColour[i] - 100)) ink++;
  assert.ok(ink > 20, `only ${ink} dark pixels in the File menu's label`);
  // Nothing is left unpainted.
  let black = 0;
  for (let x = 0; x < page.width; x += 8) for (let y = 0; y < page.height; y += 8) if (at(x, y).every((v) => v === 0)) black++;
  assert.ok(black < 10, `${black} unpainted samples`);
});

test('an inline script without a listed hash is refused by the policy', async () => {
  const ran = await session.executeAsync(`
    const done = arguments[0];
    window.__inlineRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(script);
    setTimeout(() => done(window.__inlineRan), 200);`);
  assert.equal(ran, false);
});

test('commands outside the permission set are refused', async () => {
  for (const command of ['plugin:dialog|confirm', 'plugin:window|close', 'plugin:fs|remove']) {
    const outcome = await session.invoke(command, {});
    assert.equal(outcome.ok, false, command);
    assert.match(outcome.error, /not allowed/, command);
  }
  // A path nobody chose is refused even when it exists.
  const outcome = await session.invoke('plugin:fs|read_file', { path: '/etc/hostname' });
  assert.equal(outcome.ok, false);
  assert.match(outcome.error, /not allowed/);
});

test('arguments of the wrong type get an error text and the host keeps serving', async () => {
  for (const options of [{ multiple: 1 }, { multiple: 'yes' }, { filters: [{ name: 'x', extensions: [1] }] }]) {
    const outcome = await session.invoke('plugin:dialog|open', { options });
    assert.equal(outcome.ok, false, JSON.stringify(options));
    assert.equal(typeof outcome.error, 'string');
  }
  assert.equal(await session.execute('return document.title;'), 'Nimbra 衡析 · AI 可核验统计分析平台');
  const refused = await session.invoke('plugin:fs|read_file', { path: '/etc/hostname' });
  assert.match(refused.error, /not allowed/);
});

test('a file chosen in the open dialog is read whole; before the dialog it is refused', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbra-pick-'));
  const file = join(folder, '调查 data.CSV');
  writeFileSync(file, Buffer.from([0xef, 0xbb, 0xbf, 0x61, 0x2c, 0x62, 0x0d, 0x0a, 0x31, 0x2c, 0x00]));
  const before = await session.invoke('plugin:fs|read_file', { path: file });
  assert.equal(before.ok, false);

  session.answerDialogs([file]);
  const picked = await session.invoke('plugin:dialog|open', {
    options: { multiple: false, filters: [{ name: '数据文件', extensions: ['csv', 'txt', 'xlsx', 'xls', 'sav'] }] },
  });
  assert.deepEqual(picked, { ok: true, value: file });
  const read = await session.invoke('plugin:fs|read_file', { path: file });
  assert.deepEqual(read, { ok: true, value: [0xef, 0xbb, 0xbf, 0x61, 0x2c, 0x62, 0x0d, 0x0a, 0x31, 0x2c, 0x00] });
  const logged = session.testLog().find((line) => line.command === 'open');
  assert.deepEqual(logged.filters, [{ name: '数据文件', extensions: ['csv', 'txt', 'xlsx', 'xls', 'sav'] }]);

  session.answerDialogs([null]);
  assert.deepEqual(await session.invoke('plugin:dialog|open', { options: {} }), { ok: true, value: null });
});

test('a file chosen in the save dialog receives the raw body', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbra-save-'));
  const file = join(folder, 'report 报告.html');
  session.answerDialogs([file]);
  const written = await session.executeAsync(`
    const [file, done] = arguments;
    const host = window.__NIMBRA_HOST__;
    host.invoke('plugin:dialog|save', { options: { defaultPath: 'report.html', filters: [{ name: '文件', extensions: ['html'] }] } })
      .then((path) => host.invoke('plugin:fs|write_file', new TextEncoder().encode('<p>衡析</p>'),
        { headers: { path: encodeURIComponent(path), options: '{}' } }))
      .then(() => done('ok'), (error) => done(String(error)));`, file);
  assert.equal(written, 'ok');
  assert.equal(readFileSync(file, 'utf8'), '<p>衡析</p>');
});

test('alert returns at once and goes to the message service', async () => {
  const returned = await session.execute(`const value = alert('导入失败：测试'); return value === undefined;`);
  assert.equal(returned, true);
  await session.waitFor('true');
  const deadline = Date.now() + 5000;
  while (!session.testLog().some((line) => line.command === 'message') && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(session.testLog().some((line) => line.command === 'message' && line.message === '导入失败：测试'));
});

test('external links go to the opener and a plain in-app link does not replace the page', async () => {
  await session.execute(`
    window.__marker = 'still here';
    const add = (id, href, target) => {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id; if (target) a.target = target;
      a.style.display = 'block';
      document.body.appendChild(a);
    };
    add('blank-link', 'https://example.org/blank', '_blank');
    add('plain-link', 'https://example.org/plain');
    add('app-link', '/help.html');`);
  await session.click('#blank-link');
  await session.click('#plain-link');
  await session.click('#app-link');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await session.execute('return window.__marker;'), 'still here');
  assert.match(await session.url(), /^nimbra:\/\/localhost\/(index\.html)?$/);
  const opened = session.testLog().filter((line) => line.service === 'opener').map((line) => line.url);
  assert.deepEqual(opened, ['https://example.org/blank', 'https://example.org/plain']);
  await session.execute(`for (const id of ['blank-link', 'plain-link', 'app-link']) document.getElementById(id).remove();`);
});

test('a submitted form never replaces the page', async () => {
  await session.execute(`
    window.__marker = 'kept';
    const form = document.createElement('form');
    form.id = 'probe-form';
    form.action = '/';
    form.innerHTML = '<input name="q" value="1">';
    document.body.appendChild(form);
    form.requestSubmit();`);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await session.execute('return window.__marker;'), 'kept');
  assert.doesNotMatch(await session.url(), /\?q=1/);
  await session.execute(`document.getElementById('probe-form').remove();`);
});

test('the engine answers init through the bridge', async () => {
  assert.ok(existsSync(join(ROOT, 'python', 'worker.py')), 'python/worker.py is missing: the engine cannot boot');
  const reply = await session.evaluate(
    `fetch('/ipc/' + encodeURIComponent('plugin:engine|request'), { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 1, kind: 'init' }) })
       .then((r) => r.json())`,
  );
  assert.equal(reply.id, 1);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.match(reply.result.python, /^3\.11\.\d+$/);
});

test('the engine worker served at the app origin reaches the engine through the bridge', async () => {
  assert.ok(existsSync(join(ROOT, 'python', 'worker.py')), 'python/worker.py is missing');
  assert.ok(existsSync(join(ROOT, 'dist', 'assets', 'worker-B-VX3Ywd.js')), 'the engine worker asset is not built');
  const reply = await session.executeAsync(`
    const done = arguments[0];
    const worker = new Worker('/assets/worker-B-VX3Ywd.js', { type: 'module' });
    worker.onmessage = (event) => { worker.terminate(); done(event.data); };
    worker.onerror = (event) => done({ workerError: String(event.message) });
    worker.postMessage({ id: 41, kind: 'init' });`);
  assert.equal(reply.id, 41, JSON.stringify(reply));
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.match(reply.result.python, /^3\.11\.\d+$/);
});

test('commands answer only POST, never to be sniffed or stored', async () => {
  const answers = await session.evaluate(`Promise.all(['GET', 'PUT', 'POST'].map((method) =>
    fetch('/ipc/' + encodeURIComponent('plugin:clipboard-manager|read_text'),
      { method, ...(method === 'GET' ? {} : { body: '{}' }) })
      .then((r) => [r.status, r.headers.get('X-Content-Type-Options'), r.headers.get('Cache-Control')])))`);
  assert.deepEqual(answers, [
    [405, 'nosniff', 'no-store'],
    [405, 'nosniff', 'no-store'],
    [200, 'nosniff', 'no-store'],
  ]);
});

test('the host survives nested-JSON, parallel-read and alert bursts from page script', async () => {
  const served = () => session.invoke('plugin:fs|read_file', { path: '/etc/hostname' });
  // 100,000 levels where a value belongs: each call is refused with a text, nothing opens.
  const logged = session.testLog().length;
  const refusals = await session.executeAsync(`
    const done = arguments[0];
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const post = (command, body) => fetch('/ipc/' + encodeURIComponent(command), { method: 'POST',
      headers: { 'Content-Type': 'application/json' }, body }).then(async (r) => [r.status, await r.text()]);
    Promise.all([
      post('plugin:dialog|open', '{"options":{"filters":' + deep + '}}'),
      post('plugin:dialog|save', '{"options":' + deep + '}'),
      post('plugin:opener|open_url', '{"url":' + deep + '}'),
      post('plugin:fs|read_file', '{"path":' + deep + '}'),
      post('plugin:dialog|message', '{"message":"x","title":' + deep + '}'),
      post('plugin:engine|request', '{"id":5,"kind":"run","method":"descriptives","params":{"variables":' + deep + '}}'),
    ]).then(done, (error) => done(String(error)));`);
  for (const [status, text] of refusals.slice(0, 5)) {
    assert.equal(status, 400, text);
    assert.match(text, /nest deeper/);
  }
  // The engine reads its own requests and answers with an error of its own.
  assert.deepEqual([refusals[5][0], JSON.parse(refusals[5][1]).ok], [200, false]);
  assert.deepEqual(session.testLog().slice(logged), []);

  // Three hundred reads of one 4 MiB file at once all come back whole.
  const folder = mkdtempSync(join(tmpdir(), 'nimbra-burst-'));
  const file = join(folder, 'big.bin');
  const bytes = Buffer.alloc(4 << 20);
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i / 4096) % 251;
  writeFileSync(file, bytes);
  session.answerDialogs([file]);
  assert.deepEqual(await session.invoke('plugin:dialog|open', { options: {} }), { ok: true, value: file });
  const reads = await session.executeAsync(`
    const [path, done] = arguments;
    const reads = Array.from({ length: 300 }, () =>
      window.__NIMBRA_HOST__.invoke('plugin:fs|read_file', { path }).then((buffer) => {
        const view = new Uint8Array(buffer);
        let sum = 0;
        for (let i = 0; i < view.length; i += 4096) sum += view[i];
        return view.length + ':' + sum;
      }));
    Promise.all(reads).then((all) => done([...new Set(all)]), (error) => done(String(error)));`, file);
  let sum = 0;
  for (let i = 0; i < bytes.length; i += 4096) sum += bytes[i];
  assert.deepEqual(reads, [`${bytes.length}:${sum}`]);
  rmSync(folder, { recursive: true, force: true });

  // An alert flood and a 5 MB alert: boxes come one after another, the long text cut.
  await session.execute(`for (let i = 0; i < 60; i++) alert('flood ' + i); alert('x'.repeat(5 * 1024 * 1024)); return true;`);
  await session.waitFor('true');
  const deadline = Date.now() + 15000;
  const messages = () => session.testLog().filter((line) => line.command === 'message').map((line) => line.message);
  while (!messages().some((m) => m.startsWith('xxx')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const shown = messages().filter((m) => m.startsWith('flood ') || m.startsWith('xxx'));
  const flood = Array.from({ length: 60 }, (_, i) => `flood ${i}`);
  assert.deepEqual(shown.filter((m) => m.startsWith('flood ')).sort(), flood.sort());
  assert.deepEqual(shown.filter((m) => m.startsWith('xxx')), ['x'.repeat(2000) + '…']);

  // And the host still serves.
  assert.match((await served()).error, /not allowed/);
  assert.equal(await session.execute('return document.title;'), 'Nimbra 衡析 · AI 可核验统计分析平台');
});
