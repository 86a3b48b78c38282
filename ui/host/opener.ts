// Opener client: hands a URL (http, https, mailto, tel) to the system's default handler.
import { invoke } from './core';

export async function openUrl(url: string | URL): Promise<void> {
  await invoke('plugin:opener|open_url', { url: String(url) });
}
