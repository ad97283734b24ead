import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MemoryRouter, useLocation } from 'react-router';
import { backend } from '../test-support/fakeBackend';
import { callsOf, failCommand, installMemoryBackend, proposalRow } from '../test-support/memoryBackend';
import Proposals from './Proposals';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderAt(path = '/proposals') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Proposals />
      <Where />
    </MemoryRouter>,
  );
}

const savedMemoryPayload = JSON.stringify({
  kind: 'message_answer_memory_proposal',
  target_name: 'Answer',
  target_id: 0,
  memory_item: {
    type: 'rule',
    scope: 'global',
    scope_id: null,
    key: 'deploy-day',
    value: 'Fridays only',
    tags: ['ops'],
  },
  requested_actions: ['review_answer_for_durable_memory'],
});

const row = (id: number) => screen.findByTestId(`proposal-row-${id}`);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function openFilters() {
  fireEvent.click(screen.getByRole('button', { name: 'Expand' }));
}

describe('the queue', () => {
  it('tells an empty capsule from filters that match nothing, and clears all six filters', async () => {
    installMemoryBackend();
    renderAt();
    expect(await screen.findByText('No proposals yet')).toBeTruthy();
    await openFilters();
    fireEvent.click(screen.getByRole('button', { name: 'pending' }));
    await waitFor(() => expect(callsOf('list_memory_proposals')).toHaveLength(2));
    expect(screen.getByText('No proposals yet')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Filters' }));
    fireEvent.change(screen.getByLabelText('Scope filter'), { target: { value: 'project' } });
    fireEvent.change(screen.getByLabelText('Created from'), { target: { value: '2026-02-23' } });
    fireEvent.change(screen.getByLabelText('Created to'), { target: { value: '2026-02-23' } });
    expect(await screen.findByText('No proposals match these filters')).toBeTruthy();
    expect(button('Filters active')).toBeTruthy();
    expect(screen.getByTitle('Remove scope filter').textContent).toBe('scope:project x');
    expect(screen.getByTitle('Remove date filter').textContent).toBe('date:2026-02-23 to 2026-02-23 x');
    expect(callsOf('list_memory_proposals').at(-1)!.req).toMatchObject({
      status: 'pending',
      target_scope: 'project',
      created_from: '2026-02-23T00:00:00Z',
      created_to: '2026-02-23T23:59:59Z',
    });

    fireEvent.click(button('Clear Filters'));
    await waitFor(() =>
      expect(callsOf('list_memory_proposals').at(-1)!.req).toEqual({
        status: null,
        proposal_type: null,
        target_scope: null,
        actor: null,
        created_from: null,
        created_to: null,
        limit: 200,
        offset: 0,
      }),
    );
    expect(screen.getByText('No proposals yet')).toBeTruthy();
  });

  it('"Filters" opens the folded queue so that its filter controls show', async () => {
    installMemoryBackend();
    renderAt();
    await screen.findByText('No proposals yet');
    expect(screen.queryByLabelText('Scope filter')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Filters' }));
    expect(screen.getByLabelText('Scope filter')).toBeTruthy();
  });

  it('selects the proposal named in the address and drops the parameter; a word selects nothing', async () => {
    installMemoryBackend({ proposals: [proposalRow(12), proposalRow(13)] });
    const { unmount } = renderAt('/proposals?proposalId=12&tab=x');
    expect(await screen.findByRole('heading', { name: 'Proposal #12' })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/proposals?tab=x'));
    unmount();
    renderAt('/proposals?proposalId=abc');
    await row(12);
    expect(screen.getByText('Select a proposal')).toBeTruthy();
    expect(screen.getByTestId('where').textContent).toBe('/proposals?proposalId=abc');
  });

  it('shows a failing list as the back end wrote it and keeps what was loaded', async () => {
    installMemoryBackend({ proposals: [proposalRow(1)] });
    renderAt();
    await row(1);
    failCommand('list_memory_proposals', 'No open capsule');
    await openFilters();
    fireEvent.click(screen.getByRole('button', { name: 'rejected' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No open capsule');
    expect(screen.getByTestId('proposal-row-1')).toBeTruthy();
  });
});

describe('one proposal', () => {
  it('keeps Apply off for a saved-memory proposal until it is accepted, then applies it to memory', async () => {
    const store = installMemoryBackend({
      proposals: [proposalRow(1, { proposal_type: 'saved_memory', payload_json: savedMemoryPayload }), proposalRow(2)],
    });
    renderAt();
    fireEvent.click(within(await row(2)).getByText('#2 summary'));
    expect(button('Apply').disabled).toBe(false);
    fireEvent.click(within(await row(1)).getByText('#1 saved memory'));
    await screen.findByRole('heading', { name: 'Proposal #1' });
    expect(button('Apply').disabled).toBe(true);
    expect(button('Apply').title).toBe('Accept saved memory proposals before applying them.');

    fireEvent.click(button('Accept'));
    expect(await screen.findByText('Proposal #1 accepted.')).toBeTruthy();
    expect(callsOf('review_memory_proposal')[0]).toEqual({
      proposalId: 1,
      req: { status: 'accepted', actor: 'user', notes: 'accepted via proposal inbox' },
    });
    await waitFor(() => expect(button('Apply').disabled).toBe(false));
    fireEvent.click(button('Apply'));
    const dialog = await screen.findByRole('dialog', { name: 'Confirm Apply Proposal' });
    expect(within(dialog).getByText(/Applying will create a durable saved memory item/)).toBeTruthy();
    expect(within(dialog).getByText('target: Answer (#0)')).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Apply Proposal' })));
    expect(await screen.findByText('Proposal #1 applied to saved memory.')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(store.items.map((i) => [i.key, i.tags])).toEqual([['deploy-day', 'ops']]);
    expect(screen.getByText('apply')).toBeTruthy();
    fireEvent.click(button('Open Memory'));
    expect(screen.getByTestId('where').textContent).toBe('/memory');

    // The notice of the apply does not outlive its revert.
    fireEvent.click(button('Revert Apply'));
    const revert = await screen.findByRole('dialog', { name: 'Confirm Revert Apply' });
    await act(async () => fireEvent.click(within(revert).getByRole('button', { name: 'Revert Apply' })));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByText('revert_apply')).toBeTruthy();
    expect(screen.queryByText('Proposal #1 applied to saved memory.')).toBeNull();
  });

  it('accepting an applied proposal leaves Revert Apply off; a refusal shows in the banner', async () => {
    installMemoryBackend({ proposals: [proposalRow(4, { status: 'applied' })] });
    renderAt('/proposals?proposalId=4');
    await screen.findByRole('heading', { name: 'Proposal #4' });
    expect(button('Revert Apply').disabled).toBe(false);
    expect(button('Accept').disabled).toBe(false);
    fireEvent.click(button('Accept'));
    await screen.findByText('Proposal #4 accepted.');
    expect(button('Revert Apply').disabled).toBe(true);
    expect(button('Accept').disabled).toBe(true);

    failCommand('review_memory_proposal', 'ERR_INVALID_STATUS: status must be accepted|rejected');
    fireEvent.click(button('Reject'));
    expect((await screen.findByRole('alert')).textContent).toBe('ERR_INVALID_STATUS: status must be accepted|rejected');
  });

  it('shows the source run lineage, or that the run is gone', async () => {
    installMemoryBackend({ proposals: [proposalRow(1, { source_run_id: 5 }), proposalRow(2, { source_run_id: 6 })] });
    const pack = `[[CONTEXT_PACK]]\n${JSON.stringify({ schema_version: 'context_pack.v1', source_count: 3, token_estimate: 410 }, null, 2)}\n[[/CONTEXT_PACK]]`;
    backend
      .on('get_run', ({ runId }) =>
        runId === 5
          ? {
              id: 5,
              status: 'succeeded',
              model: 'llama3',
              retrieval_json: '{"mode":"lexical","hit_count":9}',
              context_pack: pack,
            }
          : null,
      )
      .on('list_run_sources', ({ runId }) =>
        runId === 5
          ? Array.from({ length: 10 }, (_, i) => ({
              run_id: 5,
              message_id: 100 + i,
              score: 0.5,
              rank: i + 1,
              project_name: 'Ops',
              thread_title: 'Deploys',
            }))
          : [],
      );
    renderAt('/proposals?proposalId=1');
    expect(await screen.findByText('run #5 | succeeded | llama3')).toBeTruthy();
    expect(screen.getByText('retrieval hits: 9 | context sources: 3')).toBeTruthy();
    expect(screen.getByText('retrieval mode: lexical | context token est: 410 | sources attached: 10')).toBeTruthy();
    expect(screen.getByText('#1 msg 100 | 0.5000 | Ops / Deploys')).toBeTruthy();
    expect(screen.getByText('+2 more sources')).toBeTruthy();
    expect(screen.getByText('10 sources')).toBeTruthy();
    fireEvent.click(within(await row(2)).getByText(/#2/));
    expect(await screen.findByText('Source run #6 not found.')).toBeTruthy();
  });

  it('cuts a long audit document until it is expanded', async () => {
    const data = JSON.stringify(Object.fromEntries(Array.from({ length: 11 }, (_, i) => [`k${i}`, i])));
    installMemoryBackend({
      proposals: [proposalRow(1)],
      actions: [
        {
          id: 1,
          proposal_id: 1,
          action: 'create',
          actor: 'user',
          notes: 'made',
          data_json: data,
          created_at: '2026-02-01T10:00:00Z',
        },
      ],
    });
    renderAt('/proposals?proposalId=1');
    const toggle = await screen.findByRole('button', { name: 'Expand JSON' });
    const pre = toggle.previousElementSibling as HTMLElement;
    expect(pre.textContent!.split('\n')).toHaveLength(11);
    expect(pre.textContent!.endsWith('\n...')).toBe(true);
    fireEvent.click(toggle);
    expect(pre.textContent!.split('\n')).toHaveLength(13);
    expect(screen.getByRole('button', { name: 'Collapse JSON' })).toBeTruthy();
  });

  it('creates a proposal from the page and selects it', async () => {
    installMemoryBackend();
    renderAt();
    await screen.findByText('No proposals yet');
    fireEvent.click(button('Create'));
    const dialog = await screen.findByRole('dialog', { name: 'Create Proposal' });
    fireEvent.change(within(dialog).getByLabelText('Target Id'), { target: { value: '42' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Create' })));
    expect(await screen.findByText('Proposal #1 created successfully.')).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Proposal #1' })).toBeTruthy();
    const payload = JSON.parse(
      String((callsOf('create_memory_proposal')[0].req as { payload_json: string }).payload_json),
    );
    expect(payload).toMatchObject({ kind: 'manual_proposal', target_scope: 'thread', target_id: 42 });
  });
});

describe('bulk actions', () => {
  const mixed = () => [
    proposalRow(1, { proposal_type: 'saved_memory', status: 'accepted', payload_json: savedMemoryPayload }),
    proposalRow(2, { proposal_type: 'saved_memory', status: 'pending', payload_json: savedMemoryPayload }),
    proposalRow(3, { status: 'rejected' }),
    proposalRow(4, { status: 'applied' }),
  ];

  async function tickAll() {
    await row(1);
    await openFilters();
    fireEvent.click(screen.getByLabelText('select all'));
  }

  it('apply over a mixed selection applies the eligible one and lists the skipped', async () => {
    installMemoryBackend({ proposals: mixed() });
    renderAt();
    await tickAll();
    fireEvent.click(button('Bulk Apply'));
    const dialog = await screen.findByRole('dialog', { name: 'Confirm Bulk Apply' });
    expect(within(dialog).getByText('Selected proposals: 4')).toBeTruthy();
    expect(within(dialog).getByText('Actionable: 1 | skipped: 3')).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' })));
    expect(await screen.findByText('Applied 1 proposal(s).')).toBeTruthy();
    expect(screen.getByText('#2: saved memory proposals must be accepted first')).toBeTruthy();
    expect(callsOf('apply_memory_proposal')).toEqual([
      { proposalId: 1, req: { actor: 'user', notes: 'applied via bulk action' } },
    ]);
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it('with nothing eligible only reports, and keeps the ticks', async () => {
    installMemoryBackend({ proposals: [proposalRow(4, { status: 'applied' })] });
    renderAt();
    await row(4);
    await openFilters();
    fireEvent.click(screen.getByLabelText('select all'));
    fireEvent.click(button('Bulk Apply'));
    await act(async () =>
      fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Confirm' })),
    );
    expect(await screen.findByText('No proposals were applied.')).toBeTruthy();
    expect(screen.getByText('1 selected')).toBeTruthy();
  });

  it('a failure stops the run, shows its text, reloads the statuses and keeps the ticks', async () => {
    const store = installMemoryBackend({ proposals: [proposalRow(1), proposalRow(2), proposalRow(3)] });
    const review = backend.handlers.get('review_memory_proposal')!;
    backend.on('review_memory_proposal', (args) => {
      if (args.proposalId === 2) throw 'database is locked';
      return review(args);
    });
    renderAt();
    await tickAll();
    fireEvent.click(button('Bulk Accept'));
    await act(async () =>
      fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Confirm' })),
    );
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    // Newest first: 3 was accepted before 2 failed; 1 was never tried.
    expect(store.proposals.map((p) => p.status)).toEqual(['pending', 'pending', 'accepted']);
    expect(within(await row(3)).getByText('accepted')).toBeTruthy();
    expect(screen.getByText('3 selected')).toBeTruthy();
  });
});
