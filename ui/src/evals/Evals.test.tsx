import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MemoryRouter, useLocation } from 'react-router';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { callsOf, failCommand } from '../test-support/memoryBackend';
import { installTrainingBackend, runRow } from '../test-support/trainingBackend';
import Evals from './Evals';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderAt(path = '/evals') {
  // The case editor starts collapsed; tests work in it.
  localStorage.setItem(STORAGE_KEYS.evalsCaseEditorCollapsed, 'false');
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Evals />
      <Where />
    </MemoryRouter>,
  );
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const suite = {
  suite_version_id: 'suite-1',
  label: 'Core Quality',
  version: 1,
  content_hash: '0123456789abcdef0123',
  created_at: '',
  cases_json: JSON.stringify([
    { id: 'frozen', title: 'Frozen case', question: 'q?', expected: '', tags: 'rag', created_at: '' },
  ]),
};
const loaded = () => waitFor(() => expect(callsOf('save_training_state').length).toBeGreaterThan(0));
const savedValues = (key: string) =>
  callsOf('save_training_state')
    .map((c) => c.req as { state_key: string; value_json: string })
    .filter((r) => r.state_key === key)
    .map((r) => JSON.parse(r.value_json));

describe('loading', () => {
  it('moves legacy lists into the capsule migrated, then clears web storage', async () => {
    localStorage.setItem(
      STORAGE_KEYS.legacyEvalCases,
      JSON.stringify([
        { id: 'memory-grounding', title: 'x', question: 'q', expected: '', tags: 'grounding', created_at: '' },
      ]),
    );
    localStorage.setItem(
      STORAGE_KEYS.legacyEvalResults,
      JSON.stringify([
        {
          id: 'r',
          case_id: 'memory-grounding',
          run_id: 1,
          created_at: '',
          scores: { truth: 5 },
          pass: false,
          notes: '',
        },
      ]),
    );
    const store = installTrainingBackend();
    renderAt();
    await waitFor(() => expect(localStorage.getItem(STORAGE_KEYS.legacyEvalCases)).toBeNull());
    expect(store.stored('eval_cases')).toEqual([
      expect.objectContaining({ id: 'memory-continuity', tags: 'continuity', category: 'memory' }),
    ]);
    expect(store.stored('eval_results')).toEqual([
      expect.objectContaining({
        case_id: 'memory-continuity',
        scores: { truth: 5, love: 3, wisdom: 3, usefulness: 3 },
      }),
    ]);
    expect(localStorage.getItem(STORAGE_KEYS.legacyEvalResults)).toBeNull();
    expect(await screen.findByText('1 results')).toBeTruthy();
  });

  it('keeps the starting cases and the legacy keys and saves nothing when the capsule state fails to load', async () => {
    localStorage.setItem(STORAGE_KEYS.legacyEvalResults, '[]');
    installTrainingBackend();
    failCommand('get_training_state', 'No open capsule');
    renderAt();
    expect(await screen.findByText('Could not load capsule eval state: No open capsule')).toBeTruthy();
    expect(screen.getByTestId('eval-case-truth-love-wisdom-baseline')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('new eval title'), { target: { value: 'Fresh case' } });
    fireEvent.change(screen.getByLabelText('question or rubric'), { target: { value: 'Q' } });
    fireEvent.click(button('Add'));
    expect((await screen.findAllByText('Fresh case')).length).toBeGreaterThan(0);
    expect(callsOf('save_training_state')).toEqual([]);
    expect(localStorage.getItem(STORAGE_KEYS.legacyEvalResults)).toBe('[]');
  });
});

describe('scoring a run', () => {
  it('saves a result only with an active suite, then shows it with the success banner', async () => {
    const store = installTrainingBackend({
      state: { active_eval_suite: 'suite-1' },
      runs: [runRow(7), runRow(8, { output_text: '  ' })],
    });
    renderAt();
    await loaded();
    fireEvent.click(await screen.findByRole('button', { name: /Run #7 model-7/ }));
    expect(screen.queryByRole('button', { name: /Run #8/ })).toBeNull();
    expect(within(screen.getByTestId('selected-run')).getByText('Answer of run 7')).toBeTruthy();
    expect(screen.getByText('versioned suite active')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('truth'), { target: { value: '5' } });
    for (const d of ['love', 'wisdom', 'usefulness'])
      fireEvent.change(screen.getByLabelText(d), { target: { value: '4' } });
    expect(screen.getByTestId('verdict').textContent).toBe('Average 4.25 · pass');
    fireEvent.change(screen.getByLabelText('rationale, failure mode, improvement idea'), {
      target: { value: '  good  ' },
    });
    fireEvent.click(button('Save Result'));
    expect(await screen.findByText('Passing eval saved. It is now available to the Dataset Builder.')).toBeTruthy();
    await waitFor(() =>
      expect(store.stored('eval_results')).toEqual([
        expect.objectContaining({
          case_id: 'truth-love-wisdom-baseline',
          run_id: 7,
          pass: true,
          notes: 'good',
          suite_version_id: 'suite-1',
          scores: { truth: 5, love: 4, wisdom: 4, usefulness: 4 },
        }),
      ]),
    );
    expect((screen.getByLabelText('rationale, failure mode, improvement idea') as HTMLTextAreaElement).value).toBe('');
    expect(screen.getByText(/run #7 · versioned suite/)).toBeTruthy();
    fireEvent.click(button('Open Dataset'));
    expect(screen.getByTestId('where').textContent).toBe('/dataset');
  });

  it('editing a case deactivates the suite and disables saving', async () => {
    installTrainingBackend({ state: { active_eval_suite: 'suite-1' }, runs: [runRow(7)] });
    renderAt();
    await loaded();
    fireEvent.click(await screen.findByRole('button', { name: /Run #7/ }));
    await waitFor(() => expect(button('Save Result').disabled).toBe(false));
    const row = screen.getByTestId('eval-case-memory-continuity');
    fireEvent.click(within(row).getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByLabelText('edit eval title'), { target: { value: ' Memory use ' } });
    fireEvent.click(button('Save'));
    expect(await screen.findByText('suite not frozen')).toBeTruthy();
    expect(savedValues('active_eval_suite').at(-1)).toBeNull();
    expect(button('Save Result').disabled).toBe(true);
    expect(
      screen.getByText('Freeze or activate an eval suite in Quality Gates before saving scored evidence.'),
    ).toBeTruthy();
    expect(within(screen.getByTestId('eval-case-memory-continuity')).getByText('Memory use')).toBeTruthy();
  });

  it('refuses the edit with its text when the suite cannot be deactivated', async () => {
    installTrainingBackend({ state: { active_eval_suite: 'suite-1' } });
    renderAt();
    await loaded();
    failCommand('save_training_state', 'disk full');
    fireEvent.click(
      within(await screen.findByTestId('eval-case-memory-continuity')).getByRole('button', { name: 'Remove' }),
    );
    expect(await screen.findByText('Could not invalidate edited eval suite: disk full')).toBeTruthy();
    expect(screen.getByTestId('eval-case-memory-continuity')).toBeTruthy();
  });

  it('turns a failed result into a correction candidate once, and names a run that is not loaded', async () => {
    const failed = {
      id: 'r1',
      case_id: 'memory-continuity',
      run_id: 7,
      created_at: '',
      scores: { truth: 2, love: 2, wisdom: 2, usefulness: 2 },
      pass: false,
      notes: '',
    };
    const orphan = { ...failed, id: 'r2', run_id: 99 };
    const store = installTrainingBackend({
      state: { eval_results: [failed, orphan] },
      runs: [runRow(7, { request_json: '{"user_content":"What now?"}' })],
    });
    renderAt();
    fireEvent.click(
      within(await screen.findByTestId('eval-result-r2')).getByRole('button', { name: 'Create correction candidate' }),
    );
    expect(await screen.findByText('Run #99 is not loaded.')).toBeTruthy();
    await screen.findByRole('button', { name: /Run #7/ });
    fireEvent.click(
      within(screen.getByTestId('eval-result-r1')).getByRole('button', { name: 'Create correction candidate' }),
    );
    expect(await screen.findByText('Correction example created and available to the Dataset Builder.')).toBeTruthy();
    expect(within(screen.getByTestId('eval-result-r1')).getByText('Correction queued')).toBeTruthy();
    expect(store.corrections).toEqual([
      expect.objectContaining({
        eval_result_id: 'r1',
        case_id: 'memory-continuity',
        run_id: 7,
        prompt: 'What now?',
        failed_response: 'Answer of run 7',
        notes: 'Created from a failed eval result.',
      }),
    ]);
    expect(screen.getAllByText(/legacy unversioned/).length).toBe(2);
  });
});

describe('quality gates dialog', () => {
  it('opens from the query, freezes the cases as the active suite and closes back to the page', async () => {
    const store = installTrainingBackend();
    renderAt('/evals?panel=quality-gates');
    const dialog = within(await screen.findByRole('dialog', { name: 'Quality Gates' }));
    expect(dialog.getByText('Freeze or activate an eval suite first.')).toBeTruthy();
    await loaded();
    expect(dialog.getByText('Freeze the current 3 cases before collecting comparable scores.')).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Freeze' }));
    expect(await dialog.findByText('Core Quality v1')).toBeTruthy();
    expect(store.suites[0].cases_json).toContain('truth-love-wisdom-baseline');
    await waitFor(() => expect(store.stored('active_eval_suite')).toBe(store.suites[0].suite_version_id));
    expect(dialog.getByText('Baseline comparison')).toBeTruthy();
    expect((dialog.getByRole('button', { name: 'Save decision' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(dialog.getByRole('button', { name: 'Close modal' }));
    expect(screen.getByTestId('where').textContent).toBe('/evals');
    expect(screen.getByText('versioned suite active')).toBeTruthy();
  });

  it('choosing a stored suite replaces the cases, and a saved decision is listed', async () => {
    const results = [1, 2].map((run) => ({
      id: `r${run}`,
      case_id: 'frozen',
      run_id: run,
      created_at: '',
      scores: { truth: 5, love: 5, wisdom: 5, usefulness: 5 },
      pass: true,
      notes: '',
      suite_version_id: 'suite-1',
    }));
    const store = installTrainingBackend({
      suites: [suite],
      state: { eval_results: results },
      runs: [runRow(1), runRow(2)],
    });
    renderAt('/evals?panel=quality-gates');
    const dialog = within(await screen.findByRole('dialog', { name: 'Quality Gates' }));
    await loaded();
    fireEvent.click(await dialog.findByRole('button', { name: /Core Quality v1/ }));
    expect(await dialog.findByText('Baseline · 1 scores · 1/1 cases')).toBeTruthy();
    expect(dialog.getByText('Quality gate passed')).toBeTruthy();
    expect(dialog.getByText('Pass: Baseline and candidate are different models')).toBeTruthy();
    await waitFor(() =>
      expect(store.stored('eval_cases')).toEqual([expect.objectContaining({ id: 'frozen', category: 'retrieval' })]),
    );
    fireEvent.change(dialog.getByLabelText('decision'), { target: { value: 'deploy' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Save decision' }));
    expect(await dialog.findByText(/^Saved gate-/)).toBeTruthy();
    expect(store.reports[0]).toMatchObject({
      suite_version_id: 'suite-1',
      experiment_id: null,
      baseline_model: 'ollama / model-1',
      candidate_model: 'ollama / model-2',
      passed: true,
      decision: 'deploy',
    });
    expect(JSON.parse(store.reports[0].report_json).schema_version).toBe('quillmere.quality_gate_report.v1');
    expect(await dialog.findByText('ollama / model-2 · deploy · passed')).toBeTruthy();
  });
});
