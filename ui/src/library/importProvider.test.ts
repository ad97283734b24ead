import { describe, expect, it } from 'vitest';
import { openFileDialog } from '../lib/fileDialog';
import { backend } from '../test-support/fakeBackend';
import { AI_EXPORT_DIALOG, detectExportProvider } from './importProvider';

describe('detectExportProvider', () => {
  it.each([
    ['a provider word in a folder', '/home/u/OpenAI-2025/conversations.json', 'chatgpt'],
    ['the file name', '/home/u/Downloads/claude-export.zip', 'claude'],
    ['anthropic', '/x/Anthropic/data.json', 'claude'],
    ['both claude and chatgpt: chatgpt first', '/x/claude/chatgpt.zip', 'chatgpt'],
    ['xai anywhere', '/srv/xai-dump/data.zip', 'grok'],
    ['grok in capitals', '/x/GROK.json', 'grok'],
    ['no provider word', '/home/u/Downloads/data.zip', null],
  ])('%s', (_case, path, provider) => {
    expect(detectExportProvider(path)).toBe(provider);
  });
});

describe('openFileDialog', () => {
  it('sends the options as one argument and passes the answer back', async () => {
    backend.on('plugin:dialog|open', () => '/tmp/a.zip');
    await expect(openFileDialog(AI_EXPORT_DIALOG)).resolves.toBe('/tmp/a.zip');
    expect(backend.calls).toEqual([
      {
        name: 'plugin:dialog|open',
        args: { options: { multiple: false, filters: [{ name: 'AI exports', extensions: ['zip', 'json'] }] } },
      },
    ]);
  });
});
