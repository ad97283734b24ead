// A long message split into pieces that render as Markdown one by one, each the same as it renders
// inside the whole. Pieces end after a blank line that is followed by a line starting in its first
// column outside fenced code, so no paragraph, fence, list item or indented block is cut; joined,
// the pieces are the message again.

// Below this a message renders in one go, as it always has.
export const WHOLE_BELOW = 32 * 1024;
const PIECE_SIZE = 16 * 1024;

// Link definitions ("[name]: address") apply across the whole message, so each piece needs them.
const LINK_DEFINITION = /^ {0,3}\[[^\]^][^\]]*\]:\s*\S/;
// A footnote is listed once at the end of the message; split, each piece would list its own.
const FOOTNOTE_DEFINITION = /^ {0,3}\[\^[^\]]+\]:/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export interface MarkdownPieces {
  pieces: string[];
  // Appended to every piece when rendered: the message's link definitions, or ''.
  definitions: string;
}

export function markdownPieces(content: string, pieceSize = PIECE_SIZE, wholeBelow = WHOLE_BELOW): MarkdownPieces {
  if (content.length < wholeBelow) return { pieces: [content], definitions: '' };
  const pieces: string[] = [];
  const definitions: string[] = [];
  let pieceStart = 0;
  let fence: string | null = null;
  let previousBlank = false;
  let at = 0;
  while (at < content.length) {
    const end = content.indexOf('\n', at);
    const next = end === -1 ? content.length : end + 1;
    const line = content.slice(at, end === -1 ? content.length : end);
    const opened = FENCE.exec(line);
    if (fence === null) {
      if (FOOTNOTE_DEFINITION.test(line)) return { pieces: [content], definitions: '' };
      if (previousBlank && at - pieceStart >= pieceSize && /^\S/.test(line)) {
        pieces.push(content.slice(pieceStart, at));
        pieceStart = at;
      }
      if (opened) fence = opened[1];
      else if (LINK_DEFINITION.test(line)) definitions.push(line.trim());
    } else if (opened && opened[1][0] === fence[0] && opened[1].length >= fence.length && line.trim() === opened[1]) {
      fence = null;
    }
    previousBlank = fence === null && line.trim() === '';
    at = next;
  }
  pieces.push(content.slice(pieceStart));
  return { pieces, definitions: pieces.length > 1 ? definitions.join('\n') : '' };
}
