// An AI answer rendered as markdown with the GitHub-flavoured extensions. Raw HTML shows as
// the text it is, images are never fetched, and links reach the system's browser through
// the host only when they are http or https.
import type { MouseEvent, ReactNode } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { hasHostBridge } from '../host/core';
import { openUrl } from '../host/opener';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Turns every raw-HTML node into plain text, so a tag in an answer shows as written. */
export function remarkHtmlAsText() {
  const walk = (node: MdNode) => {
    if (node.type === 'html') node.type = 'text';
    node.children?.forEach(walk);
  };
  return (tree: MdNode) => walk(tree);
}

/** The address of a link when it may leave the program: http and https only. */
export function externalHref(href: string | undefined): string | null {
  if (!href) return null;
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

function openExternal(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  // Handled here in every case, so the page never navigates away from the workspace.
  event.preventDefault();
  const url = externalHref(href);
  if (!url) return;
  if (hasHostBridge()) openUrl(url).catch(() => undefined);
  else window.open(url, '_blank', 'noopener,noreferrer');
}

const components = {
  a: ({ href, children }: { href?: string; children?: ReactNode }) => (
    <a href={href} onClick={(e) => openExternal(e, href)}>
      {children}
    </a>
  ),
  // A remote image would be a request nobody asked for; its description stands in for it.
  img: ({ alt }: { alt?: string }) => <span className="ai-markdown-image">{alt ? `[${alt}]` : ''}</span>,
};

export function MarkdownMessage({ text }: { text: string }) {
  return (
    <div className="ai-markdown">
      <ReactMarkdown remarkPlugins={[remarkGfm, remarkHtmlAsText]} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
