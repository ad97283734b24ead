// The Prompt Lab inside the Chat view: the form with the page's context, its sends going through
// the Lab's send routine. A comparison opens in the comparison view with its first run's details.
import type { LabChat } from './useLabChat';
import type { PromptLabInputs } from './promptLab/promptAssembly';
import { PromptLabForm } from './promptLab/PromptLabForm';
import { logPromptLabTurn } from './promptLab/promptLabTurn';

export interface PromptLabComposerProps {
  chat: LabChat;
  threadId: number | null;
  projectId: number | null;
  onOpenRun: (runId: number) => void;
  onOpenGroup: (groupId: number, sampleRunId: number | null) => void;
}

export function PromptLabComposer({ chat, threadId, projectId, onOpenRun, onOpenGroup }: PromptLabComposerProps) {
  const send = async (prompt: string, _role: 'user', inputs: PromptLabInputs) => {
    await chat.runTurn(async (tid) => {
      const ctx = chat.turnContext();
      const outcome = await logPromptLabTurn(chat.promptLabContext(tid), prompt, inputs, ctx.reloads);
      if (outcome.kind === 'single') {
        ctx.afterLogged(outcome.sessionId);
        return true;
      }
      ctx.afterLogged(outcome.result.session_id);
      const [first] = outcome.result.run_ids;
      onOpenGroup(outcome.result.run_group_id, first);
      onOpenRun(first);
      return true;
    });
  };

  return (
    <PromptLabForm
      threadId={threadId}
      projectId={projectId}
      busy={chat.busy}
      contextPackAttached={chat.contextPackAttached}
      contextPack={chat.packOf(chat.lastHits, chat.lastQuery)}
      onAttachContext={chat.attachContextPack}
      onSend={send}
    />
  );
}
