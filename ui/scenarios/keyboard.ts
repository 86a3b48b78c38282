// Keyboard reach of the scenario screens: focus moves into a modal panel when it opens and
// Tab stays inside it; Escape belongs to the screen only when no other dialog holds focus.
import { useEffect, type RefObject } from 'react';
import { tabbableIn } from '../widgets/ModalFrame';

/** Focuses the panel's first control on mount and keeps Tab and Shift+Tab inside it. */
export function useFocusInside(panel: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    if (!element.contains(document.activeElement)) (tabbableIn(element)[0] ?? element).focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      const items = tabbableIn(element);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    element.addEventListener('keydown', onKey);
    return () => element.removeEventListener('keydown', onKey);
  }, [panel]);
}

/**
 * Calls `onEscape` for Escape pressed anywhere in the document, unless another handler took
 * it or focus sits in a dialog other than `own`.
 */
export function useEscape(onEscape: () => void, enabled: boolean, own?: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      const target = event.target instanceof Element ? event.target : null;
      const dialog = target?.closest('[role=dialog]');
      if (dialog && dialog !== own?.current) return;
      event.preventDefault();
      onEscape();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onEscape, enabled, own]);
}
