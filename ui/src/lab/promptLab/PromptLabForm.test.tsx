import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildContextPack } from '../../lib/contextPack';
import { saveControlSettings, defaultControlSettings } from '../../settings/controlSettings';
import { backend } from '../../test-support/fakeBackend';
import { renderRoute } from '../../test-support/renderRoute';
import { injectionResult } from '../../test-support/runDocumentFixtures';
import { hit } from '../../test-support/searchFixtures';
import { PromptLabForm, type PromptLabFormProps } from './PromptLabForm';
import { WARNINGS } from './promptAssembly';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const image = {
  id: 4,
  source_provider: 'chatgpt',
  source_export: 'e',
  source_path: 'p',
  file_name: 'cat.png',
  mime_type: 'image/png',
  sha256: '',
  size_bytes: 10,
  stored_path: '/m/cat.png',
  linked_thread_id: null,
  linked_message_id: null,
  created_at: '',
};

function setup(props: Partial<PromptLabFormProps> = {}, preview = false) {
  saveControlSettings({
    ...defaultControlSettings(),
    contextPack: { ...defaultControlSettings().contextPack, showPreviewBeforeModelCall: preview },
  });
  backend.on('build_saved_memory_injection', () => injectionResult()).on('list_source_assets', () => [image]);
  const onSend = vi.fn(async () => {});
  const all: PromptLabFormProps = {
    threadId: 3,
    projectId: 2,
    busy: false,
    contextPackAttached: false,
    contextPack: buildContextPack([]),
    onAttachContext: vi.fn(),
    onSend,
    ...props,
  };
  renderRoute('/lab', [['/lab', <PromptLabForm {...all} />]]);
  return { onSend, props: all };
}

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByPlaceholderText(label), { target: { value } });
const status = () =>
  `${screen.getByTestId('prompt-lab-status').textContent} ${screen.queryByTestId('prompt-lab-warnings')?.textContent ?? ''}`;
const tab = (name: string | RegExp) =>
  fireEvent.click(within(screen.getByRole('tablist', { name: 'Prompt Lab sections' })).getByRole('tab', { name }));

describe('PromptLabForm', () => {
  it('sends the assembled prompt and its inputs, a goal alone giving "[GOAL]" and the goal', async () => {
    const { onSend } = setup();
    expect(screen.getByRole('button', { name: 'Send Prompt' })).toHaveProperty('disabled', true);
    type('What do you want to achieve?', ' Summarise ');
    expect(status()).toContain('Ready to log run');
    expect(status()).toContain('16 chars · 2 vars · 0 media');
    fireEvent.click(screen.getByRole('button', { name: 'Send Prompt' }));
    await waitFor(() => expect(onSend).toHaveBeenCalled());
    expect(onSend).toHaveBeenCalledWith('[GOAL]\nSummarise', 'user', {
      systemInstructions: '',
      promptTemplate: '',
      userGoal: ' Summarise ',
      variables: [
        { id: '1', name: 'tone', value: 'professional', description: 'Response tone' },
        { id: '2', name: 'format', value: 'markdown', description: 'Output format' },
      ],
      contextPackAttached: false,
      primaryRoute: { mode: 'local', provider: 'local-ollama', model: 'local-agent:mistral', label: 'Primary' },
      attachedAssets: [],
      comparison: {
        enabled: false,
        routes: [
          { mode: 'offline', provider: null, model: 'baseline', label: 'A' },
          { mode: 'offline', provider: null, model: 'candidate', label: 'B' },
        ],
      },
    });
  });

  it('a preset replaces the fields and the variables; the preview shows the filled template', () => {
    setup();
    fireEvent.click(screen.getByRole('button', { name: 'Memory Review' }));
    expect(screen.queryByDisplayValue('professional')).toBeNull();
    expect(screen.getByDisplayValue('thread')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Preview' }));
    expect(screen.getByTestId('prompt-preview').textContent).toContain('- Scope recommendation: thread');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByTestId('prompt-preview').textContent).toBe('Fill in the fields to see your prompt preview...');
  });

  it('warns in order and says "no context pack" when instructions come before the pack', async () => {
    setup({ threadId: null, contextPackAttached: true, contextPack: buildContextPack([hit()]) });
    type('Define AI role and behavior...', 'Be brief');
    fireEvent.change(screen.getByRole('textbox', { name: 'Model' }), { target: { value: ' ' } });
    tab('Compare');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable model comparison' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Model of route 2' }), { target: { value: '' } });
    expect(status()).toContain('Review before sending');
    expect(status()).toContain('no context pack');
    expect(status()).toContain([WARNINGS.noThread, WARNINGS.noModel, WARNINGS.routes].join(''));
  });

  it('attaches a medium once, counts it on its tab and warns for a provider without vision', async () => {
    setup();
    tab('Media');
    const pick = await screen.findByRole('button', { name: /cat\.png/ });
    fireEvent.click(pick);
    fireEvent.click(pick);
    expect(screen.getByRole('tab', { name: 'Media (1)' })).toBeTruthy();
    expect(status()).toContain('1 media');
    expect(status()).toContain(WARNINGS.images);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Clear Media' }));
    expect(screen.getByRole('tab', { name: 'Media' })).toBeTruthy();
  });

  it('blocks a remote target while remote calls are off', () => {
    const stored = [{ id: 'openai', enabled: true }];
    localStorage.setItem('quillmere:model-providers:v1', JSON.stringify(stored));
    setup();
    fireEvent.change(screen.getByRole('combobox', { name: 'Run target' }), { target: { value: 'openai' } });
    type('What do you want to achieve?', 'x');
    expect(screen.getByText('Remote provider calls are disabled in Settings → Privacy.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Send Prompt' })).toHaveProperty('disabled', true);
    expect((screen.getByRole('textbox', { name: 'Model' }) as HTMLInputElement).value).toBe('gpt-4.1');
  });

  it('a route whose provider is gone after a reload says so and is logged as it was written', async () => {
    const { onSend } = setup();
    type('What do you want to achieve?', 'x');
    tab('Compare');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable model comparison' }));
    fireEvent.click(screen.getByRole('button', { name: 'Use Enabled Providers' }));
    localStorage.setItem('quillmere:model-providers:v1', JSON.stringify([{ id: 'local-ollama', enabled: false }]));
    fireEvent.click(screen.getByRole('button', { name: 'Reload Settings providers' }));
    const provider = screen.getByRole('combobox', { name: 'Provider of route 1' }) as HTMLSelectElement;
    expect(provider.selectedOptions[0].textContent).toBe('local-ollama (unavailable)');
    expect((screen.getByRole('combobox', { name: 'Run target' }) as HTMLSelectElement).value).toBe('offline');
    fireEvent.click(screen.getByRole('button', { name: 'Send Prompt' }));
    await waitFor(() => expect(onSend).toHaveBeenCalled());
    const inputs = (onSend.mock.calls[0] as unknown[])[2] as { comparison: { routes: unknown[] } };
    expect(inputs.comparison.routes).toEqual([
      { mode: 'local', provider: 'local-ollama', model: 'local-agent:mistral', label: 'Primary' },
      { mode: 'offline', provider: null, model: 'baseline', label: 'B' },
    ]);
  });

  it('opens the preview first when the setting asks for it, and sends from there', async () => {
    const { onSend } = setup({}, true);
    type('What do you want to achieve?', 'x');
    tab('Compare');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable model comparison' }));
    fireEvent.click(screen.getByRole('button', { name: 'Send Prompt' }));
    const dialog = await screen.findByRole('dialog', { name: 'Prompt Lab Context Preview' });
    expect(within(dialog).getByText('Local Ollama / local-agent:mistral')).toBeTruthy();
    expect(within(dialog).getByText('comparison: 2 routes')).toBeTruthy();
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send Prompt' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onSend).toHaveBeenCalledTimes(1);
  });

  it('asks for the saved memory preview once per pause, with the prompt as query', async () => {
    vi.useFakeTimers();
    setup();
    await act(async () => vi.advanceTimersByTime(300));
    backend.calls = [];
    type('What do you want to achieve?', 'a');
    type('What do you want to achieve?', 'ab');
    await act(async () => vi.advanceTimersByTime(219));
    expect(backend.names()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(backend.calls.map((c) => c.args.req)).toEqual([
      {
        project_id: 2,
        thread_id: 3,
        query: '[GOAL]\nab',
        max_items: 24,
        max_chars: 32000,
        include_cross_thread_memories: true,
      },
    ]);
  });
});
