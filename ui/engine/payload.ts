import type { Dataset } from '../workspace/model';
import type { Cell, EnginePayload } from '../workspace/types';
import { engineVariable } from './frame';

/** The engine's copy of a data set as JSON: five fields per variable and one column of cells per name. */
export function toEnginePayload(dataset: Dataset): EnginePayload {
  const data: Record<string, Cell[]> = {};
  const variables = dataset.variables.map((variable, index) => {
    data[variable.name] = dataset.rows.map((row) => row[index] ?? null);
    return engineVariable(variable);
  });
  return { variables, data };
}
