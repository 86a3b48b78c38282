// A small data set for the scenario tests: 40 cases with a scale score, two- and
// three-group factors, a text variable, 0/1 and 1/2 outcomes and an empty column.
import { createVariable, Dataset } from '../workspace/model';
import type { Cell } from '../workspace/types';

export function scenarioDataset(cases = 40): Dataset {
  const variables = [
    createVariable({ name: 'score', measure: 'scale' }),
    createVariable({ name: 'group', measure: 'nominal' }),
    createVariable({ name: 'three', measure: 'nominal' }),
    createVariable({ name: 'city', type: 'string', measure: 'nominal' }),
    createVariable({ name: 'bought', measure: 'nominal' }),
    createVariable({ name: 'sick', measure: 'nominal' }),
    createVariable({ name: 'blank', measure: 'scale' }),
    createVariable({ name: 'when', type: 'date' }),
    createVariable({ name: 'x1', measure: 'scale' }),
    createVariable({ name: 'x2', measure: 'scale' }),
  ];
  const rows: Cell[][] = [];
  for (let i = 0; i < cases; i++) {
    rows.push([i * 1.5, (i % 2) + 1, (i % 3) + 1, i % 2 ? 'A' : 'B', i % 2, (i % 2) + 1, null, '2024-01-01', i, 40 - i]);
  }
  return new Dataset(variables, rows);
}
