import { describe, expect, it } from 'vitest';
import { parseContextPack } from './contextPack';

describe('parseContextPack', () => {
  it.each([
    ['no pack', 'Hello [[CONTEXT_PACK]]', { payload: null, rawPack: null }],
    ['no closing marker', '  [[CONTEXT_PACK]] {"a":1}', { payload: null, rawPack: '[[CONTEXT_PACK]] {"a":1}' }],
    ['JSON that does not parse', '[[CONTEXT_PACK]]\n{oops\n[[/CONTEXT_PACK]]\nHi', { payload: null, rawPack: '{oops' }],
    ['a pack', '[[CONTEXT_PACK]]\n{"source_count": 2}\n[[/CONTEXT_PACK]]\n\nHi', { payload: { source_count: 2 }, rawPack: '{"source_count": 2}' }],
    ['empty text', null, { payload: null, rawPack: null }],
  ])('%s', (_case, text, parsed) => expect(parseContextPack(text)).toEqual(parsed));
});
