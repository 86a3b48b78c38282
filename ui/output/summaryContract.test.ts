// @vitest-environment node
// The engine-to-interface contract over every procedure: the real engine runs each case of
// python/tests/contract_cases.py, and what it sends must (1) satisfy the interface's summary
// type of its method, checked by the type checker itself on the engine's summary written as a
// typed constant, so a field renamed, dropped, added or of another type on either side fails
// here; and (2) be read by the method's interpretation, charts and three-line table without a
// hole: no throw, no empty number in a sentence, no unfilled placeholder, no leaked raw value.
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AnalysisResult, Cell } from '../workspace/types';
import { Dataset, createVariable } from '../workspace/model';
import { setLocale } from '../workspace/i18n';
import { buildInterpretation, INTERPRETED_METHODS } from './interpretation';
import { buildCharts, CHARTED_METHODS } from './charts';
import { buildThreeLineTable } from '../publish/threeLine';
import { SUMMARY_METHODS } from '../workspace/summaries';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, '../..');

interface ContractCase {
  method: string;
  columns: { name: string; type: 'numeric' | 'string'; cells: Cell[]; valueLabels: Record<string, string> }[];
  result: AnalysisResult;
}

let cases: ContractCase[] = [];

beforeAll(() => {
  const out = execFileSync('/usr/bin/python3', [join(ROOT, 'python/tests/contract_cases.py')], {
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  cases = JSON.parse(out) as ContractCase[];
}, 120_000);

afterAll(() => setLocale('zh-CN'));

/** Type errors of the engine's summaries written as constants of their methods' summary types. */
function summaryTypeErrors(all: ContractCase[]): string[] {
  const file = join(HERE, '__engine_summaries__.ts');
  const lines = ["import type { SummaryOf } from '../workspace/summaries';"];
  const caseAt: number[] = [];
  all.forEach((c, i) => {
    lines.push(`export const case${i}: SummaryOf<${JSON.stringify(c.method)}> = ${JSON.stringify(c.result.summary)};`);
    caseAt.push(lines.length - 1);
  });
  const source = lines.join('\n');
  const options: ts.CompilerOptions = {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    skipLibCheck: true,
    types: [],
  };
  const host = ts.createCompilerHost(options);
  const readFile = host.readFile.bind(host);
  const getSourceFile = host.getSourceFile.bind(host);
  host.fileExists = (name) => name === file || ts.sys.fileExists(name);
  host.readFile = (name) => (name === file ? source : readFile(name));
  host.getSourceFile = (name, language, ...rest) =>
    name === file ? ts.createSourceFile(name, source, language) : getSourceFile(name, language, ...rest);
  const program = ts.createProgram([file], options, host);
  return ts.getPreEmitDiagnostics(program).map((d) => {
    const line = d.file && d.start !== undefined ? d.file.getLineAndCharacterOfPosition(d.start).line : -1;
    const at = caseAt.indexOf(line);
    const where = at >= 0 ? `${all[at].method} (case ${at})` : d.file?.fileName ?? '';
    return `${where}: ${ts.flattenDiagnosticMessageText(d.messageText, '\n')}`;
  });
}

function datasetOf(c: ContractCase): Dataset {
  const variables = c.columns.map((col) => createVariable({ name: col.name, type: col.type, valueLabels: col.valueLabels }));
  const n = c.columns[0]?.cells.length ?? 0;
  return new Dataset(
    variables,
    Array.from({ length: n }, (_, i) => c.columns.map((col) => col.cells[i])),
  );
}

// A number the rule could not fill ("p = ," "= )"), a placeholder left as written, or a raw value.
const HOLES: [string, RegExp][] = [
  ['empty number', /=\s*(?:[,，;；)）。]|\.(?!\d)|$)|\(\s*\)|（\s*）/],
  ['placeholder', /\{[a-zA-Z_]+\}/],
  ['raw value', /\b(?:NaN|undefined|null|Infinity)\b|\[object/],
];

function holesIn(texts: string[]): string[] {
  return texts.flatMap((text) => HOLES.filter(([, pattern]) => pattern.test(text)).map(([what]) => `${what} in «${text}»`));
}

describe('engine summaries against the interface', () => {
  it('every method of the engine has a case, and every case is a method the interface types', () => {
    expect([...new Set(cases.map((c) => c.method))].sort()).toEqual([...SUMMARY_METHODS].sort());
  });

  it('each summary satisfies its method\'s summary type', () => {
    expect(summaryTypeErrors(cases)).toEqual([]);
  }, 60_000);

  it.each(['en-US', 'zh-CN'] as const)('each method\'s rules read its summary without a hole (%s)', (locale) => {
    setLocale(locale);
    const problems: string[] = [];
    for (const c of cases) {
      const interpretation = buildInterpretation(c.result);
      const texts = [...interpretation.conclusions, interpretation.paperText, ...interpretation.cautions];
      if (INTERPRETED_METHODS.includes(c.method)) {
        if (interpretation.conclusions.length === 0) problems.push(`${c.method}: no conclusion`);
        if (interpretation.paperText === '' && c.method !== 'power') problems.push(`${c.method}: no paper text`);
      }
      problems.push(...holesIn(texts).map((hole) => `${c.method}: ${hole}`));
    }
    expect(problems).toEqual([]);
  });

  it('each charted method draws from its summary and the rows it ran on', () => {
    setLocale('en-US');
    const problems: string[] = [];
    for (const c of cases) {
      const charts = buildCharts(c.result, datasetOf(c));
      const optional = c.result.method === 'logistic_regression' && c.result.summary.type !== 'binary';
      if (CHARTED_METHODS.includes(c.method) && !optional && charts.length === 0) problems.push(`${c.method}: no chart`);
      if (!CHARTED_METHODS.includes(c.method) && charts.length > 0) problems.push(`${c.method}: an unexpected chart`);
      for (const chart of charts) {
        const series = (chart.option.series ?? []) as { data?: unknown[] }[];
        if (series.length === 0 || series.some((s) => !Array.isArray(s.data) || s.data.length === 0)) {
          problems.push(`${c.method}: "${chart.title}" has an empty series`);
        }
        if (/NaN|undefined|null/.test(JSON.stringify(series.map((s) => s.data)).replace(/"-"/g, ''))) {
          problems.push(`${c.method}: "${chart.title}" plots a missing value`);
        }
        problems.push(...holesIn([chart.title]).map((hole) => `${c.method}: ${hole}`));
      }
    }
    expect(problems).toEqual([]);
  });

  it('each method\'s three-line table has rows and no raw value', () => {
    setLocale('en-US');
    const problems: string[] = [];
    for (const c of cases) {
      const table = buildThreeLineTable(c.result);
      if (table.columns.length === 0 || table.rows.length === 0) problems.push(`${c.method}: an empty table`);
      const cells = [table.title, ...table.columns.map((col) => col.label), ...table.rows.flat(), ...table.notes];
      problems.push(...holesIn(cells).filter((hole) => !hole.startsWith('empty number')).map((hole) => `${c.method}: ${hole}`));
    }
    expect(problems).toEqual([]);
  });
});
