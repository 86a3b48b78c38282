// The manual page run in a DOM of its own: its content tables, the language it starts in,
// search with safe highlighting, the wizard and the language toggle.
import { describe, expect, it } from 'vitest';
import { translateIn } from '../workspace/i18n';
import { openManual } from './testing/manualPage';

const METRIC_ROWS: Record<string, number> = {
  frequencies: 4, descriptives: 4, crosstabs: 4, custom_table: 2, reliability: 5, ttest_ind: 5, ttest_paired: 4,
  ttest_one: 4, anova_one: 6, anova_rm: 4, anova_factorial: 5, manova: 3, correlation: 5, partial_corr: 2,
  chi_independence: 5, chi_gof: 2, kmo: 2, factor_efa: 5, regression_linear: 6, logistic_regression: 6, glm: 4,
  gee: 3, mixed_lm: 4, npar_mannwhitney: 4, npar_wilcoxon: 3, npar_kruskal: 4, npar_friedman: 3, npar_ks_one: 3,
  npar_ks_two: 3, npar_runs: 3, npar_binom: 3, missing_analysis: 5, power: 3, bootstrap: 4, survival: 4,
};

describe('content', () => {
  const { manual, doc } = openManual();
  it('has one card per catalogue analysis, in order, named as the catalogue names them', () => {
    expect(manual.ANALYSES.map((c) => c.id)).toEqual(Object.keys(METRIC_ROWS));
    for (const card of manual.ANALYSES) {
      expect(card.stats, card.id).toHaveLength(METRIC_ROWS[card.id]);
      expect(card.n.z, card.id).toBe(translateIn('zh-CN', `analysis.${card.id}.name`));
      expect(card.n.e, card.id).toBe(translateIn('en-US', `analysis.${card.id}.name`));
    }
    expect(manual.ANALYSES.filter((c) => c.tier === 'A')).toHaveLength(19);
    expect(doc.querySelectorAll('article.card')).toHaveLength(35);
  });

  it('has 47 glossary terms (26 with a rule of thumb), 18 questions and the same 107 texts in both languages', () => {
    expect(manual.GLOSSARY).toHaveLength(47);
    expect(manual.GLOSSARY.filter((g) => g.j)).toHaveLength(26);
    expect(manual.FAQ).toHaveLength(18);
    expect(Object.keys(manual.TXT.zh)).toHaveLength(107);
    expect(Object.keys(manual.TXT.en).sort()).toEqual(Object.keys(manual.TXT.zh).sort());
  });

  it('states the program facts the program has', () => {
    expect(manual.TXT.zh.qsStart).toContain('60 行 × 12 列');
    expect(manual.TXT.en.privCd).toMatch(/only in memory.*never written to local storage or any file/);
    const cramer = doc.querySelectorAll('.gl')[22].textContent ?? '';
    expect(cramer).toContain('小于 .3 为弱，.3 至 .5 以下为中等，.5 及以上为强');
  });
});

describe('language', () => {
  it.each([
    [{}, 'zh', 'zh-CN'],
    [{ 'ruru-zedidadoz-settings': JSON.stringify({ state: { locale: 'en-US' }, version: 1 }) }, 'en', 'en'],
    [{ 'ruru-zedidadoz-settings': '{not json' }, 'zh', 'zh-CN'],
    [{ 'nimbra-help-lang': 'zh', 'ruru-zedidadoz-settings': JSON.stringify({ state: { locale: 'en-US' } }) }, 'zh', 'zh-CN'],
  ])('storage %j starts in %s', (storage, lang, attr) => {
    const { doc, window } = openManual(storage);
    expect(doc.documentElement.lang).toBe(attr);
    expect(doc.querySelector(`#langToggle button[data-lang=${lang}]`)?.classList.contains('on')).toBe(true);
    expect(window.document.title).toBe(lang === 'en' ? 'Nimbra 衡析 · Beginner Tutorial & Method Guide' : 'Nimbra 衡析 · 新手教程与统计方法指南');
  });

  it('the toggle stores the language, clears a query when it changes, keeps it when it does not', () => {
    const { doc, window, search, click } = openManual({ 'ruru-zedidadoz-settings': JSON.stringify({ state: { locale: 'en-US' } }) });
    search('kmo');
    click(doc.querySelector('#langToggle button[data-lang=en]'));
    expect((doc.getElementById('search') as HTMLInputElement).value).toBe('kmo');
    click(doc.querySelector('#langToggle button[data-lang=zh]'));
    expect((doc.getElementById('search') as HTMLInputElement).value).toBe('');
    expect(window.localStorage.getItem('nimbra-help-lang')).toBe('zh');
    expect(doc.querySelector('#sidenav a')?.textContent).toBe('界面导览');
  });
});

describe('search', () => {
  it('"kmo" filters cards and glossary, counts both, and leaves the other sections whole', () => {
    const { doc, search } = openManual();
    search('  KMO ');
    const cards = [...doc.querySelectorAll('article.card')].map((c) => c.id);
    expect(cards).toContain('a-kmo');
    expect(cards).not.toContain('a-ttest_ind');
    const glossary = [...doc.querySelectorAll('.gl b')].map((b) => b.textContent);
    expect(glossary).toContain('KMO');
    expect(doc.getElementById('searchInfo')?.textContent).toBe(
      `匹配：分析 ${cards.length} 项，指标 ${glossary.length} 项`,
    );
    expect(doc.querySelectorAll('#appendix tr')).toHaveLength(35 + 1 + 8 + 1);
    expect(doc.querySelectorAll('#data .box')).toHaveLength(11);
    expect(doc.querySelector('#analyses .lead')?.textContent).toMatch(/（搜索结果已过滤，清空搜索框恢复全部）$/);
    expect(doc.querySelector('#a-kmo mark')?.textContent?.toLowerCase()).toBe('kmo');
  });

  it('goes to the first match, and Enter steps through the matches and round to the first', () => {
    const { doc, search, window } = openManual();
    const reached: Element[] = [];
    window.HTMLElement.prototype.scrollIntoView = function (this: Element) {
      reached.push(this);
    };
    search('与原始行不再一一对应');
    const marks = [...doc.querySelectorAll('#content mark')];
    expect(marks).toHaveLength(1);
    expect(reached).toEqual([marks[0]]);
    expect(doc.querySelectorAll('mark.current')).toHaveLength(1);
    // The match sits in a closed answer, which is opened to show it.
    expect(marks[0].closest('details')?.open).toBe(true);
    const box = doc.getElementById('search') as HTMLInputElement;
    const press = (shiftKey = false) => box.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', shiftKey, bubbles: true }));
    search('t 检验');
    const all = [...doc.querySelectorAll('#content mark')];
    expect(all.length).toBeGreaterThan(2);
    reached.length = 0;
    press();
    press();
    press(true);
    expect(reached).toEqual([all[1], all[2], all[1]]);
    for (let i = 1; i < all.length; i++) press();
    expect(reached.at(-1)).toBe(all[0]);
    expect([...doc.querySelectorAll('mark.current')]).toEqual([all[0]]);
  });

  it('finds a question through its English answer while the page is Chinese', () => {
    const { doc, search } = openManual();
    search('replicated cases');
    expect([...doc.querySelectorAll('#faq summary')].map((s) => s.textContent)).toEqual(['加权个案之后为什么不能生成新变量？']);
  });

  it('a query with markup is shown as text, never as markup', () => {
    const { doc, search } = openManual();
    search('<img src=x onerror=alert(1)>');
    expect(doc.querySelector('#content img')).toBeNull();
    expect(doc.querySelectorAll('#analyses article')).toHaveLength(0);
    expect(doc.querySelector('#analyses p:not(.lead)')?.textContent ?? doc.querySelector('#analyses')?.textContent).toContain('没有匹配的内容');
  });

  it('a card link hidden by the query clears the query and shows the card', () => {
    const { doc, search, click, window } = openManual();
    click(doc.querySelector('[data-wiz="1"]'));
    click(doc.querySelector('[data-wiz="0"]'));
    search('卡方');
    click(doc.querySelector('[data-wiz="0"]'));
    const link = doc.querySelector('#wizard a[href="#a-ttest_ind"]');
    expect(link).not.toBeNull();
    expect(doc.getElementById('a-ttest_ind')).toBeNull();
    click(link);
    expect((doc.getElementById('search') as HTMLInputElement).value).toBe('');
    expect(doc.getElementById('a-ttest_ind')).not.toBeNull();
    expect(window.location.hash).toBe('#a-ttest_ind');
  });
});

describe('wizard', () => {
  it('compare → continuous → two groups recommends the independent t test, then starts over', () => {
    const { doc, click } = openManual();
    click(doc.querySelector('[data-wiz="1"]'));
    click(doc.querySelector('[data-wiz="0"]'));
    click(doc.querySelector('[data-wiz="0"]'));
    expect([...doc.querySelectorAll('#wizard .ok a')].map((a) => a.getAttribute('href'))).toEqual(['#a-ttest_ind']);
    expect([...doc.querySelectorAll('#wizard .trail div')].map((d) => d.textContent)).toEqual([
      '第 1 步：你这次分析最想做什么？ → 比较组与组之间的差异',
      '第 2 步：要比较的指标（因变量）是什么类型？ → 连续数值（成绩、身高、量表总分）',
      '第 3 步：分组 / 测量设计是哪种？ → 2 组不同的人（实验班 vs 对照班）',
    ]);
    click(doc.querySelector('[data-wiz-restart]'));
    expect(doc.querySelectorAll('#wizard [data-wiz]')).toHaveLength(7);
  });
});
