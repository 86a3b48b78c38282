import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './Button';

afterEach(cleanup);

describe('Button', () => {
  it('submits its form only when it is the submit button', () => {
    const submit = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    render(
      <form onSubmit={submit}>
        <Button look="secondary" size="large">
          help
        </Button>
        <Button type="submit" look="ai" size="large">
          ask
        </Button>
      </form>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'help' }));
    expect(submit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'ask' }));
    expect(submit).toHaveBeenCalledTimes(1);
  });

  it('passes its attributes and handlers on, and a disabled one is not clicked', () => {
    const click = vi.fn();
    render(
      <Button look="inline" size="small" icon={<svg data-testid="icon" />} data-action="explain" title="why" disabled onClick={click}>
        why
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'why' });
    expect([button.dataset.action, button.title, button.firstElementChild?.getAttribute('data-testid')]).toEqual(['explain', 'why', 'icon']);
    fireEvent.click(button);
    expect(click).not.toHaveBeenCalled();
  });
});
