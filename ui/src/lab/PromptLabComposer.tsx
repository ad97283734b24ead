// Where the Prompt Lab composer sits inside the Chat view. It shares the page's message list and
// send routine: `chat.runTurn` guards a turn (busy, banner, thread check) and `chat.turnContext()`
// gives what `logChatTurn` needs; `chat.attachContextPack` and `chat.packOf` serve its Context tab;
// `ContextPreviewDialog` and `useSavedMemoryPreview` are shared with the chat composer. After a
// comparison the page opens the group and the drawer through `onOpenGroup` and `onOpenRun`.
// Until the Prompt Lab is built this shows a short note.
import type { LabChat } from './useLabChat';

export interface PromptLabComposerProps {
  chat: LabChat;
  threadId: number | null;
  projectId: number | null;
  onOpenRun: (runId: number) => void;
  onOpenGroup: (groupId: number, sampleRunId: number | null) => void;
}

export function PromptLabComposer(_props: PromptLabComposerProps) {
  return (
    <div className="rounded-md border border-dashed border-line-strong px-3 py-4 text-center text-sm text-muted">
      The Prompt Lab composer is not available yet. Use the Chat composer to log runs.
    </div>
  );
}
