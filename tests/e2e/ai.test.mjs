// The AI assistant in the real window against a fake chat service on 127.0.0.1, which the
// test build's page policy admits: the preferences dialog with its connection test, a
// result's paper text polished as it streams, a refused key, and an origin the policy
// does not admit.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { clickDialogButton, openMenuItem, pickVariable, startApp } from './driver.mjs';

const KEY = 'sk-e2e-secret-4711';
const POLISHED = ['两组后测成绩', '差异显著，', 't(58) = 2.53，p = .014。'];

/** A chat-completions service that answers the page's cross-origin requests. */
async function fakeChatService() {
  const requests = [];
  let answer = () => ({ status: 200, pieces: ['连接成功'] });
  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Headers': 'authorization, content-type',
      'Access-Control-Allow-Methods': 'POST',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (d) => (body += d));
    req.on('end', async () => {
      requests.push({ url: req.url, authorization: req.headers.authorization, body: JSON.parse(body) });
      const { status, pieces } = answer(JSON.parse(body));
      if (status !== 200) {
        res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end('{"error":"no"}');
        return;
      }
      res.writeHead(200, { ...cors, 'Content-Type': 'text/event-stream' });
      for (const content of pieces) {
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`);
        await new Promise((r) => setTimeout(r, 300));
      }
      res.end('data: [DONE]\n\n');
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    answer: (next) => (answer = next),
    close: () => new Promise((ok) => (server.closeAllConnections(), server.close(ok))),
  };
}

let session;
let service;
let outsider;

before(async () => {
  service = await fakeChatService();
  outsider = await fakeChatService();
  session = await startApp({ engineReady: true, extraArgs: [`--connect-origin=${service.origin}`] });
});

after(async () => {
  await session?.close();
  await service?.close();
  await outsider?.close();
});

/** Types into a field as the keyboard does. */
async function typeInto(css, text) {
  const id = await session.find(css);
  await session.command('POST', `/element/${id}/clear`, {});
  await session.command('POST', `/element/${id}/value`, { text });
}

function choose(css, value) {
  return session.execute(
    `const select = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    css,
    value,
  );
}

const paper = () => session.execute(`return document.querySelector('article [data-testid=paper-text]').textContent;`);
const pageText = () => session.execute(`return document.body.innerText;`);

test('the preferences dialog configures the service and its connection test reaches it', async () => {
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  await openMenuItem(session, 'menu.expert', 'ttest_ind');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(session, 0, 'posttest'));
  assert.ok(await pickVariable(session, 1, 'class'));
  await clickDialogButton(session, '确定');
  await session.waitFor(`document.querySelector('article [data-testid=paper-text]')`, { timeout: 30000 });

  await openMenuItem(session, 'menu.settings', 'settings');
  await session.waitFor(`document.querySelector('[data-testid=settings-dialog]')`);
  await session.click('[data-setting=aiEnabled]');
  await choose('#settings-provider', 'custom');
  await session.waitFor(`document.querySelector('#settings-base-url').placeholder === 'https://'`);
  await typeInto('#settings-base-url', `${service.origin}/v1/`);
  await typeInto('#settings-model', 'fake-model');
  assert.ok(await session.execute(`return document.querySelector('[data-action=test-connection]').disabled;`));
  await typeInto('#settings-api-key', KEY);
  await session.click('[data-action=test-connection]');
  await session.waitFor(`document.querySelector('[data-testid=settings-test-status]').textContent === '连接成功：连接成功'`);
  const [probe] = service.requests;
  assert.equal(probe.url, '/v1/chat/completions');
  assert.equal(probe.authorization, `Bearer ${KEY}`);
  assert.deepEqual(probe.body.messages.map((m) => m.content), ['你是连接测试助手。', '请只回复四个字：连接成功']);
  assert.equal(probe.body.model, 'fake-model');
  // Saved without the key; the key shows nowhere on the page.
  const saved = await session.execute(`return localStorage.getItem('ruru-zedidadoz-settings');`);
  assert.match(saved, /"aiEnabled":true/);
  assert.doesNotMatch(saved, new RegExp(KEY));
  assert.doesNotMatch(await pageText(), new RegExp(KEY));
  await session.screenshot('ai-settings-zh-CN');
  await session.click('[data-action=settings-done]');
});

test('a result paragraph is polished as it streams and can be switched back', async () => {
  const original = await paper();
  service.answer(() => ({ status: 200, pieces: POLISHED }));
  await session.click('article [data-action=ai-polish]');
  await session.waitFor(`document.querySelector('article [data-testid=paper-text]').textContent === ${JSON.stringify(POLISHED[0])}`);
  assert.equal(await session.text('article [data-action=ai-polish]'), '润色中…');
  await session.waitFor(`document.querySelector('article [data-version=polished][aria-pressed=true]')`, { timeout: 10000 });
  assert.equal(await paper(), POLISHED.join(''));
  const polish = service.requests.at(-1);
  assert.equal(polish.body.messages[0].content.split('\n')[0], '你是一位学术论文写作助手，服务于心理学、教育学等社科领域的量化研究。');
  assert.match(polish.body.messages[1].content, /^分析类型：独立样本 t 检验/);
  assert.ok(polish.body.messages[1].content.includes(original), 'the rule-based paragraph is what gets polished');
  await session.execute(`document.querySelector('article [data-testid=paper-text]').scrollIntoView({ block: 'center' }); return true;`);
  await session.screenshot('ai-polished-zh-CN');
  await session.click('article [data-version=original]');
  assert.equal(await paper(), original);
});

test('the follow-up chat sends the question with the summary and shows the answer as markdown', async () => {
  service.answer(() => ({ status: 200, pieces: ['**p = .014** 表示', '差异显著。\n\n| 指标 | 值 |\n|---|---|\n| d | 0.66 |\n\n<b>原样</b>'] }));
  await session.click('article [data-action=ai-chat]');
  await session.waitFor(`document.querySelector('[data-testid=ai-chat] textarea')`);
  await typeInto('[data-testid=ai-chat] textarea', 'p 值是什么意思？');
  await session.click('[data-testid=ai-chat] [data-action=send]');
  await session.waitFor(`document.querySelector('[data-testid=ai-chat] [data-action=send]') && document.querySelector('.ai-markdown table')`, { timeout: 10000 });
  const chat = service.requests.at(-1).body.messages;
  assert.match(chat[0].content, /^你是一位统计学方法顾问[\s\S]*\n\n当前分析：独立样本 t 检验/);
  assert.deepEqual(chat.slice(1), [{ role: 'user', content: 'p 值是什么意思？' }]);
  assert.equal(await session.execute(`return document.querySelector('.ai-markdown strong').textContent;`), 'p = .014');
  assert.equal(await session.execute(`return document.querySelector('.ai-markdown b');`), null);
  assert.match(await session.text('.ai-markdown'), /<b>原样<\/b>/);
  // The blurred backdrop repaints a moment after the answer; a screenshot before shows the old frame.
  await new Promise((r) => setTimeout(r, 1000));
  await session.screenshot('ai-chat-zh-CN');
  await session.click('[data-testid=ai-chat] [data-action=close-chat]');
  await session.waitFor(`!document.querySelector('[data-testid=ai-chat]')`);
});

test('a search that finds no scenario asks the service and opens its suggestion', async () => {
  service.answer(() => ({ status: 200, pieces: ['S2：', '两个独立组的比较。'] }));
  await session.click('[data-action=open-scenarios]');
  await typeInto('[data-testid=scenario-wall] input[type=search]', '量子纠缠');
  await session.click('[data-action=ai-recommend]');
  await session.waitFor(`document.querySelector('[data-testid=scenario-suggestion]')`, { timeout: 10000 });
  const ask = service.requests.at(-1).body.messages;
  assert.match(ask[1].content, /^搜索词：量子纠缠\n可选场景：\nS1: 描述样本特征\n/);
  await session.screenshot('ai-scenario-suggestion-zh-CN');
  await session.click('[data-action=open-suggestion]');
  await session.waitFor(`document.querySelector('[data-scenario-dialog]')?.dataset.step === 'input'`);
  assert.equal(await session.execute(`return window.__NIMBRA_TEST__.app.getState().scenarioFlow.scenarioId;`), 'S2');
  await session.click('[data-scenario-dialog] [data-action=close-guide]');
  await session.waitFor(`document.querySelector('article [data-action=ai-polish]')`);
});

test('a refused key and an origin the page policy does not admit give their fixed messages', async () => {
  service.answer(() => ({ status: 401 }));
  await session.click('article [data-action=ai-polish]');
  await session.waitFor(`document.querySelector('article [data-testid=ai-error]')`, { timeout: 10000 });
  assert.equal(await session.text('article [data-testid=ai-error]'), 'API Key 无效或未授权（401/403）');

  await session.execute(`window.__NIMBRA_TEST__.settings.getState().update({ baseUrl: arguments[0] }); return true;`, outsider.origin);
  await session.click('article [data-action=ai-polish]');
  await session.waitFor(`document.querySelector('article [data-testid=ai-error]')?.textContent.startsWith('网络连接失败')`, { timeout: 10000 });
  assert.equal(outsider.requests.length, 0);
  assert.doesNotMatch(await pageText(), new RegExp(KEY));
  await session.screenshot('ai-refused-zh-CN');
});

test('after a reload the key is gone while the other settings stay', async () => {
  await session.command('POST', '/refresh', {});
  await session.waitFor(`!!window.__NIMBRA_TEST__?.app && !!document.querySelector('button[data-menu="menu.settings"]')`);
  await openMenuItem(session, 'menu.settings', 'settings');
  await session.waitFor(`document.querySelector('[data-testid=settings-dialog]')`);
  const fields = await session.execute(
    `const value = (css) => document.querySelector(css).value;
     return [value('#settings-api-key'), value('#settings-provider'), value('#settings-model'), document.querySelector('[data-setting=aiEnabled]').checked,
             document.querySelector('[data-action=test-connection]').disabled, document.querySelector('[data-testid=settings-test-status]').textContent];`,
  );
  assert.deepEqual(fields, ['', 'custom', 'fake-model', true, true, '']);
  // The base address is the one set last, by the refused-origin test.
  assert.equal(await session.execute(`return document.querySelector('#settings-base-url').value;`), outsider.origin);
  // The dialog relabels itself when its own language select changes.
  await choose('#settings-language', 'en-US');
  await session.waitFor(`document.querySelector('[role=dialog][aria-label=Preferences]')`);
  await session.screenshot('ai-settings-en-US');
  await choose('#settings-language', 'zh-CN');
  await session.click('[data-action=settings-done]');
});
