// Lists of editable rows with an add button (value labels, sort keys, recode rules): an
// added row takes the focus in its first field, and a removed row hands it to the add
// button, so the keyboard never falls out of the dialog with the element it was on.
import { useLayoutEffect, useRef, type RefObject } from 'react';

/** What the add and remove buttons of a list need. */
export interface RowButtonsFocus {
  addRef: RefObject<HTMLButtonElement | null>;
  /** Says, before a row is added or removed, where the focus goes after. */
  expect: (change: 'added' | 'removed') => void;
}

export function useRowListFocus(): { listRef: RefObject<HTMLDivElement | null>; buttons: RowButtonsFocus } {
  const listRef = useRef<HTMLDivElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  const pending = useRef<'added' | 'removed' | null>(null);

  useLayoutEffect(() => {
    const what = pending.current;
    pending.current = null;
    if (what === 'added') {
      const rows = listRef.current?.querySelectorAll<HTMLElement>('[data-row-item]');
      rows?.[rows.length - 1]?.querySelector<HTMLElement>('input, select')?.focus();
    } else if (what === 'removed') {
      addRef.current?.focus();
    }
  });

  const expect = (change: 'added' | 'removed') => {
    pending.current = change;
  };
  return { listRef, buttons: { addRef, expect } };
}

/** The "✕" at the end of a row. */
export function RemoveRowButton({ focus, label, onRemove }: { focus: RowButtonsFocus; label: string; onRemove: () => void }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={() => {
        focus.expect('removed');
        onRemove();
      }}
      className="rounded px-1.5 text-gray-500 hover:bg-gray-100"
    >
      ✕
    </button>
  );
}

/** The link-style button under the rows that appends an empty one. */
export function AddRowButton({ focus, text, onAdd }: { focus: RowButtonsFocus; text: string; onAdd: () => void }) {
  const { addRef } = focus;
  return (
    <button
      ref={addRef}
      type="button"
      onClick={() => {
        focus.expect('added');
        onAdd();
      }}
      className="mt-2 w-fit text-[13px] text-blue-600 hover:underline"
    >
      {text}
    </button>
  );
}
