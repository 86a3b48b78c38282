// The labelled variable list and drop-down shared by the analysis dialog and the scenario wizard.
import type { Variable, VariableType } from '../workspace/types';
import { VariablePicker } from './VariablePicker';

export const Required = () => <span className="ml-0.5 text-red-600">*</span>;

export interface VariableFieldProps {
  label: string;
  required?: boolean;
  variables: readonly Variable[];
  selected: readonly string[];
  accept?: readonly VariableType[];
  multi: boolean;
  /** Gets the list for a multiple choice, else the one name ('' for none). */
  onChange: (value: string[] | string) => void;
}

export function VariableField({ label, required, variables, selected, accept, multi, onChange }: VariableFieldProps) {
  return (
    <div>
      <div className="mb-1 text-[12px] font-medium">
        {label}
        {required && <Required />}
      </div>
      <VariablePicker
        variables={variables}
        selected={selected}
        accept={accept}
        multi={multi}
        onChange={(names) => onChange(multi ? names : (names[0] ?? ''))}
      />
    </div>
  );
}

export interface SelectFieldProps {
  label: string;
  value: string;
  options: readonly { value: string; labelKey: string }[];
  t: (key: string) => string;
  onChange: (value: string) => void;
}

export function SelectField({ label, value, options, t, onChange }: SelectFieldProps) {
  return (
    <label className="flex items-center gap-2 text-[13px]">
      {label}
      <select className="rounded border border-gray-300 px-1 py-0.5" value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {t(o.labelKey)}
          </option>
        ))}
      </select>
    </label>
  );
}
