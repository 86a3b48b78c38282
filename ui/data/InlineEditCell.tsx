// An input that shows the stored value until the user types. Leaving it commits a draft
// that differs from the stored text; Enter commits as leaving does, Escape drops the draft.
import { useRef, useState } from 'react';

export interface InlineEditCellProps {
  value: string | number;
  onCommit: (text: string) => void;
  kind?: 'text' | 'number';
  title?: string;
  label?: string;
}

export function InlineEditCell({ value, onCommit, kind = 'text', title, label }: InlineEditCellProps) {
  const stored = String(value);
  const [draft, setDraftState] = useState<string | null>(null);
  // The blur handler may run before a re-render, so it reads the draft from here.
  const draftRef = useRef<string | null>(null);
  const setDraft = (next: string | null) => {
    draftRef.current = next;
    setDraftState(next);
  };
  return (
    <input
      type={kind}
      value={draft ?? stored}
      title={title}
      aria-label={label}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => {
        const typed = draftRef.current;
        setDraft(null);
        if (typed !== null && typed !== stored) onCommit(typed);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          // Committed through the blur; the focus then comes back, so the keyboard goes on
          // from this cell instead of from the start of the page.
          const input = e.currentTarget;
          input.blur();
          input.focus();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          setDraft(null);
        }
      }}
      className={`w-full rounded border border-transparent bg-transparent px-1 py-0.5 hover:border-slate-200 focus:border-blue-400 focus:bg-white focus:outline-none ${kind === 'number' ? 'text-right' : ''}`}
    />
  );
}
