// The frame of the analysis dialog: a darkened layer over the window with a centred panel.
// Neither Escape nor a click on the layer closes it; only the close button does.
import type { ReactNode } from 'react';
import { useTranslate } from '../workspace/i18n';

export interface ModalFrameProps {
  title: string;
  children?: ReactNode;
  footer?: ReactNode;
  onClose: () => void;
  /** Width and height limits of the panel, where a dialog needs other ones. */
  panelClassName?: string;
}

export function ModalFrame({ title, children, footer, onClose, panelClassName = 'max-h-[85vh] w-[760px]' }: ModalFrameProps) {
  const t = useTranslate();
  return (
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/30">
      <div role="dialog" aria-label={title} className={`flex ${panelClassName} max-w-full flex-col rounded-lg bg-white shadow-xl`}>
        <div className="flex items-center justify-between px-4 py-3">
          <h2 className="text-[14px] font-semibold">{title}</h2>
          <button type="button" aria-label={t('dialog.close')} onClick={onClose} className="rounded px-2 text-gray-500 hover:bg-gray-100">
            ✕
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto px-4 pb-4">{children}</div>
        {footer !== undefined && <div className="border-t border-gray-200 px-4 py-3">{footer}</div>}
      </div>
    </div>
  );
}
