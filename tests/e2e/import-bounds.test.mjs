// Workbooks that lie about their size, in the real window: a 3 MB .xlsx whose sheet
// inflates to 3 GiB of spaces (its sizes in the 64-bit fields, as large archives keep them),
// one whose directory declares a thousand bytes for the same sheet, and one of two cells at
// A1 and XFD1048576. Each is refused with a sentence while the window and the open data set
// stay. The merge dialog shows that sentence, and those of a workbook with a document type
// declaration and of a file with nothing in it, in both languages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openMenuItem, ROOT, setLocale, startApp } from './driver.mjs';

const PYTHON = '/usr/bin/python3';
const SENTENCE = {
  'zh-CN': '该电子表格文件解压后超过 256 MB，超出本程序能读取的大小，未导入。',
  'en-US': 'The spreadsheet unpacks to more than 256 MB, more than the program can read; it was not imported.',
};
const MISDECLARED = '该电子表格文件中有一部分解压后超出了它声明的大小，文件已损坏或被刻意构造，未导入。';
// What a text file of 1,048,575 rows × 16,384 columns would get.
const CELLS = '该文件超过 250,000,000 个单元格（个案数 × 变量数），超出本程序能打开的大小，未导入。';
// The other refusals of a file the merge dialog can show, by file.
const REFUSALS = {
  'bomb.xlsx': SENTENCE,
  'doctype.xlsx': {
    'zh-CN': '该电子表格文件含有文档类型声明（DTD），本程序不读取这样的文件，未导入。',
    'en-US': 'The spreadsheet contains a document type declaration (DTD), which the program does not read; it was not imported.',
  },
  'blank.csv': {
    'zh-CN': '该文件中没有任何变量和个案，未导入。',
    'en-US': 'The file holds no variables and no cases; it was not imported.',
  },
};
let session;
let folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'nimbra-bounds-'));
  writeFileSync(join(folder, 'kept.csv'), 'id,score\n1,80\n2,90\n');
  writeFileSync(join(folder, 'blank.csv'), '\n \n\n');
  execFileSync(PYTHON, [join(ROOT, 'tests/e2e/workbook_bombs.py'), folder]);
  // A workbook whose sheet of inline strings declares entities that would expand a hundredfold.
  execFileSync(PYTHON, ['-c', `import sys, zipfile, openpyxl
book = openpyxl.Workbook()
book.active.append(['text'])
book.active.append(['x'])
book.save(sys.argv[1] + '/plain.xlsx')
source = zipfile.ZipFile(sys.argv[1] + '/plain.xlsx')
laughs = '<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>'
with zipfile.ZipFile(sys.argv[1] + '/doctype.xlsx', 'w', zipfile.ZIP_DEFLATED) as out:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == 'xl/worksheets/sheet1.xml':
            data = laughs.encode() + data.replace(b'<t>x</t>', b'<t>&c;</t>')
        out.writestr(item, data)`, folder]);
  session = await startApp();
});

after(async () => {
  await session?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const state = () => session.execute(`const s = window.__NIMBRA_TEST__.app.getState(); return [s.datasetName, s.dataset && s.dataset.rows];`);
const messages = () => session.testLog().filter((line) => line.command === 'message').map((line) => line.message);

async function nextMessage(count) {
  for (const end = Date.now() + 15000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    const shown = messages();
    if (shown.length > count) return shown.at(-1);
  }
  throw new Error('no message came');
}

test('a workbook inflating to 3 GiB, declaring a thousand bytes for it, or holding cells at A1 and XFD1048576, is refused with a sentence; the window and the data set stay', async () => {
  session.answerDialogs([join(folder, 'kept.csv')]);
  await openMenuItem(session, 'menu.file', 'open');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === 'kept.csv'`, { timeout: 30000 });
  const kept = await state();
  // Gone if the web process died and the window reloaded.
  await session.execute('window.__sameProcess = true; return true;');

  for (const [name, sentence] of [['bomb.xlsx', SENTENCE['zh-CN']], ['lying.xlsx', MISDECLARED], ['far.xlsx', CELLS]]) {
    const count = messages().length;
    session.answerDialogs([join(folder, name)]);
    await openMenuItem(session, 'menu.file', 'open');
    // The failure bound of the wait, not a speed figure: the refusal comes before the
    // reader could have inflated the sheet, or built its rows.
    assert.equal(await nextMessage(count), `导入失败：${sentence}`, name);
    await session.waitFor(`document.querySelector('[data-import-progress]') === null`, { timeout: 5000 });
    assert.deepEqual(await state(), kept, name);
    assert.equal(await session.execute('return window.__sameProcess === true;'), true, name);
  }
  await session.screenshot('import-bounds-refused');
});

test('the merge dialog shows each refusal in the language of the interface', async () => {
  for (const locale of ['zh-CN', 'en-US']) {
    await setLocale(session, locale);
    for (const [name, sentence] of Object.entries(REFUSALS)) {
      await openMenuItem(session, 'menu.data', 'merge');
      await session.waitFor(`document.querySelector('[data-dialog=merge]')`);
      session.answerDialogs([join(folder, name)]);
      await session.click('[data-action=merge-pick]');
      await session.waitFor(`document.querySelector('[role=dialog] [role=alert]')`, { timeout: 15000 });
      assert.equal(await session.text('[role=dialog] [role=alert]'), sentence[locale], `${name} in ${locale}`);
      await session.screenshot(`import-bounds-merge-${name.replace('.', '-')}-${locale}`);
      await session.execute(`[...document.querySelectorAll('[role=dialog] button')].find((b) => /取消|Cancel/.test(b.textContent)).click(); return true;`);
      await session.waitFor(`!document.querySelector('[data-dialog=merge]')`);
    }
  }
  await setLocale(session, 'zh-CN');
  assert.deepEqual(await state(), ['kept.csv', [[1, 80], [2, 90]]]);
});
