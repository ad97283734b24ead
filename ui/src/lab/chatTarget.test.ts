import { describe, expect, it } from 'vitest';
import { copyDefaultProviders, type ModelProvider } from '../providers/modelProviders';
import { asksModel, initialTarget, keptTarget, turnRoute } from './chatTarget';

type Edit = (list: ModelProvider[]) => void;
const providers = (edit: Edit = () => {}) => {
  const list = copyDefaultProviders();
  edit(list);
  return list;
};
const byId = (list: ModelProvider[], id: string) => list.find((p) => p.id === id)!;
const onlyOllamaOff: Edit = (l) => (byId(l, 'local-ollama').enabled = false);

describe('the chat target', () => {
  it.each<[string, Edit, { providerId: string; model: string }]>([
    ['the first enabled local provider', () => {}, { providerId: 'local-ollama', model: 'local-agent:mistral' }],
    [
      'a local one before an earlier remote one',
      (l) => {
        byId(l, 'local-ollama').enabled = false;
        byId(l, 'openai').enabled = true;
        byId(l, 'vllm').enabled = true;
      },
      { providerId: 'vllm', model: 'baseline' },
    ],
    [
      'none enabled: "Log only", never the disabled Ollama entry',
      onlyOllamaOff,
      { providerId: 'offline', model: 'baseline' },
    ],
  ])('on opening: %s', (_case, edit, expected) => expect(initialTarget(providers(edit))).toEqual(expected));

  it('a provider disabled since is left for the next enabled one, or "Log only"', () => {
    const chosen = { providerId: 'local-ollama', model: 'typed' };
    expect(keptTarget(chosen, providers())).toEqual(chosen);
    expect(keptTarget(chosen, providers(onlyOllamaOff))).toEqual({ providerId: 'offline', model: 'baseline' });
    expect(keptTarget({ providerId: 'offline', model: 'x' }, providers(onlyOllamaOff))).toEqual({
      providerId: 'offline',
      model: 'x',
    });
  });
});

describe('the route of a turn', () => {
  const target = { providerId: 'local-ollama', model: 'typed' };
  it.each<[string, Parameters<typeof turnRoute>[0], string | null, string | null, boolean]>([
    ['the chosen target', undefined, 'local-ollama', 'typed', true],
    ['no route: logged offline', null, null, null, false],
    [
      'a blank model',
      { mode: 'local', provider: 'local-ollama', model: ' ', label: 'Chat' },
      'local-ollama',
      ' ',
      false,
    ],
    [
      'a route whose provider the registry no longer holds',
      { mode: 'local', provider: 'gone', model: 'm', label: 'Chat' },
      null,
      'm',
      false,
    ],
  ])('%s', (_case, route, providerId, model, asks) => {
    const turn = turnRoute(route, target, providers());
    expect([turn.provider?.id ?? null, turn.route.model]).toEqual([providerId, model]);
    expect(asksModel('user', turn.route, turn.provider)).toBe(asks);
    expect(asksModel('assistant', turn.route, turn.provider)).toBe(false);
  });
});
