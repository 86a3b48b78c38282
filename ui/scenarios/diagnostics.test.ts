import { describe, expect, it } from 'vitest';
import type { ResultRecord } from '../workspace/types';
import { collectScenarioDiagnostics, describeParams, formatRationaleNumber, rerunContext } from './diagnostics';

function rec(scenarioId: string | undefined, summary: Record<string, unknown>, extra: Partial<ResultRecord> = {}): ResultRecord {
  return {
    id: 'r',
    analysisId: 'x',
    title: 't',
    timestamp: 0,
    result: { method: 'x', title: 't', tables: [], summary, n: 10, warnings: [], notes: [] },
    scenarioId,
    ...extra,
  };
}

const brief = (r: ResultRecord) => collectScenarioDiagnostics(r).map((d) => [d.id, d.severity, d.rationale]);

describe('collectScenarioDiagnostics', () => {
  it.each<[string, ResultRecord, unknown[]]>([
    ['S2, equal variances', rec('S2', { levene: { p: 0.2 } }), [['levene', 'info', { p: '0.200' }]]],
    ['S2, unequal variances', rec('S2', { levene: { p: 0.01 } }), [['levene', 'warning', { p: '0.0100' }]]],
    ['S2 Mann-Whitney (no Levene)', rec('S2', { U: 3, p: 0.01 }), []],
    ['S2 with a non-numeric p', rec('S2', { levene: { p: 'x' } }), []],
    ['S3, Levene at .05', rec('S3', { levene: { p: 0.05 } }), []],
    ['S3 with Welch already ticked', rec('S3', { levene: { p: 0.001 } }, { scenarioParams: { welch: true } }), []],
    ['S4 sphericity violated', rec('S4', { mauchly: { p: 0.0000001234 } }), [['sphericity', 'warning', { p: '1.23e-7' }]]],
    ['S4 paired step', rec('S4', { t: 2 }), []],
    ['S6 small expected counts', rec('S6', { minExpected: 3.4567 }), [['expected-count', 'warning', { minExpected: '3.46' }]]],
    ['S6 expected count 5', rec('S6', { minExpected: 5 }), []],
    ['S7 VIFs 12 and 10', rec('S7', { coefficients: [{ name: 'x1', vif: 12 }, { name: 'x2', vif: 10 }] }), [
      ['vif-1', 'warning', { variable: 'x1', vif: '12.0' }],
    ]],
    ['S7 two high VIFs, one missing', rec('S7', { coefficients: [{ name: '(常量)', vif: null }, { name: 'a', vif: 1234 }, { name: 'b', vif: 11 }] }), [
      ['vif-1', 'warning', { variable: 'a', vif: '1.23e+3' }],
      ['vif-2', 'warning', { variable: 'b', vif: '11.0' }],
    ]],
    ['S9 good KMO, Bartlett not significant', rec('S9', { kmo: 0.72, bartlett: { p: 0.3 } }), [['efa-suitability', 'warning', { kmo: '0.720', p: '0.300' }]]],
    ['S9 good KMO, Bartlett missing', rec('S9', { kmo: 0.72 }), []],
    ['S9 low KMO, Bartlett missing', rec('S9', { kmo: 0.55, bartlett: { p: null } }), [['efa-suitability', 'warning', { kmo: '0.550', p: '—' }]]],
    ['S9 reliability step', rec('S9', { alpha: 0.4 }), []],
    ['S5', rec('S5', { levene: { p: 0.001 }, minExpected: 1 }), []],
    ['a menu run', rec(undefined, { levene: { p: 0.001 } }), []],
  ])('%s', (_name, record, expected) => {
    expect(brief(record)).toEqual(expected);
  });

  it('suggests the S3 Welch rerun with the step parameters, names filled from the summary', () => {
    const [d] = collectScenarioDiagnostics(
      rec('S3', { levene: { p: 0.01 }, dependent: 'score', factor: 'class' }, { scenarioParams: { dependent: '', lsd: true, tukey: true, welch: false } }),
    );
    expect(d.suggestedRun).toEqual({
      analysisId: 'anova_one',
      methodKey: 'scenario.s3.welch',
      params: { dependent: 'score', factor: 'class', lsd: false, tukey: false, welch: true },
    });
    // The rerun's own result has welch set and so offers nothing more.
    expect(collectScenarioDiagnostics(rec('S3', { levene: { p: 0.01 } }, { scenarioParams: d.suggestedRun!.params }))).toEqual([]);
  });

  it('writes three significant digits, with exponents outside 1e-6 … 1000', () => {
    expect([0.2, 0.01, 0.000001, 999.4, 1000, 0.04567].map(formatRationaleNumber)).toEqual(['0.200', '0.0100', '0.00000100', '999', '1.00e+3', '0.0457']);
  });
});

describe('rerun helpers', () => {
  it('lists the suggested parameters as key=value pairs', () => {
    expect(describeParams({ dependent: 'score', vars: ['a', 'b'], welch: true })).toBe('dependent=score, vars=a,b, welch=true');
  });

  it('places a rerun after the largest step order of its run', () => {
    const own = rec('S3', {}, { scenarioRunId: 'run1', scenarioStepId: 'one-way-anova', scenarioStepOrder: 0 });
    const results = [
      own,
      rec('S3', {}, { scenarioRunId: 'run1', scenarioStepOrder: 2 }),
      rec('S3', {}, { scenarioRunId: 'other', scenarioStepOrder: 9 }),
    ];
    expect(rerunContext(own, results, 'run_7')).toEqual({ scenarioRunId: 'run1', scenarioId: 'S3', stepId: 'one-way-anova-rerun-run_7', stepOrder: 3 });
    const bare = rec('S3', {}, { scenarioRunId: 'run2' });
    expect(rerunContext(bare, [], 'run_8')).toMatchObject({ stepId: 'step-rerun-run_8', stepOrder: 1 });
  });
});
