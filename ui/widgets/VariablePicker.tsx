// The two-list chooser of variables: available on the left, selected on the right.
// Each list takes the keyboard: arrows move, Shift/Ctrl mark several, Enter or Space
// moves the marked variables across.
import { useId, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import type { Variable, VariableType } from '../workspace/types';
import { useTranslate } from '../workspace/i18n';

export interface VariablePickerProps {
  variables: readonly Variable[];
  selected: readonly string[];
  onChange: (names: string[]) => void;
  accept?: readonly VariableType[];
  multi?: boolean;
}

/** One list's marks and its keyboard cursor; the anchor is where a Shift range starts. */
export interface ListMarks {
  marked: string[];
  cursor: string | null;
  anchor: string | null;
}

const NO_MARKS: ListMarks = { marked: [], cursor: null, anchor: null };

function range(names: readonly string[], from: string | null, to: string): string[] {
  const a = from === null ? -1 : names.indexOf(from);
  const b = names.indexOf(to);
  if (a < 0) return [to];
  return names.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/** The marks after a click with the given modifier keys. */
export function clickMarks(names: readonly string[], marks: ListMarks, name: string, shift: boolean, ctrl: boolean): ListMarks {
  if (shift) {
    // Without an anchor the range starts where the cursor was.
    const anchor = marks.anchor ?? marks.cursor ?? name;
    return { marked: range(names, anchor, name), cursor: name, anchor };
  }
  if (ctrl) {
    const marked = marks.marked.includes(name) ? marks.marked.filter((n) => n !== name) : [...marks.marked, name];
    return { marked, cursor: name, anchor: name };
  }
  return { marked: [name], cursor: name, anchor: name };
}

/** The marks after an arrow, Home or End; null for any other key. */
export function keyMarks(names: readonly string[], marks: ListMarks, key: string, shift: boolean, ctrl: boolean): ListMarks | null {
  if (names.length === 0) return null;
  const at = marks.cursor === null ? -1 : names.indexOf(marks.cursor);
  let next: number;
  if (key === 'ArrowDown') next = at < 0 ? 0 : Math.min(at + 1, names.length - 1);
  else if (key === 'ArrowUp') next = at < 0 ? 0 : Math.max(at - 1, 0);
  else if (key === 'Home') next = 0;
  else if (key === 'End') next = names.length - 1;
  else return null;
  const name = names[next];
  // Ctrl moves the cursor alone; Ctrl+Space then marks or unmarks.
  if (ctrl) return { ...marks, cursor: name };
  return clickMarks(names, marks, name, shift, false);
}

/** The names a move takes, in list order: the marked ones, else the one under the cursor. */
function moving(names: readonly string[], marks: ListMarks): string[] {
  const marked = names.filter((n) => marks.marked.includes(n));
  if (marked.length > 0) return marked;
  return marks.cursor !== null && names.includes(marks.cursor) ? [marks.cursor] : [];
}

/** Where the cursor goes after its items left: the item now at the first one's place. */
function cursorAfterMove(names: readonly string[], gone: readonly string[]): string | null {
  const first = names.findIndex((n) => gone.includes(n));
  const rest = names.filter((n) => !gone.includes(n));
  if (rest.length === 0) return null;
  return rest[Math.min(Math.max(first, 0), rest.length - 1)];
}

function VariableList({ listRef, label, items, marks, setMarks, onMove }: {
  listRef: RefObject<HTMLUListElement | null>;
  label: string;
  items: readonly Variable[];
  marks: ListMarks;
  setMarks: (marks: ListMarks) => void;
  onMove: (names: string[]) => void;
}) {
  const baseId = useId();
  const names = items.map((v) => v.name);
  const optionId = (name: string) => `${baseId}-${names.indexOf(name)}`;
  const cursor = marks.cursor !== null && names.includes(marks.cursor) ? marks.cursor : null;

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.key === 'Enter' || (event.key === ' ' && !ctrl)) {
      event.preventDefault();
      const names_ = moving(names, marks);
      if (names_.length > 0) onMove(names_);
      return;
    }
    if (event.key === ' ' && ctrl) {
      event.preventDefault();
      if (cursor !== null) setMarks(clickMarks(names, marks, cursor, false, true));
      return;
    }
    const next = keyMarks(names, { ...marks, cursor }, event.key, event.shiftKey, ctrl);
    if (next) {
      event.preventDefault();
      setMarks(next);
      document.getElementById(optionId(next.cursor as string))?.scrollIntoView?.({ block: 'nearest' });
    }
  };

  const onClick = (event: MouseEvent, name: string) => setMarks(clickMarks(names, marks, name, event.shiftKey, event.ctrlKey || event.metaKey));

  return (
    <ul
      ref={listRef}
      role="listbox"
      aria-label={label}
      aria-multiselectable="true"
      tabIndex={0}
      aria-activedescendant={cursor !== null ? optionId(cursor) : undefined}
      onKeyDown={onKeyDown}
      // Focus coming in by Tab puts the cursor on the first item so arrows start there.
      onFocus={() => {
        if (cursor === null && names.length > 0) setMarks({ ...marks, cursor: names[0] });
      }}
      className="h-36 overflow-auto rounded border border-gray-300 bg-white outline-none focus:ring-2 focus:ring-blue-400"
    >
      {items.map((v) => {
        const highlighted = marks.marked.includes(v.name);
        const atCursor = v.name === cursor;
        return (
          <li
            key={v.id}
            id={optionId(v.name)}
            role="option"
            aria-selected={highlighted}
            data-cursor={atCursor || undefined}
            onMouseDown={(e) => e.shiftKey && e.preventDefault()}
            onClick={(e) => onClick(e, v.name)}
            onDoubleClick={() => onMove([v.name])}
            className={`cursor-pointer select-none px-2 py-0.5 text-[13px] ${highlighted ? 'bg-blue-600 text-white' : 'hover:bg-gray-100'} ${atCursor ? 'outline outline-1 -outline-offset-1 outline-blue-400' : ''}`}
          >
            {v.name}
            {v.label !== '' && <span className={`ml-1 text-[11px] ${highlighted ? 'text-white/80' : 'text-gray-400'}`}>{v.label}</span>}
          </li>
        );
      })}
    </ul>
  );
}

export function VariablePicker({ variables, selected, onChange, accept, multi = true }: VariablePickerProps) {
  const t = useTranslate();
  const [availableMarks, setAvailableMarks] = useState<ListMarks>(NO_MARKS);
  const [selectedMarks, setSelectedMarks] = useState<ListMarks>(NO_MARKS);

  const byName = new Map<string, Variable>();
  for (const v of variables) if (!byName.has(v.name)) byName.set(v.name, v);
  const chosen = new Set(selected);
  const available = variables.filter((v) => !chosen.has(v.name) && (!accept || accept.includes(v.type)));
  const shown = selected.map((name) => byName.get(name)).filter((v): v is Variable => v !== undefined);
  // A name without a variable (left from an earlier data set) is hidden; the first move the
  // user makes reports only what the lists show, so such a name can always be cleared.
  const present = selected.filter((name) => byName.has(name));
  const availableNames = available.map((v) => v.name);
  const shownNames = shown.map((v) => v.name);

  const moveIn = (names: string[]) => {
    // A single choice takes the first of several.
    const taken = multi ? names : names.slice(0, 1);
    setAvailableMarks({ marked: [], cursor: cursorAfterMove(availableNames, multi ? taken : []), anchor: null });
    onChange(multi ? [...present, ...taken] : taken);
  };
  const moveOut = (names: string[]) => {
    setSelectedMarks({ marked: [], cursor: cursorAfterMove(shownNames, names), anchor: null });
    onChange(present.filter((n) => !names.includes(n)));
  };
  const availableRef = useRef<HTMLUListElement>(null);
  const selectedRef = useRef<HTMLUListElement>(null);
  // A move button is disabled once its marks are gone; the keyboard goes on in the list.
  const byButton = (move: (names: string[]) => void, names: string[], list: RefObject<HTMLUListElement | null>) => {
    move(names);
    list.current?.focus();
  };
  const markedIn = availableNames.filter((n) => availableMarks.marked.includes(n));
  const markedOut = shownNames.filter((n) => selectedMarks.marked.includes(n));

  return (
    <div className="flex items-stretch gap-2">
      <div className="min-w-0 flex-1">
        <div className="mb-1 text-[11px] text-gray-500">{t('dialog.available')}</div>
        <VariableList listRef={availableRef} label={t('dialog.available')} items={available} marks={availableMarks} setMarks={setAvailableMarks} onMove={moveIn} />
      </div>
      <div className="flex flex-col items-center justify-center gap-2 pt-4">
        <button type="button" aria-label={t('dialog.moveIn')} disabled={markedIn.length === 0} onClick={() => byButton(moveIn, markedIn, availableRef)} className="rounded border border-gray-300 px-2 py-1 text-[13px] disabled:opacity-40">
          →
        </button>
        <button type="button" aria-label={t('dialog.moveOut')} disabled={markedOut.length === 0} onClick={() => byButton(moveOut, markedOut, selectedRef)} className="rounded border border-gray-300 px-2 py-1 text-[13px] disabled:opacity-40">
          ←
        </button>
      </div>
      <div className="min-w-0 flex-1">
        <div className="mb-1 text-[11px] text-gray-500">{t('dialog.selected')}</div>
        <VariableList listRef={selectedRef} label={t('dialog.selected')} items={shown} marks={selectedMarks} setMarks={setSelectedMarks} onMove={moveOut} />
      </div>
    </div>
  );
}
