// A message bubble's height before it is laid out, from its text as the thread's list lays it out:
// its header and padding, then each block of its Markdown (paragraphs, headings, list items, code)
// in lines of the width the bubble gets in a list this wide. Long answers run to thousands of
// pixels; a guess far off makes a fast scroll mount rows it then drops and move the rows it shows.
const BUBBLE_MAX_PX = 768; // the bubble's max-w-[min(48rem,92%)]
const BUBBLE_SHARE = 0.92;
const BUBBLE_EDGES_PX = 34; // its padding and border across
const BUBBLE_BASE_PX = 42; // its header, padding and border down
const LINE_PX = 22.75; // text-sm, leading-relaxed
const CHAR_PX = 7.4;
const CODE_CHAR_PX = 6.2;
const CODE_LINE_PX = 19.7;
const CODE_BLOCK_PX = 37; // the block's margin, padding and border
const BLOCK_PX = 7; // between paragraphs
const HEADING_LINE_PX = 22;
// Before the list has a width: a bubble at its widest.
const DEFAULT_LIST_PX = BUBBLE_MAX_PX / BUBBLE_SHARE;
const FENCE = /^ {0,3}(```|~~~)/;
const HEADING = /^ {0,3}#{1,6}\s/;
const LIST_ITEM = /^\s*([-*+]|\d+[.)])\s/;

const linesOf = (length: number, perLine: number) => Math.max(1, Math.ceil(length / perLine));

export function estimatedMessageHeight(content: string, listWidth = DEFAULT_LIST_PX): number {
  const width = Math.min(BUBBLE_MAX_PX, (listWidth > 0 ? listWidth : DEFAULT_LIST_PX) * BUBBLE_SHARE) - BUBBLE_EDGES_PX;
  const perLine = Math.max(10, Math.floor(width / CHAR_PX));
  const perCodeLine = Math.max(10, Math.floor((width - 26) / CODE_CHAR_PX));
  let height = BUBBLE_BASE_PX;
  let inCode = false;
  let block: 'text' | 'code' | null = null;
  for (let at = 0; at <= content.length;) {
    const end = content.indexOf('\n', at);
    const lineEnd = end === -1 ? content.length : end;
    const line = content.slice(at, lineEnd);
    at = lineEnd + 1;
    if (FENCE.test(line)) {
      if (!inCode) height += CODE_BLOCK_PX;
      inCode = !inCode;
      block = inCode ? 'code' : null;
      continue;
    }
    if (inCode) {
      height += linesOf(line.length, perCodeLine) * CODE_LINE_PX;
      continue;
    }
    if (line.trim() === '') {
      block = null;
      continue;
    }
    if (HEADING.test(line)) {
      height += BLOCK_PX + linesOf(line.length, perLine) * HEADING_LINE_PX;
      block = null;
      continue;
    }
    if (block === null) height += BLOCK_PX;
    block = 'text';
    height += linesOf(line.length, LIST_ITEM.test(line) ? perLine - 3 : perLine) * LINE_PX;
  }
  return Math.round(height);
}
