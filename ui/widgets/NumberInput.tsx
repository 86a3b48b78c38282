// A labelled number box shared by the analysis dialog and the scenario wizard.
import { useId, useState, type FormEvent } from 'react';
import { readNumberBox } from './numberBox';

export interface NumberInputProps {
  label: string;
  /** The stored value; NaN stands for text that is not a number, anything else not finite shows `fallback`. */
  value: unknown;
  fallback: number;
  min?: number;
  max?: number;
  step?: number;
  /** Width class of the box. */
  widthClass?: string;
  /** What the box needs, shown under it; empty while its value may run. */
  problem?: string;
  /** Gets the typed number; an emptied box gives 0, text that is not a number NaN. */
  onChange: (value: number) => void;
}

export function NumberInput({ label, value, fallback, min, max, step, widthClass = 'w-24', problem = '', onChange }: NumberInputProps) {
  // What is typed but not yet a number ("-", "0.") reads as empty; keep it on screen so
  // the box does not snap to 0 under the cursor. Leaving the box shows the stored number.
  const [draft, setDraft] = useState<string | null>(null);
  const problemId = useId();
  const unreadable = typeof value === 'number' && Number.isNaN(value);
  const stored = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  const typing = draft !== null && (draft === '' ? stored === 0 : Number(draft) === stored);
  // Text that is not a number lives only in the box: an empty value leaves it there.
  const shown = unreadable ? '' : typing ? draft : stored;
  // Every keystroke counts: the change event skips those that leave the box's value empty.
  const read = (e: FormEvent<HTMLInputElement>) => {
    setDraft(e.currentTarget.value);
    onChange(readNumberBox(e.currentTarget));
  };
  return (
    <div className="flex flex-col gap-0.5">
      <label className="flex items-center gap-2 text-[13px]">
        {label}
        <input
          type="number"
          className={`${widthClass} rounded border px-1 py-0.5 ${problem ? 'border-red-500' : 'border-gray-300'}`}
          value={shown}
          min={min}
          max={max}
          step={step}
          aria-invalid={problem !== '' || undefined}
          aria-describedby={problem ? problemId : undefined}
          // The bounds only limit stepping: a typed number outside them is kept and refused with a sentence.
          onChange={read}
          onInput={read}
          onBlur={() => setDraft(null)}
        />
      </label>
      {problem && (
        <span id={problemId} className="text-[12px] text-red-600">
          {problem}
        </span>
      )}
    </div>
  );
}
