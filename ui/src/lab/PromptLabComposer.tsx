// Where the Prompt Lab composer sits inside the Chat view. It shares the page's message list and
// send routine: `chat.runTurn` guards a turn (busy, banner, thread check) and `chat.turnContext()`
// gives what `logChatTurn` needs; `chat.attachContextPack` and `chat.packOf` serve its Context tab.
// Until the Prompt Lab is built this shows a short note.
import type { LabChat } from './useLabChat';

export interface PromptLabComposerProps {
  chat: LabChat;
  threadId: number | null;
  projectId: number | null;
}

export function PromptLabComposer(_props: PromptLabComposerProps) {
  return (
    <div className="rounded-md border border-dashed border-line-strong px-3 py-4 text-center text-sm text-muted">
      The Prompt Lab composer is not available yet. Use the Chat composer to log runs.
    </div>
  );
}
