// A long message split into pieces that render as Markdown one by one. Pieces end after a blank
// line that is followed by a line starting in its first column outside fenced code, so no
// paragraph, fence, list item or indented block is cut. A message without such places is cut at
// line ends once a piece has grown to twice its size, and a line longer than that within the
// line, so that no piece of any message takes long to render; a code fence cut so is closed at the
// end of its piece and opened again in the next. Joined, the pieces' texts are the message again.

// Below this a message renders in one go, as it always has.
export const WHOLE_BELOW = 32 * 1024;
const PIECE_SIZE = 16 * 1024;
// How far past its size a piece may grow while it waits for a place that cuts nothing.
const GROWTH = 2;

// Link definitions ("[name]: address") apply across the whole message, so each piece needs them.
const LINK_DEFINITION = /^ {0,3}\[[^\]^][^\]]*\]:\s*\S/;
// A footnote is listed at the end of what renders it: its definition goes with each piece that
// refers to it, and the one it stands in renders nothing.
const FOOTNOTE_DEFINITION = /^ {0,3}\[\^([^\]\s]+)\]:/;
const FOOTNOTE_REFERENCE = /\[\^([^\]\s]+)\](?!:)/g;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const BLANK = /[^\S\n]*(?:\n|$)/y;
const SPACE = 32;

export interface MarkdownPiece {
  // The message's own text.
  text: string;
  // What the piece renders as: its text, with the fence it starts or ends in opened or closed, and
  // the definitions it needs.
  source: string;
}

interface Range {
  start: number;
  end: number;
  opensIn: string | null; // the opening line of the fence the piece starts in
  closesIn: string | null; // the fence marker of the fence the piece ends in
}

const whole = (content: string): MarkdownPiece[] => [{ text: content, source: content }];

// A cut `at` or just before it, never between the two halves of a surrogate pair.
function safeCut(content: string, at: number): number {
  const code = content.charCodeAt(at - 1);
  return code >= 0xd800 && code <= 0xdbff ? at - 1 : at;
}

export function markdownPieces(
  content: string,
  pieceSize = PIECE_SIZE,
  wholeBelow = WHOLE_BELOW,
  limit = pieceSize * GROWTH,
): MarkdownPiece[] {
  if (content.length < wholeBelow) return whole(content);
  const ranges: Range[] = [];
  const links: string[] = [];
  const footnotes = new Map<string, string>();
  let pieceStart = 0;
  let fence: string | null = null;
  let fenceLine = '';
  let opensIn: string | null = null;
  let previousBlank = false;
  let note: { label: string; start: number } | null = null;
  const cut = (at: number) => {
    ranges.push({ start: pieceStart, end: at, opensIn, closesIn: fence });
    pieceStart = at;
    opensIn = fence === null ? null : fenceLine;
  };
  const endNote = (at: number) => {
    if (note && !footnotes.has(note.label)) footnotes.set(note.label, content.slice(note.start, at).trimEnd());
    note = null;
  };
  let at = 0;
  while (at < content.length) {
    const end = content.indexOf('\n', at);
    const next = end === -1 ? content.length : end + 1;
    const lineEnd = end === -1 ? content.length : end;
    // Only a line that starts with a fence or a bracket is looked at closely: a message can hold a
    // million lines.
    let indent = at;
    while (indent < lineEnd && indent - at < 3 && content.charCodeAt(indent) === SPACE) indent++;
    const lead = content[indent];
    const line = lead === '`' || lead === '~' || lead === '[' ? content.slice(at, lineEnd) : '';
    const opened = line ? FENCE.exec(line) : null;
    BLANK.lastIndex = at;
    const blank = BLANK.test(content);
    const startsBlock = fence === null && previousBlank && at < lineEnd && !/\s/.test(content[at]);
    if (startsBlock && at - pieceStart >= pieceSize) cut(at);
    else if (next - pieceStart > limit && at > pieceStart) cut(at);
    while (next - pieceStart > limit) cut(safeCut(content, pieceStart + pieceSize));
    if (fence === null) {
      if (startsBlock) endNote(at);
      const footnote = line ? FOOTNOTE_DEFINITION.exec(line) : null;
      if (footnote) {
        endNote(at);
        note = { label: footnote[1].toLowerCase(), start: at };
      } else if (opened) {
        fence = opened[1];
        fenceLine = line;
      } else if (line && LINK_DEFINITION.test(line)) {
        links.push(line.trim());
      }
    } else if (opened && opened[1][0] === fence[0] && opened[1].length >= fence.length && line.trim() === opened[1]) {
      fence = null;
    }
    previousBlank = fence === null && blank;
    at = next;
  }
  endNote(content.length);
  if (pieceStart < content.length || ranges.length === 0) cut(content.length);
  if (ranges.length === 1) return whole(content);
  return ranges.map((range) => {
    const text = content.slice(range.start, range.end);
    const notes = new Set<string>();
    for (const reference of text.matchAll(FOOTNOTE_REFERENCE)) notes.add(reference[1].toLowerCase());
    // A definition longer than a piece may grow would make the piece slow to render again.
    const needed = [...notes].map((label) => footnotes.get(label)).filter((d) => d && d.length <= limit);
    const definitions = [links.join('\n'), ...needed].filter(Boolean).join('\n\n');
    const opening = range.opensIn === null ? '' : `${range.opensIn}\n`;
    const closing = range.closesIn === null ? '' : `\n${range.closesIn}\n`;
    return { text, source: `${opening}${text}${closing}${definitions ? `\n\n${definitions}\n` : ''}` };
  });
}
