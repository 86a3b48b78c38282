// Records of the guided scenarios: a definition says which inputs a scenario takes, which
// extra rules they must meet and which catalogue analyses it runs with which parameters.
import type { Dataset } from '../workspace/model';
import type { ScenarioValues } from '../workspace/types';
import type { AnalysisParams } from '../analysis/types';

export type { ScenarioValues };

interface FieldBase {
  key: string;
  labelKey: string;
  required?: boolean;
  /** A hidden field is neither checked nor shown. */
  visibleWhen?: (values: ScenarioValues) => boolean;
}

export interface ScenarioVariableField extends FieldBase {
  kind: 'variable';
  multi: boolean;
  accept: ('numeric' | 'string')[];
  /** Keys of other variable fields that may not share a variable with this one. */
  mustDifferFrom?: string[];
  minCategories?: number;
  maxCategories?: number;
  minSelected?: number;
  /** The distinct values must be exactly 0 and 1. */
  binary01?: boolean;
}

export interface ScenarioCheckboxField extends FieldBase {
  kind: 'checkbox';
  default: boolean;
}

/** A check box that must be ticked. */
export interface ScenarioConfirmField extends FieldBase {
  kind: 'confirm';
}

export interface ScenarioSelectField extends FieldBase {
  kind: 'select';
  options: { value: string; labelKey: string }[];
  default: string;
}

export interface ScenarioNumberField extends FieldBase {
  kind: 'number';
  default: number;
  step: number;
  min?: number;
  max?: number;
  integer?: boolean;
}

export type ScenarioInputField =
  | ScenarioVariableField
  | ScenarioCheckboxField
  | ScenarioConfirmField
  | ScenarioSelectField
  | ScenarioNumberField;

export interface ScenarioStep {
  stepId: string;
  analysisId: string;
  titleKey: string;
  /** 0-based position, used to order results. */
  order: number;
  mapToAnalysisParams: (values: ScenarioValues) => AnalysisParams;
}

export interface ScenarioDefinition {
  id: string;
  titleKey: string;
  questionKey: string;
  descriptionKey: string;
  keywords: string[];
  dataRequirement: 'required' | 'none';
  inputFields: ScenarioInputField[];
  /** Extra precheck message keys, each a blocker. */
  validate?: (values: ScenarioValues, dataset: Dataset | null) => string[];
  buildSteps: (values: ScenarioValues, dataset: Dataset | null) => ScenarioStep[];
}

export interface PrecheckIssue {
  messageKey: string;
  fieldKey?: string;
}

export interface PrecheckResult {
  issues: PrecheckIssue[];
  blockers: string[];
  warnings: string[];
}
