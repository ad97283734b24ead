import { describe, expect, it } from 'vitest';
import type { SourceAssetRow } from '../../lib/commands.gen';
import { copyDefaultProviders, type ModelProvider } from '../../providers/modelProviders';
import {
  addedRoute,
  addedVariable,
  assemblePrompt,
  enabledProviderRoutes,
  fillTemplate,
  initialTarget,
  normalizeRoutes,
  primaryRoute,
  promptWarnings,
  reloadedTarget,
  removedRoute,
  routeWithProvider,
  WARNINGS,
  type PromptParts,
  type WarningInput,
} from './promptAssembly';

const parts = (over: Partial<PromptParts> = {}): PromptParts => ({
  systemInstructions: '',
  contextPack: null,
  assets: [],
  template: '',
  variables: [],
  goal: '',
  ...over,
});

const asset = (over: Partial<SourceAssetRow> = {}): SourceAssetRow => ({
  id: 4,
  source_provider: 'chatgpt',
  source_export: 'export.zip',
  source_path: 'files/cat.png',
  file_name: 'cat.png',
  mime_type: 'image/png',
  sha256: 'ab',
  size_bytes: 10,
  stored_path: '/media/cat.png',
  linked_thread_id: null,
  linked_message_id: null,
  created_at: '2026-01-01T00:00:00Z',
  ...over,
});

const providers = (edit: (list: ModelProvider[]) => void = () => {}) => {
  const list = copyDefaultProviders();
  edit(list);
  return list;
};
const byId = (list: ModelProvider[], id: string) => list.find((p) => p.id === id)!;

describe('assemblePrompt', () => {
  const tone = [{ name: 'tone', value: 'professional' }];
  it.each([
    ['a goal alone', parts({ goal: '  G  ' }), '[GOAL]\nG'],
    [
      'every placeholder of a name, blanks inside braces left alone',
      parts({ template: '{{tone}} {{tone}} {{ tone }}', variables: tone }),
      '[TEMPLATE]\nprofessional professional {{ tone }}',
    ],
    [
      'system instructions trimmed, then the template',
      parts({ systemInstructions: ' Be brief. ', template: 'T' }),
      '[SYSTEM]\nBe brief.\n\n[TEMPLATE]\nT',
    ],
    ['blank blocks left out', parts({ systemInstructions: '  \n', template: ' ', goal: '\t' }), ''],
    [
      'the pack after the system block, media before the template',
      parts({
        systemInstructions: 'S',
        contextPack: '[[CONTEXT_PACK]]\n{}\n[[/CONTEXT_PACK]]',
        assets: [asset()],
        template: 'T',
        goal: 'G',
      }),
      '[SYSTEM]\nS\n\n[[CONTEXT_PACK]]\n{}\n[[/CONTEXT_PACK]]\n\n[ATTACHED_MEDIA]\n- asset:4 cat.png (image/png, chatgpt) /media/cat.png\n\n[TEMPLATE]\nT\n\n[GOAL]\nG',
    ],
  ])('%s', (_case, input, expected) => expect(assemblePrompt(input)).toBe(expected));

  it.each([
    ['pattern characters in the name mean themselves', 'a {{x.*}} {{xy}}', [{ name: 'x.*', value: 'V' }], 'a V {{xy}}'],
    ['a value with replacement patterns is taken literally', '{{v}}', [{ name: 'v', value: '$& $1 $$' }], '$& $1 $$'],
    ['an empty name replaces empty braces', 'a{{}}b', [{ name: '', value: '-' }], 'a-b'],
    [
      'variables apply in list order',
      '{{a}}',
      [
        { name: 'a', value: '{{b}}' },
        { name: 'b', value: 'B' },
      ],
      'B',
    ],
    ['regex groups and escapes in the name', '{{(a|b)\\d+}}', [{ name: '(a|b)\\d+', value: 'ok' }], 'ok'],
  ])('fillTemplate: %s', (_case, template, variables, expected) =>
    expect(fillTemplate(template, variables)).toBe(expected),
  );
});

describe('promptWarnings', () => {
  const ok: WarningInput = {
    threadId: 3,
    model: 'm',
    provider: byId(providers(), 'local-ollama'),
    allowRemoteProviders: false,
    assets: [],
    comparisonEnabled: false,
    routes: [],
  };
  const remote = byId(providers(), 'openai');
  const video = asset({ mime_type: 'video/mp4' });
  it.each<[string, Partial<WarningInput>, string[]]>([
    ['none for a ready run', {}, []],
    [
      'all of them in their order',
      {
        threadId: null,
        model: ' ',
        provider: byId(providers(), 'anthropic-claude'),
        assets: [asset(), video],
        comparisonEnabled: true,
        routes: [{ mode: 'offline', provider: null, model: 'a', label: 'A' }],
      },
      [WARNINGS.noThread, WARNINGS.noModel, WARNINGS.remoteBlocked, WARNINGS.videos, WARNINGS.routes],
    ],
    [
      'a remote provider is fine once allowed',
      { provider: remote, allowRemoteProviders: true, assets: [asset(), video] },
      [],
    ],
    ['media without a provider', { provider: null, assets: [asset(), video] }, [WARNINGS.images, WARNINGS.videos]],
    [
      'two routes with a model or provider suffice',
      {
        comparisonEnabled: true,
        routes: [
          { mode: 'offline', provider: null, model: 'a', label: null },
          { mode: 'local', provider: 'x', model: ' ', label: null },
        ],
      },
      [],
    ],
    [
      'a route with neither does not count',
      {
        comparisonEnabled: true,
        routes: [
          { mode: 'offline', provider: null, model: 'a', label: null },
          { mode: 'offline', provider: ' ', model: '', label: 'B' },
        ],
      },
      [WARNINGS.routes],
    ],
  ])('%s', (_case, over, expected) => expect(promptWarnings({ ...ok, ...over })).toEqual(expected));
});

describe('routes', () => {
  it('normalises: trimmed, blanks as null, default mode, only routes with a model or a provider', () => {
    expect(
      normalizeRoutes([
        { mode: '', provider: '  ', model: ' base ', label: ' A ' },
        { mode: 'local', provider: ' local-ollama ', model: '', label: '' },
        { mode: 'online', provider: null, model: '  ', label: 'C' },
      ]),
    ).toEqual([
      { mode: 'offline', provider: null, model: 'base', label: 'A' },
      { mode: 'local', provider: 'local-ollama', model: null, label: null },
    ]);
  });

  it('"Use Enabled Providers" takes the first four enabled ones, else the primary route and an offline B', () => {
    const list = providers((l) => l.forEach((p) => (p.enabled = true)));
    const primary = primaryRoute(byId(list, 'local-ollama'), '');
    expect(enabledProviderRoutes(list, primary)).toEqual([
      { mode: 'local', provider: 'local-ollama', model: 'local-agent:mistral', label: 'A' },
      { mode: 'local', provider: 'openai-compatible', model: null, label: 'B' },
      { mode: 'online', provider: 'anthropic-claude', model: 'claude-sonnet-4-20250514', label: 'C' },
      { mode: 'online', provider: 'xai-grok', model: 'grok-4', label: 'D' },
    ]);
    expect(enabledProviderRoutes(providers(), primary)).toEqual([
      { mode: 'local', provider: 'local-ollama', model: 'local-agent:mistral', label: 'Primary' },
      { mode: 'offline', provider: null, model: 'baseline', label: 'B' },
    ]);
  });

  it('choosing a provider in a row keeps the model when the provider has no default', () => {
    const list = providers();
    const row = { mode: 'offline', provider: null, model: 'mine', label: '1' };
    expect(routeWithProvider(row, byId(list, 'lm-studio'))).toEqual({
      mode: 'local',
      provider: 'lm-studio',
      model: 'mine',
      label: '1',
    });
    expect(routeWithProvider(row, byId(list, 'openai'))).toEqual({
      mode: 'online',
      provider: 'openai',
      model: 'gpt-4.1',
      label: '1',
    });
    expect(routeWithProvider({ ...row, mode: 'local', provider: 'x' }, null)).toEqual({
      ...row,
      mode: 'offline',
      provider: null,
    });
  });

  it('adds numbered routes and never drops below two', () => {
    const two = [
      { mode: 'offline', provider: null, model: 'a', label: 'A' },
      { mode: 'offline', provider: null, model: 'b', label: 'B' },
    ];
    const three = addedRoute(two);
    expect(three[2]).toEqual({ mode: 'offline', provider: null, model: '', label: '3' });
    expect(removedRoute(three)).toEqual(two);
    expect(removedRoute(two)).toEqual(two);
  });

  it('the primary route follows the target', () => {
    const list = providers();
    expect(primaryRoute(null, ' ')).toEqual({ mode: 'offline', provider: null, model: 'baseline', label: 'Primary' });
    expect(primaryRoute(byId(list, 'lm-studio'), '')).toEqual({
      mode: 'local',
      provider: 'lm-studio',
      model: null,
      label: 'Primary',
    });
  });
});

describe('target and variables', () => {
  it.each<[string, (l: ModelProvider[]) => void, { providerId: string; model: string }]>([
    [
      'the first enabled provider',
      (l) => (byId(l, 'xai-grok').enabled = true),
      { providerId: 'local-ollama', model: 'local-agent:mistral' },
    ],
    [
      'none enabled: offline, never a disabled provider',
      (l) => (byId(l, 'local-ollama').enabled = false),
      { providerId: 'offline', model: 'baseline' },
    ],
    [
      'a provider without a default model gets baseline',
      (l) => {
        byId(l, 'local-ollama').enabled = false;
        byId(l, 'vllm').enabled = true;
      },
      { providerId: 'vllm', model: 'baseline' },
    ],
  ])('initial target: %s', (_case, edit, expected) => expect(initialTarget(providers(edit))).toEqual(expected));

  it('a reload moves off a provider that is no longer enabled', () => {
    const none = providers((l) => (byId(l, 'local-ollama').enabled = false));
    expect(reloadedTarget(none, { providerId: 'local-ollama', model: 'x' })).toEqual({
      providerId: 'offline',
      model: 'baseline',
    });
    expect(reloadedTarget(providers(), { providerId: 'local-ollama', model: 'x' })).toEqual({
      providerId: 'local-ollama',
      model: 'x',
    });
    expect(reloadedTarget(providers(), { providerId: 'openai', model: 'x' })).toEqual({
      providerId: 'local-ollama',
      model: 'local-agent:mistral',
    });
  });

  it('"+ Add" names the new variable by its position', () => {
    expect(addedVariable([{ id: '1', name: 'tone', value: '', description: '' }], 1234)[1]).toEqual({
      id: '1234',
      name: 'var_2',
      value: '',
      description: '',
    });
  });
});
