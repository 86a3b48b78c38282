// The dialog's table box as a PNG picture, captured whole even when wider than the dialog.
import { domToBlob } from 'modern-screenshot';
import { translate } from '../workspace/i18n';
import { saveBlob } from './save';

export const PNG_SCALE = 3;

export async function exportElementPng(element: HTMLElement, fileName: string): Promise<void> {
  const width = Math.max(element.scrollWidth, element.offsetWidth);
  const height = Math.max(element.scrollHeight, element.offsetHeight);
  const overflow = element.style.overflow;
  element.style.overflow = 'visible';
  let blob: Blob | null;
  try {
    blob = await domToBlob(element, {
      scale: PNG_SCALE,
      backgroundColor: '#ffffff',
      width,
      height,
      type: 'image/png',
      fetch: { bypassingCache: true },
    });
  } finally {
    element.style.overflow = overflow;
  }
  if (!blob || blob.size === 0) throw new Error(translate('threeLine.pngEmpty'));
  await saveBlob(blob, fileName);
}
