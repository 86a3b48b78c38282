import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { externalHref, MarkdownMessage } from './MarkdownMessage';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const draw = (text: string) => render(<MarkdownMessage text={text} />).container.querySelector('.ai-markdown')!;

describe('MarkdownMessage', () => {
  it('shows an HTML tag in an answer as text and never builds the element', () => {
    const box = draw('看 <img src=x onerror="alert(1)"> 与 <b>粗</b>\n\n<script>alert(2)</script>');
    expect(box.querySelector('img, b, script')).toBeNull();
    expect(box.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(box.textContent).toContain('<b>粗</b>');
    expect(box.textContent).toContain('<script>alert(2)</script>');
  });

  it('renders the GitHub extensions: tables, strikethrough, task lists and literal links', () => {
    const box = draw('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~旧~~\n\n- [x] 完成\n\nhttps://example.org');
    expect(box.querySelectorAll('table td')).toHaveLength(2);
    expect(box.querySelector('del')?.textContent).toBe('旧');
    expect(box.querySelector('input[type=checkbox]')).not.toBeNull();
    expect(box.querySelector('a')?.getAttribute('href')).toBe('https://example.org');
  });

  it('loads no remote image; its description stands in', () => {
    const box = draw('![图示](https://tracker.example/p.png)');
    expect(box.querySelector('img')).toBeNull();
    expect(box.textContent).toBe('[图示]');
  });

  it.each([
    ['https://example.org/a', 'https://example.org/a'],
    ['http://example.org', 'http://example.org/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['mailto:a@b.c', null],
    ['/relative', null],
  ])('a link to %j leaves the program as %j', (href, expected) => {
    expect(externalHref(href)).toBe(expected);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const box = draw(`[x](${href})`);
    const link = box.querySelector('a');
    if (link) {
      const click = new MouseEvent('click', { bubbles: true, cancelable: true });
      fireEvent(link, click);
      expect(click.defaultPrevented).toBe(true);
    }
    expect(open.mock.calls.map((c) => c[0])).toEqual(expected ? [expected] : []);
  });
});
