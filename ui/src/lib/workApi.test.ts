// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import { WINDOW_EVENTS } from './events';
import * as work from './workApi';

// Each wrapper, how it is called, the arguments it must send and whether it announces a change.
const CASES: Array<[keyof typeof work.workCommands, () => Promise<unknown>, Record<string, unknown>, boolean]> = [
  ['listProjects', () => work.listProjects(), {}, false],
  ['createProject', () => work.createProject('P'), { name: 'P' }, true],
  ['deleteProject', () => work.deleteProject(3), { projectId: 3 }, true],
  ['renameProject', () => work.renameProject(3, 'Q'), { projectId: 3, newName: 'Q' }, true],
  ['listThreads', () => work.listThreads(3), { projectId: 3 }, false],
  ['createThread', () => work.createThread(3, 'T'), { projectId: 3, title: 'T' }, true],
  ['deleteThread', () => work.deleteThread(9), { threadId: 9 }, true],
  ['renameThread', () => work.renameThread(9, 'U'), { threadId: 9, newTitle: 'U' }, true],
  ['getThreadMessages', () => work.getThreadMessages(9), { threadId: 9 }, false],
  [
    'appendThreadMessage',
    () => work.appendThreadMessage(9, 'user', 'hi'),
    { threadId: 9, role: 'user', content: 'hi' },
    true,
  ],
  ['updateMessage', () => work.updateMessage(5, 'x'), { messageId: 5, newContent: 'x' }, true],
  ['deleteMessage', () => work.deleteMessage(5), { messageId: 5 }, true],
  ['getMessageThreadId', () => work.getMessageThreadId(5), { messageId: 5 }, false],
  ['listSessions', () => work.listSessions(9), { threadId: 9 }, false],
  ['listSessionMessages', () => work.listSessionMessages(2), { sessionId: 2 }, false],
  [
    'appendSessionMessage',
    () => work.appendSessionMessage(2, 'assistant', 'ok'),
    { sessionId: 2, role: 'assistant', content: 'ok' },
    true,
  ],
  ['getWorkspaceOverview', () => work.getWorkspaceOverview(3), { projectId: 3 }, false],
  ['getThreadSource', () => work.getThreadSource(9), { threadId: 9 }, false],
  [
    'copyLibraryThread',
    () => work.copyLibraryThread(9, 4),
    { sourceThreadId: 9, targetProjectId: 4, title: null },
    true,
  ],
  ['reviewThreadMemory', () => work.reviewThreadMemory(9), { threadId: 9 }, false],
];

describe('work wrappers', () => {
  it.each(CASES)('%s sends its arguments and announces only a change', async (key, call, args, announces) => {
    const heard = vi.fn();
    window.addEventListener(WINDOW_EVENTS.workChanged, heard);
    backend.on(work.workCommands[key], () => 'reply');
    // Commands without a result give nothing back, whatever the bridge answered.
    const returnsNothing = /^(delete|rename|update)/.test(key);
    await expect(call()).resolves.toBe(returnsNothing ? undefined : 'reply');
    expect(backend.calls).toEqual([{ name: work.workCommands[key], args }]);
    expect(heard).toHaveBeenCalledTimes(announces ? 1 : 0);
    window.removeEventListener(WINDOW_EVENTS.workChanged, heard);
  });

  it('passes a failure on unchanged and announces nothing', async () => {
    const heard = vi.fn();
    window.addEventListener(WINDOW_EVENTS.workChanged, heard);
    backend.on('rename_project', () => {
      throw 'Project not found';
    });
    await expect(work.renameProject(1, 'x')).rejects.toBe('Project not found');
    await expect(work.copyLibraryThread(1, 2, 'Copy')).rejects.toBe('Command copy_library_thread_to_project not found');
    expect(backend.calls[1].args).toEqual({ sourceThreadId: 1, targetProjectId: 2, title: 'Copy' });
    expect(heard).not.toHaveBeenCalled();
    window.removeEventListener(WINDOW_EVENTS.workChanged, heard);
  });
});
