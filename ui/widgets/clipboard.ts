// Copying a text for the user: the web view's clipboard, or a prompt box to copy by hand.

/** How long a "copied" mark stays after a successful copy. */
export const COPIED_FLAG_MS = 1500;

/** Writes to the web view's clipboard; when that fails, offers the text in a prompt box. */
export async function copyText(text: string, promptMessage: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    window.prompt(promptMessage, text);
    return false;
  }
}
