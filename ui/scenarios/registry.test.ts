import { afterEach, describe, expect, it } from 'vitest';
import { setLocale, translateIn } from '../workspace/i18n';
import './index';
import { getScenario, listScenarios, normalizeSearchText, registerScenario, scenarioDefaults, searchScenarios } from './registry';
import { SCENARIO_DEFINITIONS } from './definitions';

const ids = (query: string, locale = 'zh-CN') => searchScenarios(query, locale).map((d) => d.id);

afterEach(() => setLocale('zh-CN'));

describe('scenario registry', () => {
  it('holds the ten scenarios in order; a second registration replaces in place', () => {
    expect(listScenarios().map((d) => d.id)).toEqual(['S1', 'S2', 'S3', 'S4', 'S5', 'S6', 'S7', 'S8', 'S9', 'S10']);
    const s3 = getScenario('S3')!;
    registerScenario({ ...s3, keywords: ['replaced'] });
    try {
      expect(listScenarios().map((d) => d.id)[2]).toBe('S3');
      expect(getScenario('S3')!.keywords).toEqual(['replaced']);
    } finally {
      registerScenario(s3);
    }
    expect(getScenario('S11')).toBeUndefined();
  });

  it('gives every field its starting value, hidden ones included', () => {
    expect(scenarioDefaults(getScenario('S1')!)).toEqual({
      variables: [],
      includeGroupTable: false,
      groupVariable: '',
      summaryVariable: '',
      groupStatistic: 'count',
    });
    expect(scenarioDefaults(getScenario('S4')!)).toEqual({
      mode: 'paired',
      sameSubjects: false,
      variable1: '',
      variable2: '',
      variables: [],
      pairedMethod: 'paired_t',
      repeatedMethod: 'rm_anova',
    });
    expect(scenarioDefaults(getScenario('S10')!)).toEqual({
      test: 't_ind', solveFor: 'n', alpha: 0.05, power: 0.8, effectSize: 0.5, n: 100, groups: 3, bins: 4,
    });
  });

  it('has every text its definitions name in both languages', () => {
    const keys = new Set<string>();
    for (const d of SCENARIO_DEFINITIONS) {
      [d.titleKey, d.questionKey, d.descriptionKey].forEach((k) => keys.add(k));
      for (const f of d.inputFields) {
        keys.add(f.labelKey);
        if (f.kind === 'select') f.options.forEach((o) => keys.add(o.labelKey));
      }
    }
    for (const locale of ['zh-CN', 'en-US']) {
      expect([...keys].filter((k) => translateIn(locale, k) === k)).toEqual([]);
    }
  });
});

describe('searchScenarios', () => {
  it.each([
    ['比较', 'zh-CN', ['S2', 'S3']], // through the titles
    ['t检验', 'zh-CN', ['S2']], // through a keyword
    ['问卷信度', 'zh-CN', ['S9']], // the query contains the keyword 问卷
    ['ANOVA', 'zh-CN', ['S3']], // lower-cased
    ['ｔ检验', 'zh-CN', ['S2']], // a full-width t folded by NFKC
    ['  t检验 ', 'zh-CN', ['S2']],
    ['   ', 'zh-CN', []],
    ['', 'zh-CN', []],
    ['无关词语', 'zh-CN', []],
    ['Describe the sample', 'en-US', ['S1']], // an English title in the English interface
    ['Describe the sample', 'zh-CN', ['S1']], // …and the English keyword in the Chinese one
  ])('%j in %s finds %j', (query, locale, expected) => {
    expect(ids(query, locale)).toEqual(expected);
  });

  // The chooser's English hints: each suggested search finds the scenario it promises,
  // whatever the interface language.
  it.each([
    ['t-test', 'S2'],
    ['before and after', 'S4'],
    ['reliability', 'S9'],
    ['correlation', 'S5'],
    ['regression', 'S7'],
  ])('the English hint %j finds %s', (query, id) => {
    expect(ids(query, 'en-US')).toContain(id);
    expect(ids(query, 'zh-CN')).toContain(id);
  });

  it('finds both comparisons for the English hint "compare" through their titles', () => {
    expect(ids('compare', 'en-US')).toEqual(['S2', 'S3']);
  });

  it('searches in the current locale by default', () => {
    setLocale('en-US');
    expect(searchScenarios('Compare multiple groups').map((d) => d.id)).toEqual(['S3']);
  });

  it('normalises by NFKC, trimming and lower case', () => {
    expect(normalizeSearchText('  ＡＮＯＶＡ\u3000')).toBe('anova');
  });
});
