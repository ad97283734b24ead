import { describe, expect, it } from 'vitest';
import { markdownPieces } from './markdownPieces';

// Small sizes so that each case shows where a cut may fall: pieces of at least 10 characters, any
// text of 20 or more split.
const split = (content: string) => markdownPieces(content, 10, 20);

describe('markdownPieces', () => {
  it.each([
    ['a short message stays whole', 'para one\n\npara two', ['para one\n\npara two']],
    [
      'after a blank line before a line in the first column',
      'first paragraph\n\nsecond paragraph\n\nthird',
      ['first paragraph\n\n', 'second paragraph\n\n', 'third'],
    ],
    [
      'never inside fenced code',
      'intro text!\n\n```\ncode one\n\ncode two\n```\n\nafter the fence',
      ['intro text!\n\n', '```\ncode one\n\ncode two\n```\n\n', 'after the fence'],
    ],
    [
      'a tilde fence closes only with tildes',
      'intro text!\n\n~~~\n```\n\nstill code\n~~~\n\nend',
      ['intro text!\n\n', '~~~\n```\n\nstill code\n~~~\n\n', 'end'],
    ],
    [
      'not before an indented line (list continuation, indented code)',
      '- an item here\n\n  more of the item\n\n    code block\n\nnext',
      ['- an item here\n\n  more of the item\n\n    code block\n\n', 'next'],
    ],
    [
      'an unclosed fence runs to the end',
      'a paragraph!\n\n```\nx\n\ny and more\n\nz',
      ['a paragraph!\n\n', '```\nx\n\ny and more\n\nz'],
    ],
    [
      'a message with footnotes stays whole',
      'a paragraph[^1]\n\nanother one\n\n[^1]: the note',
      ['a paragraph[^1]\n\nanother one\n\n[^1]: the note'],
    ],
  ])('%s', (_name, content, pieces) => {
    const result = split(content);
    expect(result.pieces).toEqual(pieces);
    expect(result.pieces.join('')).toBe(content);
  });

  it('gives every piece the link definitions of the whole message', () => {
    const content = 'see [the site][s] now\n\nsecond paragraph\n\n[s]: https://example.org\n';
    expect(split(content)).toEqual({
      pieces: ['see [the site][s] now\n\n', 'second paragraph\n\n', '[s]: https://example.org\n'],
      definitions: '[s]: https://example.org',
    });
  });

  it('splits a 5 MB message into pieces of about the asked size, losing nothing', () => {
    const block =
      'A paragraph of words that goes on for a while.\n\n```js\nconst x = 1;\n\nconst y = 2;\n```\n\n- item\n- item\n\n';
    const content = block.repeat(Math.ceil((5 * 1024 * 1024) / block.length));
    const { pieces } = markdownPieces(content);
    expect(pieces.join('')).toBe(content);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThan(17 * 1024);
    expect(pieces.length).toBeGreaterThan(300);
  });
});
