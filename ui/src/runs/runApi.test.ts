import { describe, expect, it } from 'vitest';
import { backend } from '../test-support/fakeBackend';
import * as runs from './runApi';

const CASES: Array<[keyof typeof runs.runCommands, () => Promise<unknown>, Record<string, unknown>]> = [
  [
    'createGroup',
    () => runs.createGroup({ group_type: 'model_comparison' }),
    { req: { group_type: 'model_comparison' } },
  ],
  [
    'appendGroupItem',
    () => runs.appendGroupItem({ run_group_id: 1, run_id: 2 }),
    { req: { run_group_id: 1, run_id: 2 } },
  ],
  ['getGroup', () => runs.getGroup(4), { runGroupId: 4 }],
  ['getGroupForRun', () => runs.getGroupForRun(5), { runId: 5 }],
  ['listComparisons', () => runs.listComparisons({ limit: 10 }), { req: { limit: 10 } }],
  [
    'createRun',
    () => runs.createRun({ mode: 'local', status: 'running' }),
    { req: { mode: 'local', status: 'running' } },
  ],
  ['getRun', () => runs.getRun(5), { runId: 5 }],
  ['listRuns', () => runs.listRuns({ limit: 50, offset: 0 }), { req: { limit: 50, offset: 0 } }],
  ['appendLog', () => runs.appendLog(5, 'info', 'm'), { runId: 5, level: 'info', message: 'm', dataJson: null }],
  ['listLogs', () => runs.listLogs(5), { runId: 5 }],
  ['attachSources', () => runs.attachSources(5, [[1, 0.5, 1]]), { runId: 5, sources: [[1, 0.5, 1]] }],
  ['listSources', () => runs.listSources(5), { runId: 5 }],
  ['finishRun', () => runs.finishRun(5, { status: 'succeeded' }), { runId: 5, req: { status: 'succeeded' } }],
  [
    'sendMessageAndLog',
    () => runs.sendMessageAndLog({ thread_id: 1, role: 'user', content: 'hi', mode: 'local' }),
    { req: { thread_id: 1, role: 'user', content: 'hi', mode: 'local' } },
  ],
];

describe('run wrappers', () => {
  it.each(CASES)('%s sends its arguments and returns the reply unchanged', async (key, call, args) => {
    backend.on(runs.runCommands[key], () => ({ reply: key }));
    await expect(call()).resolves.toEqual({ reply: key });
    expect(backend.calls).toEqual([{ name: runs.runCommands[key], args }]);
  });

  it('passes a failure on as its text', async () => {
    backend.on('get_run', () => {
      throw 'No open capsule';
    });
    await expect(runs.getRun(1)).rejects.toBe('No open capsule');
  });
});
