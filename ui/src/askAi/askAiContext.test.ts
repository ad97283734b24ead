import { describe, expect, it } from 'vitest';
import { message } from '../test-support/libraryFixtures';
import { copyDefaultProviders } from '../providers/modelProviders';
import {
  retrievalScope,
  seedQuestion,
  startingProvider,
  statusChip,
  systemMessage,
  threadBlock,
  threadBudget,
  NO_OPTIONS,
} from './askAiContext';

describe('thread context', () => {
  it.each([
    [2400, 19_200],
    [200, 2_000],
    [100_000, 48_000],
  ])('budget for %i characters per fragment is %i', (perFragment, budget) => {
    expect(threadBudget(perFragment)).toBe(budget);
  });

  it('takes at most the last 24 messages, in thread order, role in capitals', () => {
    const messages = Array.from({ length: 30 }, (_, i) =>
      message({ id: i + 1, role: i % 2 ? 'assistant' : 'user', content: `m${i + 1}  ` }),
    );
    const lines = threadBlock(messages, 2400)!.split('\n');
    expect(lines[0]).toBe('[THREAD_CONTEXT]');
    expect(lines.at(-1)).toBe('[/THREAD_CONTEXT]');
    expect(lines.slice(1, -1)).toHaveLength(24);
    expect(lines[1]).toBe('USER: m7');
    expect(lines.at(-2)).toBe('ASSISTANT: m30');
  });

  it('stops at the first line over the budget and adds nothing when the newest alone is too long', () => {
    const long = message({ id: 3, content: 'x'.repeat(1990) });
    const walk = threadBlock([message({ id: 1, content: 'older' }), long, message({ id: 4, content: 'new' })], 200)!;
    expect(walk.split('\n').slice(1, -1)).toEqual(['USER: new']);
    expect(threadBlock([message({ content: 'y'.repeat(2001) })], 200)).toBeNull();
  });
});

describe('panel texts', () => {
  it('system message without context is the two fixed lines and an empty third line', () => {
    expect(systemMessage(false, '')).toBe(
      "You are a helpful local AI assistant inside a project workspace.\nAnswer the user's prompt directly. Do not assume saved memory, retrieval context, or project attachments are available unless the user includes them in the prompt.\n",
    );
    expect(systemMessage(true, 'CTX').split('\n')).toEqual([
      'You are a helpful local AI assistant inside a project workspace.',
      'Use the provided project context only when relevant. Do not claim access to sources that are not shown.',
      '',
      'CTX',
    ]);
  });

  it('status chip follows preview and options', () => {
    expect(statusChip(null, NO_OPTIONS)).toBe('clean chat');
    expect(statusChip(null, { ...NO_OPTIONS, memory: true })).toBe('preview pending');
    expect(statusChip({ text: 'a'.repeat(1234), memoryCount: 0, sourceCount: 2 }, NO_OPTIONS)).toBe(
      `${(1234).toLocaleString()} chars / 0 memories / 2 sources`,
    );
  });

  it('seeding keeps a single copy of the block and puts it before the question', () => {
    const block = '[MESSAGE_CONTEXT id=4 role=user]\nhi\n[/MESSAGE_CONTEXT]';
    expect(seedQuestion('  ', block)).toBe(`${block}\n\n`);
    const once = seedQuestion(' why? ', block);
    expect(once).toBe(`${block}\n\nwhy?`);
    expect(seedQuestion(once, block)).toBe(once);
  });

  it('retrieval searches the thread when thread context is on, else the project', () => {
    expect(retrievalScope({ ...NO_OPTIONS, thread: true, retrieval: true }, 9, 5)).toEqual({ thread_ids: [9] });
    expect(retrievalScope({ ...NO_OPTIONS, retrieval: true }, 9, 5)).toEqual({ project_ids: [5] });
    expect(retrievalScope({ ...NO_OPTIONS, retrieval: true }, 9, null)).toEqual({});
  });

  it('starting provider prefers an enabled local one, then any enabled one, then the default Ollama entry', () => {
    const providers = copyDefaultProviders().map((p) => ({ ...p, enabled: false }));
    expect(startingProvider(providers)?.id).toBe('local-ollama');
    const openai = providers.find((p) => p.id === 'openai')!;
    openai.enabled = true;
    expect(startingProvider(providers)?.id).toBe('openai');
    providers.find((p) => p.id === 'vllm')!.enabled = true;
    expect(startingProvider(providers)?.id).toBe('vllm');
    expect(startingProvider([])).toBeNull();
  });
});
