// The common frame of the Data menu's dialogs: the modal frame with its width, the red
// error box under the fields and the footer buttons, the primary one last.
import type { ReactNode } from 'react';
import { ModalFrame } from './ModalFrame';
import { useAppStore } from '../workspace/appStore';
import type { Variable } from '../workspace/types';

export interface DialogButton {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export interface DataDialogFrameProps {
  title: string;
  width: number;
  error: string;
  secondary: DialogButton;
  primary: DialogButton;
  children: ReactNode;
}

export function DataDialogFrame({ title, width, error, secondary, primary, children }: DataDialogFrameProps) {
  const closeDataDialog = useAppStore((s) => s.closeDataDialog);
  const footer = (
    <div className="flex justify-end gap-2">
      <button type="button" onClick={secondary.onClick} disabled={secondary.disabled} className="rounded border border-gray-300 px-3 py-1 text-[13px] disabled:opacity-50">
        {secondary.label}
      </button>
      <button type="button" onClick={primary.onClick} disabled={primary.disabled} className="rounded bg-blue-600 px-3 py-1 text-[13px] text-white disabled:opacity-50">
        {primary.label}
      </button>
    </div>
  );
  return (
    <ModalFrame title={title} width={width} footer={footer} onClose={closeDataDialog}>
      <div className="flex flex-col gap-3 text-[13px]">
        {children}
        {error !== '' && (
          <div role="alert" className="whitespace-pre-wrap rounded border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700">
            {error}
          </div>
        )}
      </div>
    </ModalFrame>
  );
}

/** A drop-down entry of a variable: its name, and its label in parentheses when it has one. */
export function variableOptionText(variable: Variable): string {
  return variable.label === '' ? variable.name : `${variable.name} (${variable.label})`;
}

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1">
      <span className="text-[12px] font-medium text-slate-700">{label}</span>
      {children}
    </label>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="text-[12px] text-slate-500">{children}</p>;
}

export const inputClass = 'rounded border border-gray-300 px-2 py-1 text-[13px] focus:border-blue-400 focus:outline-none';
