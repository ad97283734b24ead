import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { formatLocalDateTime } from '../lib/time';
import { hit } from '../test-support/searchFixtures';
import { SearchResultCard } from './SearchResultCard';
import { messageRow } from './searchResults';

describe('SearchResultCard', () => {
  // A right-to-left override in a thread title once reversed the date and score after it.
  it('isolates the user text of its lines from what the app writes after it', () => {
    const title = 'Plan \u202Eevil';
    const row = messageRow(hit({ thread_title: title, project_name: 'Proj \u202Bx', score: 2.5 }));
    render(
      <SearchResultCard
        row={row}
        onOpen={vi.fn()}
        onOpenInLab={vi.fn()}
        onAddEvidence={vi.fn()}
        onAnnotate={vi.fn()}
      />,
    );
    const subtitle = screen.getByText(title);
    expect(subtitle.tagName).toBe('BDI');
    const meta = subtitle.parentElement!;
    expect(meta.textContent).toBe(`${title} | ${formatLocalDateTime(row.created_at!)} | score 2.50`);
    // The date and score stand outside the isolated title.
    expect(subtitle.textContent).toBe(title);
    expect(screen.getByText('Proj \u202Bx').tagName).toBe('BDI');
  });
});
