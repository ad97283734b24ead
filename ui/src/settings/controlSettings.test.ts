// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  clampSetting,
  CONTROL_SETTINGS_KEY,
  defaultControlSettings,
  loadControlSettings,
  normalizeContextPackSettings,
  saveControlSettings,
} from './controlSettings';

const store = (value: unknown) =>
  localStorage.setItem(CONTROL_SETTINGS_KEY, typeof value === 'string' ? value : JSON.stringify(value));
const stored = () => JSON.parse(localStorage.getItem(CONTROL_SETTINGS_KEY)!);

describe('clampSetting', () => {
  it.each([
    ['a number in range', 24, 24],
    ['halves round upward', 12.5, 13],
    ['below the minimum', 0.4, 1],
    ['above the maximum', 1e7, 256],
    ['numeric text', '40', 40],
    ['text that is no number', 'lots', 7],
    ['infinity', Infinity, 7],
    ['NaN', Number.NaN, 7],
    ['missing', undefined, 7],
    ['null is no number', null, 7],
    ['blank text is no number', '  ', 7],
    ['a boolean is no number', true, 7],
  ])('%s', (_case, value, expected) => {
    expect(clampSetting(value, 7, 1, 256)).toBe(expected);
  });
});

describe('normalizeContextPackSettings', () => {
  it('fills defaults and clamps the four limits to their own ranges', () => {
    expect(
      normalizeContextPackSettings({
        maxSavedMemories: 300,
        maxSavedMemoryChars: 1e7,
        maxRetrievedFragments: 12.5,
        maxCharsPerRetrievedFragment: 10,
        includeMediaReferences: false,
      }),
    ).toEqual({
      ...defaultControlSettings().contextPack,
      maxSavedMemories: 256,
      maxSavedMemoryChars: 1_000_000,
      maxRetrievedFragments: 13,
      maxCharsPerRetrievedFragment: 200,
      includeMediaReferences: false,
    });
    expect(normalizeContextPackSettings()).toEqual(defaultControlSettings().contextPack);
  });
});

describe('loadControlSettings', () => {
  it.each([
    ['nothing stored', null],
    ['unreadable JSON', '{"memoryPolicy":'],
    ['an array', '[1,2]'],
    ['a plain text', '"settings"'],
  ])('gives the defaults for %s', (_case, text) => {
    if (text !== null) store(text);
    expect(loadControlSettings()).toEqual(defaultControlSettings());
  });

  it('loads a lone context pack group with bad numbers, everything else at its default', () => {
    store({ contextPack: { maxSavedMemories: 0.4, maxCharsPerRetrievedFragment: 'not a number' } });
    const expected = defaultControlSettings();
    expected.contextPack.maxSavedMemories = 1;
    expected.contextPack.maxCharsPerRetrievedFragment = 2400;
    expect(loadControlSettings()).toEqual(expected);
  });

  it('forces approval for durable memory and keeps API keys out of exports', () => {
    store({
      memoryPolicy: { requireApprovalBeforeDurableMemory: false, autoProposeMemories: true },
      privacy: { includeApiKeysInExports: true, allowRemoteProviders: true },
    });
    const settings = loadControlSettings();
    expect(settings.memoryPolicy.requireApprovalBeforeDurableMemory).toBe(true);
    expect(settings.memoryPolicy.autoProposeMemories).toBe(true);
    expect(settings.privacy.includeApiKeysInExports).toBe(false);
    expect(settings.privacy.allowRemoteProviders).toBe(true);
  });

  it('keeps the stored port and unknown members, and ignores groups that are not objects', () => {
    store({ localApiPort: 40000, sync: 'elsewhere', extra: { kept: true } });
    const settings = loadControlSettings() as unknown as Record<string, unknown>;
    expect(settings.localApiPort).toBe(40000);
    expect(settings.sync).toEqual(defaultControlSettings().sync);
    expect(settings.extra).toEqual({ kept: true });
    expect(Object.keys(settings)).toEqual(['memoryPolicy', 'contextPack', 'sync', 'privacy', 'localApiPort', 'extra']);
  });
});

describe('saveControlSettings', () => {
  it('stores compact JSON in member order with the forced values and clamped limits', () => {
    const settings = defaultControlSettings();
    settings.memoryPolicy.requireApprovalBeforeDurableMemory = false;
    settings.privacy.includeApiKeysInExports = true;
    settings.contextPack.maxSavedMemoryChars = 1e7;
    settings.contextPack.maxRetrievedFragments = 12.5;
    saveControlSettings(settings);
    const text = localStorage.getItem(CONTROL_SETTINGS_KEY)!;
    expect(text).not.toContain('\n');
    expect(
      text.startsWith('{"memoryPolicy":{"autoProposeMemories":false,"requireApprovalBeforeDurableMemory":true,'),
    ).toBe(true);
    expect(Object.keys(stored())).toEqual(['memoryPolicy', 'contextPack', 'sync', 'privacy', 'localApiPort']);
    expect(stored().contextPack.maxSavedMemoryChars).toBe(1_000_000);
    expect(stored().contextPack.maxRetrievedFragments).toBe(13);
    expect(stored().privacy.includeApiKeysInExports).toBe(false);
    expect(loadControlSettings()).toEqual(stored());
  });
});
