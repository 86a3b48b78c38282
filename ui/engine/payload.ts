import type { Dataset } from '../workspace/model';
import type { Cell, EnginePayload } from '../workspace/types';

/** The engine's copy of a data set: five fields per variable and one column of cells per name. */
export function toEnginePayload(dataset: Dataset): EnginePayload {
  const data: Record<string, Cell[]> = {};
  const variables = dataset.variables.map((variable, index) => {
    data[variable.name] = dataset.rows.map((row) => row[index] ?? null);
    return {
      name: variable.name,
      type: variable.type,
      label: variable.label,
      valueLabels: { ...variable.valueLabels },
      missingValues: variable.missingValues.slice(),
    };
  });
  return { variables, data };
}
