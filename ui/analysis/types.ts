// Records of the analysis catalogue, shared by the dialog, the runner and the scenarios.
import type { VariableType } from '../workspace/types';

/** Field key -> value, as the dialog or a scenario built it (never holds `_locale`). */
export type AnalysisParams = Record<string, unknown>;

/** Key and placeholder values -> text in the current locale. */
export type TranslateFn = (key: string, params?: Record<string, string | number>) => string;

export interface SelectOption {
  value: string;
  labelKey: string;
}

interface FieldBase {
  key: string;
  labelKey: string;
  /** Whether the field matters for these parameters; a field that does not is neither shown nor checked. */
  appliesWhen?: (params: AnalysisParams) => boolean;
}

export interface VariableField extends FieldBase {
  kind: 'variable';
  multi: boolean;
  required: boolean;
  /** Types offered by the picker; absent offers every variable, dates included. */
  accept?: VariableType[];
}

export interface CheckboxField extends FieldBase {
  kind: 'checkbox';
  default: boolean;
}

export interface SelectField extends FieldBase {
  kind: 'select';
  default: string;
  options: SelectOption[];
}

export interface NumberField extends FieldBase {
  kind: 'number';
  default: number;
  min?: number;
  max?: number;
  step?: number;
  /** Only whole numbers are accepted. */
  integer?: boolean;
}

export type AnalysisField = VariableField | CheckboxField | SelectField | NumberField;

export interface AnalysisDefinition {
  id: string;
  nameKey: string;
  titleKey: string;
  /** Dictionary key of the analysis's item in the analyses menu. */
  menuLabelKey: string;
  categoryKey: string;
  /** Engine method id. */
  method: string;
  fields: AnalysisField[];
  /** Parameter object -> dictionary keys of the refusals, empty when valid. */
  validate?: (params: AnalysisParams) => string[];
  /** False only for analyses that run without a data set. */
  requiresData?: boolean;
}
