import { describe, expect, it } from 'vitest';
import { defaultControlSettings, normalizeContextPackSettings } from './controlSettings';
import {
  DGX_WRITE_DISABLED_IN_SETTINGS,
  typedContextPackNumber,
  localApiPortError,
  parsePortEntry,
  settingsExportTarget,
} from './settingsEdits';

describe('parsePortEntry', () => {
  it.each([
    ['', 39217],
    ['0', 39217],
    ['  ', 39217],
    ['abc', 39217],
    ['8080', 8080],
    [' 4000 ', 4000],
  ])('%j gives %i', (text, port) => {
    expect(parsePortEntry(text)).toBe(port);
  });

  it.each([
    [1, null],
    [65535, null],
    [65536, 'Port must be between 1 and 65535.'],
    [99999, 'Port must be between 1 and 65535.'],
    [-5, 'Port must be between 1 and 65535.'],
  ])('port %i: %s', (port, refusal) => {
    expect(localApiPortError(port)).toBe(refusal);
  });
});

describe('typedContextPackNumber, then clamped', () => {
  const group = defaultControlSettings().contextPack;
  it('keeps a half-typed number as typed', () => {
    expect(typedContextPackNumber(group, 'maxSavedMemoryChars', '5').maxSavedMemoryChars).toBe(5);
  });
  it.each([
    ['maxSavedMemories', '', 1],
    ['maxSavedMemories', 'x', 1],
    ['maxSavedMemories', '300', 256],
    ['maxSavedMemoryChars', '10000000', 1000000],
    ['maxRetrievedFragments', '12.5', 13],
    ['maxCharsPerRetrievedFragment', '50', 200],
  ] as const)('%s typed as %j becomes %i', (member, text, value) => {
    const edited = normalizeContextPackSettings(typedContextPackNumber(group, member, text));
    expect(edited[member]).toBe(value);
    expect(edited.includeLibrarySources).toBe(true);
  });
});

describe('settingsExportTarget', () => {
  it('refuses DGX while direct write is off, whatever folder is given', () => {
    expect(settingsExportTarget('dgx', '/x', defaultControlSettings())).toEqual({
      ok: false,
      error: DGX_WRITE_DISABLED_IN_SETTINGS,
    });
  });

  it('takes the typed folder, else the profile setting; blank is null', () => {
    const settings = defaultControlSettings();
    settings.privacy.directDgxWriteEnabled = true;
    settings.sync.exportDir = '  /home/me/out  ';
    expect(settingsExportTarget('portable', null, settings)).toEqual({ ok: true, exportDir: '/home/me/out' });
    expect(settingsExportTarget('portable', '/typed', settings)).toEqual({ ok: true, exportDir: '/typed' });
    expect(settingsExportTarget('dgx', null, settings)).toEqual({ ok: true, exportDir: '/lab/rag/context' });
    settings.sync.exportDir = '';
    expect(settingsExportTarget('portable', null, settings)).toEqual({ ok: true, exportDir: null });
  });
});
