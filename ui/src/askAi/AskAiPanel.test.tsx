import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { message, project, thread } from '../test-support/libraryFixtures';
import { executeModelRun } from '../providers/modelCall';
import { copyDefaultProviders, saveModelProviders } from '../providers/modelProviders';
import { AskAiPanel, type AskAiPanelProps } from './AskAiPanel';
import { useAskAiState } from './useAskAiState';

vi.mock('../providers/modelCall', () => ({ executeModelRun: vi.fn() }));
const modelCall = vi.mocked(executeModelRun);

const overview = {
  project_id: 5,
  thread_count: 2,
  copied_thread_count: 0,
  message_count: 3,
  project_note_count: 1,
  thread_note_count: 0,
  active_memory_count: 4,
  pending_memory_proposal_count: 1,
};

type HostProps = Omit<AskAiPanelProps, 'state'>;

// The page's part: it holds the panel's state.
function Host(props: HostProps) {
  return <AskAiPanel {...props} state={useAskAiState()} />;
}

function renderPanel(over: Partial<HostProps> = {}) {
  const onAppend = vi.fn(async () => {});
  const props: HostProps = {
    project: project({ id: 5, name: 'Thesis' }),
    thread: thread({ id: 9, title: 'Chapter one' }),
    messages: [
      message({ id: 41, content: 'Draft the intro.' }),
      message({ id: 42, role: 'assistant', content: 'Here it is.' }),
    ],
    overview,
    busy: false,
    contextSeed: null,
    onAppend,
    ...over,
  };
  const view = render(<Host {...props} />);
  return { ...view, onAppend, props };
}

const ask = (text: string) => fireEvent.change(screen.getByLabelText('Ask AI'), { target: { value: text } });
const chip = () => screen.getByTestId('ask-ai-chip').textContent;
const sent = () => modelCall.mock.calls.at(-1)![0];

beforeEach(() => {
  modelCall.mockReset();
  backend
    .on('build_saved_memory_injection', () => ({ payload: '  - prefers tea  ', selected_count: 1 }))
    .on('retrieve', () => ({
      hits: [{ project_name: 'Thesis', thread_title: 'Chapter one', message_id: 41, content: 'Draft the intro.' }],
      used_mode: 'lexical',
      debug: null,
    }));
});

describe('Ask AI panel', () => {
  it('previews the four context blocks, then sends them and appends question and answer', async () => {
    modelCall.mockResolvedValue('An answer');
    const { onAppend } = renderPanel();
    expect(chip()).toBe('clean chat');
    expect((screen.getByLabelText('Ask AI model') as HTMLInputElement).value).toBe('local-agent:mistral');
    fireEvent.click(screen.getByRole('button', { name: 'Context' }));
    for (const label of ['Thread', 'Project', 'Saved Memory', 'Retrieval'])
      fireEvent.click(screen.getByLabelText(label));
    expect(chip()).toBe('preview pending');
    expect((screen.getByRole('button', { name: 'Preview' }) as HTMLButtonElement).disabled).toBe(true);
    ask('  What next?  ');
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    const preview = await screen.findByRole('region', { name: 'Context preview' });
    const text = preview.querySelector('pre')!.textContent!;
    expect(text).toBe(
      [
        '[PROJECT]\nProject: Thesis\nSelected thread: Chapter one\nWorkspace overview: threads=2, messages=3, active_memory=4, pending_memory=1, project_notes=1, thread_notes=0\n[/PROJECT]',
        '[THREAD_CONTEXT]\nUSER: Draft the intro.\nASSISTANT: Here it is.\n[/THREAD_CONTEXT]',
        '[SAVED_MEMORY]\n- prefers tea\n[/SAVED_MEMORY]',
        '[RETRIEVED_SOURCES]\n\nSource 1: Thesis / Chapter one / message 41\nDraft the intro.\n\n[/RETRIEVED_SOURCES]',
      ].join('\n\n'),
    );
    expect(chip()).toBe(`${text.length.toLocaleString()} chars / 1 memories / 1 sources`);
    expect(backend.calls.find((c) => c.name === 'retrieve')!.args).toEqual({
      request: { query: 'What next?', scope: { thread_ids: [9] }, mode: 'lexical', top_k: 12 },
    });
    expect(backend.calls.find((c) => c.name === 'build_saved_memory_injection')!.args).toEqual({
      req: {
        project_id: 5,
        thread_id: 9,
        query: 'What next?',
        max_items: 24,
        max_chars: 32000,
        include_cross_thread_memories: true,
      },
    });

    fireEvent.keyDown(screen.getByLabelText('Ask AI'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(onAppend).toHaveBeenCalledTimes(2));
    expect(onAppend.mock.calls).toEqual([
      ['user', 'What next?'],
      ['assistant', 'An answer'],
    ]);
    expect(sent().messages[0].content.endsWith(`\n\n${text}`)).toBe(true);
    expect(sent().messages[1]).toEqual({ role: 'user', content: 'What next?' });
    expect(sent().model).toBe('local-agent:mistral');
    expect(backend.names().filter((n) => n === 'retrieve')).toHaveLength(1);
    expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe('');
    expect(screen.queryByRole('region', { name: 'Context preview' })).toBeNull();
  });

  it('sends a clean chat with the fixed system lines and records an empty answer as such', async () => {
    modelCall.mockResolvedValue('');
    const { onAppend } = renderPanel();
    ask('Hi');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(onAppend).toHaveBeenCalledTimes(2));
    expect(sent().messages[0].content.split('\n')).toHaveLength(3);
    expect(sent().messages[0].content.endsWith('prompt.\n')).toBe(true);
    expect(onAppend.mock.calls[1]).toEqual(['assistant', '(No response returned.)']);
    expect(backend.calls).toEqual([]);
  });

  it('shows "No context matched" when saved memory finds nothing, and counts 0 memories', async () => {
    backend.on('build_saved_memory_injection', () => ({ payload: '   ', selected_count: 0 }));
    renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Context' }));
    fireEvent.click(screen.getByLabelText('Saved Memory'));
    ask('tea?');
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(await screen.findByText('No context matched the selected options.')).toBeTruthy();
    expect(chip()).toBe('0 chars / 0 memories / 0 sources');
    fireEvent.click(screen.getByLabelText('Retrieval'));
    expect(chip()).toBe('preview pending');
  });

  it.each([
    [
      'a remote provider while remote calls are blocked',
      'Remote providers are blocked by privacy settings.',
      'openai',
      'gpt-4.1',
    ],
    ['a blank model', 'Choose a model before sending.', 'local-ollama', '  '],
  ])('refuses to send with %s and changes nothing', async (_case, text, providerId, model) => {
    saveModelProviders(copyDefaultProviders().map((p) => ({ ...p, enabled: p.id === providerId })));
    const { onAppend } = renderPanel();
    expect(screen.getByRole('option', { selected: true }).textContent).toBe(
      providerId === 'openai' ? 'OpenAI' : 'Local Ollama',
    );
    fireEvent.change(screen.getByLabelText('Ask AI model'), { target: { value: model } });
    ask('Hello');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(onAppend).not.toHaveBeenCalled();
    expect(modelCall).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe('Hello');
  });

  it('keeps the appended question and shows the model failure', async () => {
    modelCall.mockRejectedValue(new Error('Local Ollama is disabled in Settings.'));
    const { onAppend } = renderPanel();
    ask('Hello');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText('Error: Local Ollama is disabled in Settings.')).toBeTruthy();
    expect(onAppend.mock.calls).toEqual([['user', 'Hello']]);
    expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe('Hello');
  });

  describe('a preview stays with its thread', () => {
    const threadTwo = {
      thread: thread({ id: 10, title: 'Chapter two' }),
      messages: [message({ id: 51, content: 'Second chapter notes.' })],
    };
    const openThreadContext = () => {
      fireEvent.click(screen.getByRole('button', { name: 'Context' }));
      fireEvent.click(screen.getByLabelText('Thread'));
      fireEvent.click(screen.getByLabelText('Project'));
      ask('Summarise');
    };

    it('drops the preview on another thread and sends context built there', async () => {
      modelCall.mockResolvedValue('Done');
      const { rerender, props, onAppend } = renderPanel(threadTwo);
      openThreadContext();
      fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
      const built = (await screen.findByRole('region', { name: 'Context preview' })).textContent!;
      expect(built).toContain('Second chapter notes.');
      rerender(
        <Host
          {...props}
          thread={thread({ id: 9, title: 'Chapter one' })}
          messages={[message({ id: 41, content: 'Draft the intro.' })]}
        />,
      );
      expect(screen.queryByRole('region', { name: 'Context preview' })).toBeNull();
      expect(chip()).toBe('preview pending');
      expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe('Summarise');
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      await waitFor(() => expect(onAppend).toHaveBeenCalledTimes(2));
      const system = sent().messages[0].content;
      expect(system).toContain('Selected thread: Chapter one');
      expect(system).toContain('USER: Draft the intro.');
      expect(system).not.toContain('Chapter two');
      expect(system).not.toContain('Second chapter notes.');
    });

    it('never shows a preview that finished after the thread changed', async () => {
      let finish: (value: unknown) => void = () => {};
      backend.on('build_saved_memory_injection', () => new Promise((resolve) => (finish = resolve)));
      const { rerender, props } = renderPanel(threadTwo);
      openThreadContext();
      fireEvent.click(screen.getByLabelText('Saved Memory'));
      fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
      rerender(<Host {...props} thread={thread({ id: 9, title: 'Chapter one' })} />);
      finish({ payload: 'tea', selected_count: 1 });
      await waitFor(() => expect(screen.getByRole('button', { name: 'Preview' })).toBeTruthy());
      expect(screen.queryByRole('region', { name: 'Context preview' })).toBeNull();
      expect(chip()).toBe('preview pending');
    });
  });

  it('puts a handed-over message block before the question once, however often it is handed over', () => {
    const block = '[MESSAGE_CONTEXT id=41 role=user]\nDraft the intro.\n[/MESSAGE_CONTEXT]';
    const consumed = vi.fn();
    const { rerender, props } = renderPanel({ onSeedConsumed: consumed });
    ask('Why?');
    rerender(<Host {...props} contextSeed={block} onSeedConsumed={consumed} />);
    rerender(<Host {...props} contextSeed={null} onSeedConsumed={consumed} />);
    rerender(<Host {...props} contextSeed={block} onSeedConsumed={consumed} />);
    expect((screen.getByLabelText('Ask AI') as HTMLTextAreaElement).value).toBe(`${block}\n\nWhy?`);
    expect(consumed).toHaveBeenCalledTimes(2);
  });
});
