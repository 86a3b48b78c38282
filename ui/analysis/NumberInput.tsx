// A labelled number box shared by the analysis dialog and the scenario wizard.
import { useState } from 'react';

export interface NumberInputProps {
  label: string;
  /** The stored value; anything but a finite number shows `fallback`. */
  value: unknown;
  fallback: number;
  min?: number;
  max?: number;
  step?: number;
  /** Width class of the box. */
  widthClass?: string;
  /** Gets the typed number; an emptied box gives 0. */
  onChange: (value: number) => void;
}

export function NumberInput({ label, value, fallback, min, max, step, widthClass = 'w-24', onChange }: NumberInputProps) {
  // What is typed but not yet a number ("-", "0.") reads as empty; keep it on screen so
  // the box does not snap to 0 under the cursor. Leaving the box shows the stored number.
  const [draft, setDraft] = useState<string | null>(null);
  const stored = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  const typing = draft !== null && (draft === '' ? stored === 0 : Number(draft) === stored);
  return (
    <label className="flex items-center gap-2 text-[13px]">
      {label}
      <input
        type="number"
        className={`${widthClass} rounded border border-gray-300 px-1 py-0.5`}
        value={typing ? draft : stored}
        min={min}
        max={max}
        step={step}
        // The bounds only limit stepping: a typed number outside them is kept as typed.
        onChange={(e) => {
          setDraft(e.target.value);
          onChange(e.target.value === '' ? 0 : Number(e.target.value));
        }}
        onBlur={() => setDraft(null)}
      />
    </label>
  );
}
