import { describe, expect, it } from 'vitest';
import { estimatedMessageHeight } from './messageHeight';

// Messages as the window laid them out in a list 506 px wide (the Library at 1280×800), with
// the heights their bubbles measured there.
const PANE_PX = 506;
const LAID_OUT: Array<[string, string, number]> = [
  [
    'a question',
    'Explain über or message with or memory dataset vector example. latency review garden index with vector or vector query message function gradient database export recipe. index memory review example weather with explain should query garden.',
    162,
  ],
  [
    'a list, then a paragraph',
    '- summary and value review gradient\n- **review return** memory message dataset gradient project import\n- `function` capsule with capsule index\n\nResult from model database import with the physics. query travel the the value thread project example gradient value example value project. import export import function cluster latency thread deploy über example. gradient thread summary model value deploy dataset physics return. training project import über database function energy query return deploy deploy. with function energy function deploy garden explain or because café memory weather. message function recipe result capsule value index export recipe.',
    342,
  ],
  [
    'three paragraphs',
    'And explain capsule deploy value example. answer index review café result function value latency memory should deploy and review model return. message project deploy deploy cluster database the export recipe cluster. budget or model cluster answer query index thread export export chapter query dataset chapter café.\n\nCapsule return value value with database import café. dataset should result capsule because message café. travel value cluster example message café chapter with weather cluster memory cluster weather. training energy chapter energy capsule café function budget database import physics recipe value explain. recipe result physics physics answer recipe gradient training. because review cluster review model latency gradient thread matrix should recipe explain review database return.\n\nMessage café deploy message cluster or should from explain recipe database chapter answer the deploy. physics result from vector and answer garden project review or explain. recipe or index return cluster explain summary chapter.',
    500,
  ],
  [
    'code blocks and headings',
    '```python\ndef from(x):\n    return x + 1  # physics cluster dataset from\n```\n\n```python\ndef because(x):\n    return x + 1  # deploy value physics from\n```\n\n## export latency explain\n\n## database function project\n\nDataset or model dataset import model value. and budget explain the query the from return. function über review should energy from from gradient with model über memory café. from should query result import should gradient function budget value query. return example latency über project message function training energy.',
    406,
  ],
];

describe('estimatedMessageHeight', () => {
  it.each(LAID_OUT)('comes within a tenth of the laid-out height of %s', (_, content, height) => {
    expect(Math.abs(estimatedMessageHeight(content, PANE_PX) - height)).toBeLessThan(height / 10);
  });

  it('grows as the list narrows, and stays put past the widest bubble', () => {
    const [, , [, text]] = LAID_OUT;
    const heights = [300, 506, 900, 1400, 2000].map((width) => estimatedMessageHeight(text, width));
    expect(heights[0]).toBeGreaterThan(heights[1]);
    expect(heights[1]).toBeGreaterThan(heights[2]);
    expect(heights[3]).toBe(heights[4]);
    // A list not measured yet is taken at its widest.
    expect(estimatedMessageHeight(text, 0)).toBe(heights[4]);
  });

  it('counts the lines of a code block, blank ones too, and none of a fence left open', () => {
    const code = (lines: number) =>
      `\`\`\`\n${Array.from({ length: lines }, (_, i) => (i % 5 ? `x = ${i}` : '')).join('\n')}\n\`\`\``;
    const ten = estimatedMessageHeight(code(10), PANE_PX);
    const forty = estimatedMessageHeight(code(40), PANE_PX);
    expect(forty - ten).toBeCloseTo(30 * 19.7, 0);
    expect(estimatedMessageHeight('```\nno end', PANE_PX)).toBeGreaterThan(estimatedMessageHeight('', PANE_PX));
  });
});
