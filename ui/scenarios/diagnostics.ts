// Assumption notes of scenario results, read from the result's summary, and the rerun one
// of them suggests. A missing or non-numeric summary value gives no note.
import type { AnalysisParams } from '../analysis/types';
import type { ResultRecord, ScenarioRunContext } from '../workspace/types';

export interface SuggestedRun {
  analysisId: string;
  methodKey: string;
  params: AnalysisParams;
}

export interface ScenarioDiagnostic {
  id: string;
  severity: 'warning' | 'info';
  titleKey: string;
  bodyKey: string;
  rationale: Record<string, string>;
  suggestedRun?: SuggestedRun;
}

function finite(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function field(record: unknown, key: string): unknown {
  return record !== null && typeof record === 'object' ? (record as Record<string, unknown>)[key] : undefined;
}

/** Three significant digits; exponent form below 0.000001 and from 1,000 up. */
export function formatRationaleNumber(value: number): string {
  return value.toPrecision(3);
}

const below = (value: number | null, bound: number): value is number => value !== null && value < bound;

function textOr(...candidates: unknown[]): string {
  for (const c of candidates) if (typeof c === 'string' && c !== '') return c;
  return '';
}

/** A note whose title and body keys are `prefix` followed by "Title" and "Body". */
function note(id: string, severity: ScenarioDiagnostic['severity'], prefix: string, rationale: Record<string, string>): ScenarioDiagnostic {
  return { id, severity, titleKey: `scenario.diagnostic.${prefix}Title`, bodyKey: `scenario.diagnostic.${prefix}Body`, rationale };
}

export function collectScenarioDiagnostics(record: ResultRecord): ScenarioDiagnostic[] {
  if (!record.scenarioId) return [];
  const s = (record.result?.summary ?? {}) as Record<string, unknown>;
  const leveneP = finite(field(s.levene, 'p'));
  switch (record.scenarioId) {
    case 'S2':
      if (leveneP === null) return [];
      return [
        note('levene', leveneP < 0.05 ? 'warning' : 'info', 's2.levene', { p: formatRationaleNumber(leveneP) }),
      ];
    case 'S3': {
      const params = record.scenarioParams ?? {};
      if (params.welch === true || !below(leveneP, 0.05)) return [];
      return [
        {
          ...note('levene-welch', 'warning', 's3.levene', { p: formatRationaleNumber(leveneP) }),
          suggestedRun: {
            analysisId: 'anova_one',
            methodKey: 'scenario.s3.welch',
            params: {
              ...params,
              dependent: textOr(params.dependent, s.dependent),
              factor: textOr(params.factor, s.factor),
              lsd: false,
              tukey: false,
              welch: true,
            },
          },
        },
      ];
    }
    case 'S4': {
      const p = finite(field(s.mauchly, 'p'));
      if (!below(p, 0.05)) return [];
      return [
        note('sphericity', 'warning', 's4.sphericity', { p: formatRationaleNumber(p) }),
      ];
    }
    case 'S6': {
      const minExpected = finite(s.minExpected);
      if (!below(minExpected, 5)) return [];
      return [
        note('expected-count', 'warning', 's6.expected', { minExpected: formatRationaleNumber(minExpected) }),
      ];
    }
    case 'S7': {
      const coefficients = Array.isArray(s.coefficients) ? s.coefficients : [];
      const found: ScenarioDiagnostic[] = [];
      for (const c of coefficients) {
        const vif = finite(field(c, 'vif'));
        if (vif === null || !(vif > 10)) continue;
        found.push(note(`vif-${found.length + 1}`, 'warning', 's7.vif', { variable: String(field(c, 'name') ?? ''), vif: formatRationaleNumber(vif) }));
      }
      return found;
    }
    case 'S9': {
      const kmo = finite(s.kmo);
      const p = finite(field(s.bartlett, 'p'));
      if (kmo === null || !(kmo < 0.6 || (p !== null && p >= 0.05))) return [];
      return [
        note('efa-suitability', 'warning', 's9.kmo', { kmo: formatRationaleNumber(kmo), p: p === null ? '—' : formatRationaleNumber(p) }),
      ];
    }
    default:
      return [];
  }
}

/** The suggested parameters as the confirm box lists them: key=value pairs joined with ", ". */
export function describeParams(params: AnalysisParams): string {
  return Object.entries(params)
    .map(([key, value]) => `${key}=${Array.isArray(value) ? value.join(',') : String(value)}`)
    .join(', ');
}

/** The run context of a rerun: same run and scenario, a new step id, after every step so far. */
export function rerunContext(record: ResultRecord, results: readonly ResultRecord[], newId: string): ScenarioRunContext {
  const orders = results.filter((r) => r.scenarioRunId === record.scenarioRunId).map((r) => r.scenarioStepOrder ?? 0);
  orders.push(record.scenarioStepOrder ?? 0);
  return {
    scenarioRunId: record.scenarioRunId ?? '',
    scenarioId: record.scenarioId ?? '',
    stepId: `${record.scenarioStepId || 'step'}-rerun-${newId}`,
    stepOrder: Math.max(...orders) + 1,
  };
}
