// The two-list chooser of variables: available on the left, selected on the right.
import { useState } from 'react';
import type { Variable, VariableType } from '../workspace/types';
import { useTranslate } from '../workspace/i18n';

export interface VariablePickerProps {
  variables: readonly Variable[];
  selected: readonly string[];
  onChange: (names: string[]) => void;
  accept?: readonly VariableType[];
  multi?: boolean;
}

function VariableItem({ variable, highlighted, onClick, onDoubleClick }: {
  variable: Variable;
  highlighted: boolean;
  onClick: () => void;
  onDoubleClick: () => void;
}) {
  return (
    <li
      role="option"
      aria-selected={highlighted}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      className={`cursor-pointer select-none px-2 py-0.5 text-[13px] ${highlighted ? 'bg-blue-600 text-white' : 'hover:bg-gray-100'}`}
    >
      {variable.name}
      {variable.label !== '' && <span className={`ml-1 text-[11px] ${highlighted ? 'text-white/80' : 'text-gray-400'}`}>{variable.label}</span>}
    </li>
  );
}

export function VariablePicker({ variables, selected, onChange, accept, multi = true }: VariablePickerProps) {
  const t = useTranslate();
  const [availableMark, setAvailableMark] = useState<string | null>(null);
  const [selectedMark, setSelectedMark] = useState<string | null>(null);

  const byName = new Map<string, Variable>();
  for (const v of variables) if (!byName.has(v.name)) byName.set(v.name, v);
  const chosen = new Set(selected);
  const available = variables.filter((v) => !chosen.has(v.name) && (!accept || accept.includes(v.type)));
  const shown = selected.map((name) => byName.get(name)).filter((v): v is Variable => v !== undefined);
  // A name without a variable (left from an earlier data set) is hidden; the first move the
  // user makes reports only what the lists show, so such a name can always be cleared.
  const present = selected.filter((name) => byName.has(name));

  const moveIn = (name: string) => {
    setAvailableMark(null);
    onChange(multi ? [...present, name] : [name]);
  };
  const moveOut = (name: string) => {
    setSelectedMark(null);
    onChange(present.filter((n) => n !== name));
  };
  const markedIn = availableMark !== null && available.some((v) => v.name === availableMark) ? availableMark : null;
  const markedOut = selectedMark !== null && shown.some((v) => v.name === selectedMark) ? selectedMark : null;

  const listClass = 'h-36 overflow-auto rounded border border-gray-300 bg-white';
  return (
    <div className="flex items-stretch gap-2">
      <div className="min-w-0 flex-1">
        <div className="mb-1 text-[11px] text-gray-500">{t('dialog.available')}</div>
        <ul role="listbox" aria-label={t('dialog.available')} className={listClass}>
          {available.map((v) => (
            <VariableItem key={v.id} variable={v} highlighted={v.name === markedIn} onClick={() => setAvailableMark(v.name)} onDoubleClick={() => moveIn(v.name)} />
          ))}
        </ul>
      </div>
      <div className="flex flex-col items-center justify-center gap-2 pt-4">
        <button type="button" aria-label={t('dialog.moveIn')} disabled={markedIn === null} onClick={() => markedIn !== null && moveIn(markedIn)} className="rounded border border-gray-300 px-2 py-1 text-[13px] disabled:opacity-40">
          →
        </button>
        <button type="button" aria-label={t('dialog.moveOut')} disabled={markedOut === null} onClick={() => markedOut !== null && moveOut(markedOut)} className="rounded border border-gray-300 px-2 py-1 text-[13px] disabled:opacity-40">
          ←
        </button>
      </div>
      <div className="min-w-0 flex-1">
        <div className="mb-1 text-[11px] text-gray-500">{t('dialog.selected')}</div>
        <ul role="listbox" aria-label={t('dialog.selected')} className={listClass}>
          {shown.map((v) => (
            <VariableItem key={v.id} variable={v} highlighted={v.name === markedOut} onClick={() => setSelectedMark(v.name)} onDoubleClick={() => moveOut(v.name)} />
          ))}
        </ul>
      </div>
    </div>
  );
}
