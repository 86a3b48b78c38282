// The frame of every modal dialog: a darkened layer over the window with a centred panel.
// Neither Escape nor a click on the layer closes it; only the close button does. The
// keyboard stays inside the panel while it is open and goes back where it was after.
import { useEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useTranslate } from '../workspace/i18n';

export interface ModalFrameProps {
  title: string;
  children?: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
  /** Panel width in CSS pixels; 760 unless given. */
  width?: number;
  /** Width and height limits of the panel, where a dialog needs other ones than a width. */
  panelClassName?: string;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The elements of `root` that Tab reaches, in document order. */
export function tabbableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest('[inert]') && el.tabIndex >= 0);
}

// Open frames, innermost last: only the innermost one holds the keyboard.
const openFrames: HTMLElement[] = [];

/**
 * While the element is shown it holds the keyboard: focus starts on `first` (else on the
 * element), focus that lands outside comes back in, and on closing it goes back where it
 * was. Of several, only the innermost holds it.
 */
export function useKeyboardHold(ref: RefObject<HTMLElement | null>, first?: () => HTMLElement | undefined): void {
  useEffect(() => {
    const panel = ref.current;
    if (!panel) return;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openFrames.push(panel);
    (first?.() ?? panel).focus();

    // Focus that lands outside (a click on the layer, a view behind) comes back in.
    const onFocusIn = (event: FocusEvent) => {
      if (openFrames[openFrames.length - 1] !== panel) return;
      const target = event.target as Node | null;
      if (target && !panel.contains(target)) (tabbableIn(panel)[0] ?? panel).focus();
    };
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      const at = openFrames.indexOf(panel);
      if (at >= 0) openFrames.splice(at, 1);
      if (returnTo && returnTo.isConnected) returnTo.focus();
    };
    // Once per opening: the element and its first focus are those it opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function ModalFrame({ title, children, footer, onClose, width, panelClassName }: ModalFrameProps) {
  const t = useTranslate();
  const panelRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  useKeyboardHold(panelRef, () => (bodyRef.current ? tabbableIn(bodyRef.current)[0] : undefined));

  const limits =
    panelClassName !== undefined ? `${panelClassName} max-w-full` : width === undefined ? 'max-h-[85vh] w-[760px] max-w-full' : 'max-h-[85vh] max-w-[94vw]';

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || !panelRef.current) return;
    const items = tabbableIn(panelRef.current);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
    event.preventDefault();
    items[next].focus();
  };

  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/30">
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        style={width === undefined ? undefined : { width: `${width}px` }}
        className={`flex ${limits} flex-col rounded-lg bg-white shadow-xl outline-none`}
      >
        <div className="flex items-center justify-between px-4 py-3">
          <h2 className="text-[14px] font-semibold">{title}</h2>
          <button type="button" aria-label={t('dialog.close')} onClick={onClose} className="rounded px-2 text-gray-500 hover:bg-gray-100">
            ✕
          </button>
        </div>
        <div ref={bodyRef} className="min-h-0 flex-1 overflow-auto px-4 pb-4">
          {children}
        </div>
        {footer !== undefined && <div className="border-t border-gray-200 px-4 py-3">{footer}</div>}
      </div>
    </div>
  );
}
