// The program's push button: a view names the part a button plays and its size, and every
// button of that part looks the same wherever it stands.
import type { ButtonHTMLAttributes, ReactNode } from 'react';

const LOOKS = {
  primary: 'rounded bg-blue-600 text-white hover:bg-blue-700 disabled:opacity-50',
  secondary: 'rounded border border-slate-300 bg-white text-slate-700 hover:bg-slate-50',
  ai: 'rounded bg-purple-600 text-white hover:bg-purple-700 disabled:opacity-60',
  notice: 'rounded bg-amber-500 text-white hover:bg-amber-600',
  noticeOutline: 'rounded border border-amber-400 bg-white hover:bg-amber-100',
  // Drawn in the colour of the note it sits in.
  inline: 'rounded border border-current disabled:opacity-50',
  link: 'text-blue-600 hover:underline',
  aiLink: 'text-purple-600 hover:underline',
} as const;

// A link takes no size: it reads as part of the text around it.
const SIZES = {
  small: 'px-2 py-0.5 text-[11px]',
  medium: 'px-3 py-1 text-[13px]',
  large: 'px-3 py-1.5 text-[13px]',
  wide: 'px-4 py-1.5 text-[13px]',
} as const;

export type ButtonLook = keyof typeof LOOKS;
export type ButtonSize = keyof typeof SIZES;

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  look: ButtonLook;
  size?: ButtonSize;
  /** Shown before the label. */
  icon?: ReactNode;
}

export function Button({ look, size, icon, className, type = 'button', children, ...rest }: ButtonProps) {
  const classes = [icon ? 'flex items-center gap-1' : '', LOOKS[look], size ? SIZES[size] : '', className ?? ''];
  return (
    <button type={type} className={classes.filter((c) => c !== '').join(' ')} {...rest}>
      {icon}
      {children}
    </button>
  );
}
