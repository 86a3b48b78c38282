// The HTML report: its structure, scenario headings and the escaping of every text.
import { afterEach, describe, expect, it } from 'vitest';
import type { AnalysisResult, ResultRecord } from '../workspace/types';
import { setLocale } from '../workspace/i18n';
import { setScenarioViews } from '../output/scenarioViews';
import { buildHtmlReport, escapeHtml } from './report';
import ttestInd from '../output/fixtures/ttest_ind.json';
import descriptivesFixture from '../output/fixtures/descriptives.json';

const ttest = ttestInd.result as AnalysisResult;

function record(id: string, extra: Partial<ResultRecord> = {}, result: AnalysisResult = ttest): ResultRecord {
  return { id, analysisId: result.method, title: `${id} title`, timestamp: 0, result, ...extra };
}

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

afterEach(() => {
  setLocale('zh-CN');
  setScenarioViews({ scenarioTitleKey: () => undefined });
});

describe('escapeHtml', () => {
  it('replaces the five characters, ampersands first', () => {
    expect(escapeHtml(`<a href="x">&'</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;');
  });
});

describe('buildHtmlReport', () => {
  it('an empty list gives the title and the no-result paragraph', () => {
    const doc = parse(buildHtmlReport([]));
    expect(doc.documentElement.lang).toBe('zh-CN');
    expect(doc.title).toBe('Nimbra 统计分析报告');
    expect(doc.querySelector('h1')?.textContent).toBe('Nimbra 统计分析报告');
    expect(doc.querySelectorAll('section')).toHaveLength(0);
    expect(doc.body.querySelector('p')?.textContent).toBe('（没有结果）');
    expect(doc.querySelectorAll('script, img')).toHaveLength(0);
  });

  it('escapes cells, titles, warnings and footnotes so no markup gets in', () => {
    const hostile: AnalysisResult = {
      ...ttest,
      warnings: ['<img src=x onerror=alert(1)>'],
      tables: [
        {
          id: 't',
          title: 'T <b>',
          columns: [{ key: 'a', label: 'A & "B"', align: 'left' }],
          rows: [['<script>x</script> & "q"'], [null as unknown as string]],
          footnotes: ['', "it's"],
        },
      ],
    };
    const html = buildHtmlReport([record('r1', { title: '<i>t</i>' }, hostile)], { title: 'R <&>' });
    expect(html).toContain('&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;');
    expect(html).toContain('<title>R &lt;&amp;&gt;</title>');
    const doc = parse(html);
    expect(doc.querySelectorAll('script, img, b, i')).toHaveLength(0);
    expect(doc.querySelector('.warning')?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(doc.querySelector('th')?.textContent).toBe('A & "B"');
    expect([...doc.querySelectorAll('.footnote')].map((n) => n.textContent)).toEqual(["it's"]);
    expect(doc.querySelectorAll('tbody tr')[1].querySelectorAll('td')[0].textContent).toBe('');
  });

  // A variable's name reaches the conclusions, the cautions and the paper text; the
  // renamed "income" of the fixture is skewed (2.21), so it gets a caution of its own.
  it.each([
    ['<img src=x onerror=alert(1)>'],
    ['<script>alert(1)</script>'],
    ['"><b>x</b><i a=\''],
  ])('escapes the variable name %s in every interpretation block', (name) => {
    const fixture = descriptivesFixture.result as AnalysisResult;
    const variables = (fixture.summary.variables as Record<string, unknown>[]).map((v) =>
      v.name === 'income' ? { ...v, name } : v,
    );
    const hostile: AnalysisResult = { ...fixture, summary: { ...fixture.summary, variables } };
    for (const locale of ['zh-CN', 'en-US']) {
      setLocale(locale);
      const doc = parse(buildHtmlReport([record('r1', {}, hostile)], { locale }));
      expect(doc.querySelectorAll('script, img, b, i')).toHaveLength(0);
      const conclusions = [...doc.querySelectorAll('.interpretation li')].map((n) => n.textContent ?? '');
      const cautions = [...doc.querySelectorAll('.caution')].map((n) => n.textContent ?? '');
      expect(conclusions.filter((c) => c.includes(name))).toHaveLength(1);
      expect(cautions.filter((c) => c.includes(name))).toHaveLength(1);
      expect(doc.querySelector('.paper p')?.textContent).toContain(name);
    }
  });

  it('writes the interpretation and the paper text of a result', () => {
    setLocale('en-US');
    const doc = parse(buildHtmlReport([record('r1')], { locale: 'en-US' }));
    const section = doc.querySelector('section')!;
    expect(section.querySelector('h2')?.textContent).toBe('r1 title');
    expect(section.querySelector('.meta')?.textContent).toMatch(/ · N = 12$/);
    expect(section.querySelector('.interpretation h3')?.textContent).toBe('Interpretation');
    expect(section.querySelectorAll('.interpretation li').length).toBeGreaterThan(0);
    expect(section.querySelector('.paper h3')?.textContent).toBe('Manuscript wording');
  });

  it('heads each scenario run once and numbers its steps from 1', () => {
    setScenarioViews({ scenarioTitleKey: (id) => (id === 'S2' ? 'scenario.s2.title' : undefined) });
    const records = [
      record('a', { scenarioRunId: 'run1', scenarioId: 'S2', scenarioStepOrder: 0 }),
      record('b', { scenarioRunId: 'run1', scenarioId: 'S2', scenarioStepOrder: 1 }),
      record('c'),
      record('d', { scenarioRunId: 'run2', scenarioId: 'S9', scenarioStepOrder: 0 }),
    ];
    const doc = parse(buildHtmlReport(records, { locale: 'fr-FR' }));
    expect(doc.documentElement.lang).toBe('fr-FR');
    const headings = [...doc.querySelectorAll('.scenario-heading')].map((h) => h.textContent);
    expect(headings).toHaveLength(2);
    expect(headings[1]).toBe('分析场景：S9');
    expect([...doc.querySelectorAll('h2')].map((h) => h.textContent)).toEqual([
      '步骤 1 · a title',
      '步骤 2 · b title',
      'c title',
      '步骤 1 · d title',
    ]);
  });

  it('writes the rest of a record whose interpretation cannot be built', () => {
    const broken = { ...ttest, summary: { ...ttest.summary, groups: 5 } } as AnalysisResult;
    const doc = parse(buildHtmlReport([record('x', {}, broken), record('y')]));
    const [first, second] = [...doc.querySelectorAll('section')];
    expect(first.querySelector('.table-block')).not.toBeNull();
    expect(first.querySelector('.interpretation, .paper')).toBeNull();
    expect(second.querySelector('.interpretation')).not.toBeNull();
  });
});
