import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createVariable } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { Variable } from '../workspace/types';
import { ModalFrame } from './ModalFrame';
import { VariablePicker } from './VariablePicker';

beforeEach(() => useSettingsStore.getState().update({ locale: 'en-US' }));
afterEach(cleanup);

describe('ModalFrame keeps the keyboard', () => {
  function Page() {
    const [open, setOpen] = useState(false);
    return (
      <div>
        <button type="button" onClick={() => setOpen(true)}>
          opener
        </button>
        <button type="button">behind</button>
        {open && (
          <ModalFrame title="T" onClose={() => setOpen(false)} footer={<button type="button">ok</button>}>
            <input aria-label="first" />
            <button type="button" disabled>
              off
            </button>
            <input aria-label="second" />
          </ModalFrame>
        )}
      </div>
    );
  }

  const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement as Element, { key: 'Tab', shiftKey });
  const focusedName = () => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent;

  it('moves in on open, cycles Tab inside both ways, ignores Escape and returns focus on close', () => {
    render(<Page />);
    const opener = screen.getByText('opener');
    opener.focus();
    fireEvent.click(opener);
    expect(focusedName()).toBe('first');
    tab();
    expect(focusedName()).toBe('second');
    tab();
    expect(focusedName()).toBe('ok');
    tab();
    expect(focusedName()).toBe('Close');
    tab();
    expect(focusedName()).toBe('first');
    tab(true);
    expect(focusedName()).toBe('Close');
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    // Focus landing behind the layer comes back in.
    screen.getByText('behind').focus();
    expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe('VariablePicker from the keyboard', () => {
  const vars: Variable[] = ['a', 'b', 'c', 'd', 'e'].map((name) => createVariable({ name, type: name === 'e' ? 'string' : 'numeric' }));

  function Harness({ multi = true, onChange }: { multi?: boolean; onChange: (names: string[]) => void }) {
    const [selected, setSelected] = useState<string[]>([]);
    return (
      <VariablePicker
        variables={vars}
        selected={selected}
        multi={multi}
        accept={['numeric']}
        onChange={(names) => {
          onChange(names);
          setSelected(names);
        }}
      />
    );
  }

  const list = (name: 'Available variables' | 'Selected variables') => screen.getByRole('listbox', { name });
  const names = (name: 'Available variables' | 'Selected variables') => within(list(name)).queryAllByRole('option').map((o) => o.firstChild?.textContent);
  const marked = (name: 'Available variables' | 'Selected variables') =>
    within(list(name))
      .queryAllByRole('option', { selected: true })
      .map((o) => o.firstChild?.textContent);
  const cursor = (el: HTMLElement) => document.getElementById(el.getAttribute('aria-activedescendant') ?? '')?.firstChild?.textContent ?? null;
  const key = (el: HTMLElement, k: string, mods: { shiftKey?: boolean; ctrlKey?: boolean } = {}) => fireEvent.keyDown(el, { key: k, ...mods });

  it('arrows move, Enter moves across, the cursor stays in place for the next one', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const available = list('Available variables');
    fireEvent.focus(available);
    expect(cursor(available)).toBe('a');
    key(available, 'ArrowDown');
    expect([cursor(available), marked('Available variables')]).toEqual(['b', ['b']]);
    key(available, 'Enter');
    expect(onChange).toHaveBeenLastCalledWith(['b']);
    expect(cursor(available)).toBe('c');
    key(available, ' ');
    expect(names('Selected variables')).toEqual(['b', 'c']);
    expect(names('Available variables')).toEqual(['a', 'd']);
    key(available, 'End');
    expect(cursor(available)).toBe('d');
    key(available, 'Home');
    expect(cursor(available)).toBe('a');
  });

  it('Shift marks a range, Ctrl moves the cursor alone and Ctrl+Space toggles; a move keeps list order', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const available = list('Available variables');
    fireEvent.focus(available);
    key(available, 'ArrowDown', { shiftKey: true });
    key(available, 'ArrowDown', { shiftKey: true });
    expect(marked('Available variables')).toEqual(['a', 'b', 'c']);
    key(available, 'ArrowUp', { ctrlKey: true });
    key(available, ' ', { ctrlKey: true });
    expect(marked('Available variables')).toEqual(['a', 'c']);
    key(available, 'End', { ctrlKey: true });
    key(available, ' ', { ctrlKey: true });
    expect(marked('Available variables')).toEqual(['a', 'c', 'd']);
    key(available, 'Enter');
    expect(onChange).toHaveBeenLastCalledWith(['a', 'c', 'd']);
    // Out again from the selected list, by a Shift-click range and the move-out button.
    const selectedList = list('Selected variables');
    fireEvent.click(within(selectedList).getByText('a'));
    fireEvent.click(within(selectedList).getByText('c'), { shiftKey: true });
    fireEvent.click(screen.getByRole('button', { name: 'Move out' }));
    expect(names('Selected variables')).toEqual(['d']);
    // The button is disabled now; the keyboard goes on in the list it emptied.
    expect(document.activeElement).toBe(selectedList);
  });

  it('a single choice takes the first of several marked and replaces the earlier one', () => {
    const onChange = vi.fn();
    render(<Harness multi={false} onChange={onChange} />);
    const available = list('Available variables');
    fireEvent.click(within(available).getByText('b'));
    fireEvent.click(within(available).getByText('d'), { ctrlKey: true });
    fireEvent.click(screen.getByRole('button', { name: 'Move in' }));
    expect(onChange).toHaveBeenLastCalledWith(['b']);
    fireEvent.doubleClick(within(available).getByText('a'));
    expect(names('Selected variables')).toEqual(['a']);
  });
});
