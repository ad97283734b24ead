import { describe, expect, it } from 'vitest';
import { markdownPieces } from './markdownPieces';

// Small sizes so that each case shows where a cut may fall: pieces of at least 10 characters, any
// text of 20 or more split; `split` lets a piece grow as long as it must, `cut` to 20 characters.
const split = (content: string) => markdownPieces(content, 10, 20, 1000);
const cut = (content: string) => markdownPieces(content, 10, 20);
const texts = (content: string) => split(content).map((p) => p.text);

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
  ])('%s', (_name, content, pieces) => {
    expect(texts(content)).toEqual(pieces);
    expect(texts(content).join('')).toBe(content);
  });

  it.each([
    [
      'at line ends once a piece has grown to twice its size, when nothing better comes',
      'line one\nline two\nline three\nline four\n',
      ['line one\nline two\n', 'line three\n', 'line four\n'],
    ],
    [
      'within a line longer than that',
      `${'x'.repeat(45)}\nend`,
      ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(10), `${'x'.repeat(15)}\nend`],
    ],
    [
      'never between the halves of a character',
      `${'a'.repeat(9)}😀${'b'.repeat(20)}`,
      ['a'.repeat(9), `😀${'b'.repeat(8)}`, 'b'.repeat(12)],
    ],
  ])('cuts %s', (_name, content, pieces) => {
    const result = cut(content).map((p) => p.text);
    expect(result).toEqual(pieces);
    expect(result.join('')).toBe(content);
  });

  it('closes a code fence cut at the end of its piece and opens it again in the next', () => {
    const content = '```js\nconst a;\nconst b;\nconst c;\nconst d;\n```\nafter';
    const pieces = cut(content);
    expect(pieces.map((p) => p.text).join('')).toBe(content);
    expect(pieces.map((p) => p.source)).toEqual([
      '```js\nconst a;\n\n```\n',
      '```js\nconst b;\nconst c;\n\n```\n',
      '```js\nconst d;\n```\nafter',
    ]);
  });

  it('gives a footnote definition to each piece that refers to it', () => {
    const content = 'first[^n] and more\n\nsecond paragraph\n\nthird one[^N]\n\n[^n]: the note\n  goes on\n\nlast';
    expect(split(content).map((p) => p.source)).toEqual([
      'first[^n] and more\n\n\n\n[^n]: the note\n  goes on\n',
      'second paragraph\n\n',
      'third one[^N]\n\n\n\n[^n]: the note\n  goes on\n',
      '[^n]: the note\n  goes on\n\n',
      'last',
    ]);
  });

  it('gives every piece the link definitions of the whole message', () => {
    const content = 'see [the site][s] now\n\nsecond paragraph\n\n[s]: https://example.org\n';
    expect(split(content)).toEqual([
      { text: 'see [the site][s] now\n\n', source: 'see [the site][s] now\n\n\n\n[s]: https://example.org\n' },
      { text: 'second paragraph\n\n', source: 'second paragraph\n\n\n\n[s]: https://example.org\n' },
      { text: '[s]: https://example.org\n', source: '[s]: https://example.org\n\n\n[s]: https://example.org\n' },
    ]);
  });

  it('splits a 5 MB message into pieces of about the asked size, losing nothing', () => {
    const block =
      'A paragraph of words that goes on for a while.\n\n```js\nconst x = 1;\n\nconst y = 2;\n```\n\n- item\n- item\n\n';
    const content = block.repeat(Math.ceil((5 * 1024 * 1024) / block.length));
    const pieces = markdownPieces(content).map((p) => p.text);
    expect(pieces.join('')).toBe(content);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThan(17 * 1024);
    expect(pieces.length).toBeGreaterThan(300);
  });
});
