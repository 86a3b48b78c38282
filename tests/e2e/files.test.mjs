// Data files in the real window: a GBK CSV, an XLSX and a .sav file opened through the
// host's (pre-answered) dialogs, a second file merged in by key, and the CSV, XLSX and SAV
// exports, read back by python3-openpyxl and GNU PSPP; the sheet prompt of a two-sheet
// workbook, the analysis script through the same dialogs, a large file's progress, and an
// import stopped from the keyboard that leaves the open data set as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { KEYS, openMenuItem, ROOT, startApp } from './driver.mjs';

const PYTHON = '/usr/bin/python3';
let session;
let folder;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'nimbra-files-'));
  execFileSync(PYTHON, [
    '-c',
    `import sys, datetime, openpyxl
folder = sys.argv[1]
open(folder + '/survey.csv', 'wb').write('编号,姓名,成绩\\r\\n1,张三,80\\r\\n2,李四,90.5\\r\\n3,王五,85\\r\\n'.encode('gbk'))
open(folder + '/wave2.csv', 'w', encoding='utf-8').write('id,extra\\n1,a\\n1,b\\n3,c\\n')
book = openpyxl.Workbook()
sheet = book.active
sheet.title = 'answers'
sheet.append(['code', 'when', 'ok'])
for code, day, ok in [('007', datetime.date(2024, 1, 5), True), ('012', datetime.date(2024, 2, 29), False)]:
    sheet.append([code, day, ok])
    sheet.cell(row=sheet.max_row, column=2).number_format = 'yyyy/m/d'
book.save(folder + '/book.xlsx')
two = openpyxl.Workbook()
two.active.title = 'first'
two.active.append(['a'])
two.active.append([1])
second = two.create_sheet('second')
second.append(['b', 'c'])
second.append(['x', 2])
two.save(folder + '/two.xlsx')`,
    folder,
  ]);
  session = await startApp();
});

after(async () => {
  await session?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const state = (expression) => session.execute(`const s = window.__NIMBRA_TEST__.app.getState(); return ${expression};`);

async function openFile(path) {
  session.answerDialogs([path]);
  const name = path.slice(path.lastIndexOf('/') + 1);
  await openMenuItem(session, 'menu.file', 'open');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === ${JSON.stringify(name)}`, { timeout: 30000 });
  return state(`({ names: s.dataset.variables.map((v) => v.name), types: s.dataset.variables.map((v) => v.type), rows: s.dataset.rows })`);
}

/** What the program's own process has read so far (files, and the little its pipes carry). */
function hostBytesRead() {
  return Number(/^rchar: (\d+)$/m.exec(readFileSync(`/proc/${session.programPid()}/io`, 'utf8'))[1]);
}

async function messages() {
  return session.testLog().filter((line) => line.command === 'message').map((line) => line.message);
}

async function waitForFile(path) {
  const end = Date.now() + 15000;
  while (!existsSync(path)) {
    if (Date.now() > end) throw new Error(`${path} was not written`);
    await sleep(100);
  }
  await sleep(200);
  return readFileSync(path);
}

test('the SAV reader and every other built file are served under their fixed names', async () => {
  const served = await session.evaluate(
    `Promise.all(['/assets/sav-B9Bvdw7n.js', '/assets/import-worker-Dq4Lx7Tn.js'].map((p) => fetch(p).then((r) => r.headers.get('Content-Type'))))`,
  );
  for (const type of served) assert.match(type, /javascript/);
});

test('a GBK CSV, an XLSX and a .sav file open through the host dialog', async () => {
  const csv = await openFile(join(folder, 'survey.csv'));
  assert.deepEqual(csv.names, ['编号', '姓名', '成绩']);
  assert.deepEqual(csv.rows, [[1, '张三', 80], [2, '李四', 90.5], [3, '王五', 85]]);
  await session.screenshot('files-csv');

  const xlsx = await openFile(join(folder, 'book.xlsx'));
  assert.deepEqual(xlsx.names, ['code', 'when', 'ok']);
  assert.deepEqual(xlsx.types, ['string', 'date', 'string']);
  assert.deepEqual(xlsx.rows, [['007', '2024-01-05', 'TRUE'], ['012', '2024-02-29', 'FALSE']]);

  const before = (await messages()).length;
  const sav = await openFile(join(ROOT, 'ui/files/fixtures/compressed.sav'));
  assert.deepEqual(sav.names, ['id', 'sex', 'city', 'satisfaction_score', 'income', 'comment', 'longtext']);
  assert.equal(sav.rows[1][6], 'short');
  assert.equal(sav.rows[0][6].length, 600);
  // sex declares 8 and 9 missing: the third case's 9 is missing after opening.
  assert.equal(sav.rows[2][1], null);
  const shown = (await messages()).slice(before);
  assert.deepEqual(shown, ['变量「income」声明了缺失值范围，暂不支持自动排除。']);
  await session.screenshot('files-sav');
});

test('a second file merges in by key, with the repeated key reported', async () => {
  await openMenuItem(session, 'menu.data', 'merge');
  await session.waitFor(`document.querySelector('[data-dialog=merge]')`);
  session.answerDialogs([join(folder, 'wave2.csv')]);
  await session.click('[data-action=merge-pick]');
  await session.waitFor(`document.querySelector('[data-merge-picked]').textContent.includes('wave2.csv')`, { timeout: 30000 });
  await session.click('[data-merge-mode=variables]');
  assert.equal(await session.execute(`return document.querySelector('[data-merge-key]').value;`), 'id');
  await session.screenshot('files-merge-dialog');
  const before = (await messages()).length;
  assert.ok(
    await session.execute(`const button = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '合并');
button.click();
return true;`),
  );
  await session.waitFor(`!document.querySelector('[data-dialog=merge]')`);
  const merged = await state(`({ name: s.datasetName, names: s.dataset.variables.map((v) => v.name), extra: s.dataset.getColumn('extra'), log: s.opLogs.at(-1) })`);
  assert.equal(merged.name, 'compressed.sav+wave2.csv');
  assert.equal(merged.names.at(-1), 'extra');
  assert.deepEqual(merged.extra, ['a', null, 'c']);
  assert.match(merged.log, /合并文件（合并变量（按键连接））：wave2\.csv → 3 行 × 8 列/);
  const end = Date.now() + 5000;
  while ((await messages()).length === before && Date.now() < end) await sleep(50);
  assert.match((await messages()).at(-1), /第二个文件中有 1 个个案的键值与前面的个案重复/);
  await session.screenshot('files-merged');
});

test('the merged data exports as CSV, XLSX and SAV that other readers take', async () => {
  const csvPath = join(folder, 'out.csv');
  session.answerDialogs([csvPath]);
  await openMenuItem(session, 'menu.file', 'export-csv');
  const csv = await waitForFile(csvPath);
  assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = csv.toString('utf8').slice(1).split('\r\n');
  assert.equal(lines[0], 'id,sex,city,satisfaction_score,income,comment,longtext,extra');
  assert.match(lines[1], /^1,1,bj,4\.5,1200\.5,first,abcdefghij.*,a$/);

  const xlsxPath = join(folder, 'out.xlsx');
  session.answerDialogs([xlsxPath]);
  await openMenuItem(session, 'menu.file', 'export-xlsx');
  await waitForFile(xlsxPath);
  const cells = JSON.parse(
    execFileSync(PYTHON, [
      '-c',
      `import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book['data']
print(json.dumps({'sheets': book.sheetnames, 'rows': [[c for c in row] for row in sheet.iter_rows(values_only=True)]}))`,
      xlsxPath,
    ]).toString(),
  );
  assert.deepEqual(cells.sheets, ['data']);
  assert.deepEqual(cells.rows[0], ['id', 'sex', 'city', 'satisfaction_score', 'income', 'comment', 'longtext', 'extra']);
  assert.deepEqual(cells.rows[3].slice(0, 6), [3, null, null, null, 99, 'third']);

  const savPath = join(folder, 'out.sav');
  session.answerDialogs([savPath]);
  await openMenuItem(session, 'menu.file', 'export-sav');
  await waitForFile(savPath);
  writeFileSync(join(folder, 'show.sps'), `GET FILE='${savPath}'.\nDISPLAY DICTIONARY.\nLIST.\n`);
  execFileSync('pspp', ['-O', 'format=csv', '-o', join(folder, 'show.csv'), join(folder, 'show.sps')]);
  const listing = readFileSync(join(folder, 'show.csv'), 'utf8');
  assert.doesNotMatch(listing, /warning|error/i);
  assert.match(listing, /^satisfaction_score,4,Overall satisfaction,Ordinal,/m);
  // The 600-character text travels whole, as a very long string.
  assert.match(listing, /^longtext,7,,Nominal,Input,255,Left,A600,A600,/m);
  const long = Array.from({ length: 600 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  assert.ok(listing.split('\n').map((line) => line.trimEnd()).includes(`1.00,1.00,bj,4.50,1200.50,first,${long},a`), listing);
  await session.screenshot('files-exported');
});

test('the analysis script saves and replays through the host dialogs', async () => {
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().engineStatus === 'ready'`, { timeout: 120000 });
  await session.execute(
    `window.__NIMBRA_TEST__.app.getState().recordAnalysis({ method: 'descriptives', params: { variables: ['income'] }, title: '描述统计' }); return true;`,
  );
  const scriptPath = join(folder, 'analysis-script.json');
  session.answerDialogs([scriptPath]);
  await openMenuItem(session, 'menu.file', 'export-script');
  const script = JSON.parse((await waitForFile(scriptPath)).toString('utf8'));
  assert.deepEqual([script.version, script.tool, script.commands.map((c) => c.method)], [1, 'nimbra', ['descriptives']]);

  const before = (await messages()).length;
  const results = await state('s.results.length');
  session.answerDialogs([scriptPath]);
  await openMenuItem(session, 'menu.file', 'replay-script');
  const end = Date.now() + 60000;
  while ((await messages()).length === before && Date.now() < end) await sleep(100);
  assert.equal((await messages()).at(-1), '脚本重放完成：成功 1 个，失败 0 个。');
  assert.equal(await state('s.results.length'), results + 1);
  await session.screenshot('files-replayed');
});

test('a workbook of two sheets asks which to read, and the answer 2 reads the second', async () => {
  session.answerDialogs([join(folder, 'two.xlsx')]);
  await openMenuItem(session, 'menu.file', 'open');
  let asked = null;
  for (const end = Date.now() + 20000; asked === null && Date.now() < end; ) {
    asked = await session.command('GET', '/alert/text').catch(() => null);
    if (asked === null) await sleep(50);
  }
  assert.equal(asked, '检测到多个工作表，请输入要导入的序号：\n1. first\n2. second');
  await session.command('POST', '/alert/text', { text: '2' });
  await session.command('POST', '/alert/accept', {});
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === 'two.xlsx'`, { timeout: 20000 });
  assert.deepEqual(await state(`[s.dataset.variables.map((v) => v.name), s.dataset.rows]`), [['b', 'c'], [['x', 2]]]);
});

test('a large CSV is read in the import worker with its progress shown while the window answers', async () => {
  const big = join(folder, 'big.csv');
  execFileSync(PYTHON, [
    '-c',
    `import sys
rows = ['a,b,c,d,e'] + [f'{i},{i % 7},{i * 0.25},{i % 3},{-i}' for i in range(600000)]
open(sys.argv[1], 'w').write('\\n'.join(rows) + '\\n')`,
    big,
  ]);
  const previous = await state('s.datasetName');
  // Every percentage the overlay shows on the way.
  await session.execute(`window.__seenProgress = [];
new MutationObserver(() => {
  const bar = document.querySelector('[data-import-progress]');
  if (bar) window.__seenProgress.push(Number(bar.dataset.importProgress));
}).observe(document.body, { subtree: true, childList: true, attributes: true });
return true;`);
  session.answerDialogs([big]);
  await openMenuItem(session, 'menu.file', 'open');
  // The page answers these polls while the worker parses.
  await session.waitFor(`document.querySelector('[role=status][data-import-progress]') !== null`, { timeout: 20000, interval: 20 });
  await session.screenshot('files-progress');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === 'big.csv'`, { timeout: 60000 });
  assert.notEqual(previous, 'big.csv');
  assert.deepEqual(await state('[s.dataset.rows.length, s.dataset.variables.length, s.dataset.rows[599999]]'), [600000, 5, [599999, 599999 % 7, 149999.75, 599999 % 3, -599999]]);
  assert.equal(await session.execute(`return document.querySelector('[data-import-progress]');`), null);
  const seen = await session.execute('return window.__seenProgress;');
  assert.ok(seen.some((p) => p > 0 && p < 100), `progress seen: ${seen.join(' ')}`);
});

test('an import stopped with Cancel from the keyboard leaves the open data set as it was', async () => {
  const huge = join(folder, 'huge.csv');
  // 400 MB: long enough to read that it is stopped on the way.
  execFileSync(PYTHON, ['-c', `import sys
block = ''.join(f'{i},{i % 7},{i * 0.25},{i % 3},{-i}\\n' for i in range(100000))
with open(sys.argv[1], 'w') as out:
    out.write('a,b,c,d,e\\n')
    for _ in range(130):
        out.write(block)`, huge]);
  const before = await state('[s.datasetName, s.dataset.rows.length, s.opLogs.length]');
  const shown = (await messages()).length;
  session.answerDialogs([huge]);
  await openMenuItem(session, 'menu.file', 'open');
  // Some bytes read, the keyboard on Cancel.
  await session.waitFor(`(() => {
    const bar = document.querySelector('[role=status][data-import-progress]');
    return bar !== null && Number(bar.dataset.importProgress) > 0 && document.activeElement?.dataset.action === 'cancel-import';
  })()`, { timeout: 30000, interval: 20 });
  const stoppedAt = Number(await session.execute(`return document.querySelector('[data-import-progress]').dataset.importProgress;`));
  await session.screenshot('files-import-cancel');
  await session.keys(KEYS.enter);
  await session.waitFor(`document.querySelector('[data-import-progress]') === null`, { timeout: 10000, interval: 20 });
  assert.ok(stoppedAt < 100, `stopped at ${stoppedAt} %`);
  // Stopped means the file is no longer read: after the piece in flight, the host reads
  // nothing more of it (an import going on behind a closed overlay reads a piece of 4 MiB
  // every few tens of milliseconds, and would fill the page's memory a minute later).
  await sleep(500);
  const readFrom = hostBytesRead();
  await sleep(2000);
  const readAfter = hostBytesRead() - readFrom;
  assert.ok(readAfter < 8 * 1024 * 1024, `the host read ${readAfter} bytes in the 2 s after the import was stopped`);
  assert.deepEqual(await state('[s.datasetName, s.dataset.rows.length, s.opLogs.length]'), before);
  // Nothing said about it, and the next file opens as usual.
  assert.equal((await messages()).length, shown);
  const csv = await openFile(join(folder, 'survey.csv'));
  assert.deepEqual(csv.names, ['编号', '姓名', '成绩']);
});
