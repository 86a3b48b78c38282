// The built-in demonstration data: 60 cases of a small education study, drawn from a
// seeded generator so every call gives the same cells on every machine.
import { createVariable, Dataset } from './model';
import type { Cell, Variable } from './types';

export const SAMPLE_SEED = 20260930;
export const SAMPLE_CASES = 60;
const ITEM_MISSING_CODE = 9;

/** Mulberry32: a 32-bit state, each call returning the next uniform number in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let z = Math.imul(state ^ (state >>> 15), state | 1);
    z = (z + Math.imul(z ^ (z >>> 7), z | 61)) ^ z;
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

/** Box-Muller; consumes exactly two uniform draws. */
export function randomNormal(next: () => number): number {
  let u1 = next();
  const u2 = next();
  if (u1 < 1e-12) u1 = 1e-12;
  return Math.sqrt(-2 * Math.log(u1)) * Math.cos(2 * Math.PI * u2);
}

/** Round half up (toward positive infinity), then limit to [lo, hi]. */
export function clampRound(x: number, lo: number, hi: number): number {
  return Math.min(Math.max(Math.round(x), lo), hi);
}

function sampleVariables(): Variable[] {
  const nominal = (name: string, label: string, valueLabels: Record<string, string> = {}) =>
    createVariable({ name, label, measure: 'nominal', decimals: 0, valueLabels });
  const items = [1, 2, 3, 4, 5].map((k) =>
    createVariable({
      name: `s${k}`,
      label: `量表题${k}`,
      measure: 'ordinal',
      decimals: 0,
      missingValues: [ITEM_MISSING_CODE],
    }),
  );
  return [
    nominal('id', '编号'),
    nominal('class', '班级', { '1': '实验班', '2': '对照班' }),
    nominal('gender', '性别', { '1': '男', '2': '女' }),
    createVariable({ name: 'pretest', label: '前测成绩', measure: 'scale', decimals: 2 }),
    createVariable({ name: 'posttest', label: '后测成绩', measure: 'scale', decimals: 2 }),
    nominal('subject', '学科', { '1': '语文', '2': '数学', '3': '英语' }),
    ...items,
    createVariable({
      name: 'satisfaction',
      label: '总体满意度',
      measure: 'ordinal',
      decimals: 0,
      valueLabels: { '1': '很不满意', '2': '不满意', '3': '一般', '4': '满意', '5': '很满意' },
    }),
  ];
}

/** A fresh sample data set; the missing codes are not applied here (the caller does that). */
export function createSampleDataset(): Dataset {
  const next = mulberry32(SAMPLE_SEED);
  const rows: Cell[][] = [];
  // The order of the draws below decides the data: 23 uniform draws per row.
  for (let t = 0; t < SAMPLE_CASES; t += 1) {
    const classCode = t % 2 === 0 ? 1 : 2;
    const gender = next() < 0.45 ? 1 : 2;
    const pretest = clampRound(72 + 8 * randomNormal(next), 40, 100);
    const boost = classCode === 1 ? 4.5 : 0;
    const posttest = clampRound(0.5 * pretest + 34 + boost + 3 * randomNormal(next), 40, 100);
    const subject = clampRound(1 + 2.999 * next(), 1, 3);
    const attitude = randomNormal(next);
    const items: number[] = [];
    for (let k = 0; k < 5; k += 1) {
      let item = clampRound(3 + 0.9 * attitude + 0.6 * randomNormal(next), 1, 5);
      if (next() < 0.05) item = ITEM_MISSING_CODE;
      items.push(item);
    }
    const answered = items.filter((v) => v !== ITEM_MISSING_CODE);
    const mean = answered.length === 0 ? 3 : answered.reduce((a, b) => a + b, 0) / answered.length;
    const satisfaction = clampRound(mean, 1, 5);
    rows.push([t + 1, classCode, gender, pretest, posttest, subject, ...items, satisfaction]);
  }
  return new Dataset(sampleVariables(), rows);
}
