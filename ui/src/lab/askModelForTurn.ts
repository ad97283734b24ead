// The model call of a logged chat turn: the reply joins the shown list as soon as it is stored, and
// a failure ends in the banner with the reply that could not be stored kept for the user.
import type { MessageRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { parseMessageAhead } from '../messages/MessageBubble';
import type { ModelProvider, RunRoute } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { callModelForRun, LoggedModelRunError } from './callModelForRun';
import { modelHistory } from './chatTurn';
import type { LabPage } from './useLabPage';

export interface TurnModelCall {
  threadId: number;
  route: RunRoute;
  provider: ModelProvider;
  logged: { run_id: number; session_id: number };
  // The messages shown before the turn, the model's history.
  history: MessageRow[];
  userTurn: string;
  // Whether logging left the session's read for now, to be done once the reply is stored.
  sessionLeftUnread: () => boolean;
  signal: AbortSignal;
  onUnsavedReply: (text: string) => void;
}

export async function askModelForTurn(page: LabPage, call: TurnModelCall): Promise<void> {
  const { threadId, logged } = call;
  const sessionRead = () =>
    call.sessionLeftUnread() ? page.reloads.sessionMessages(logged.session_id) : Promise.resolve();
  // Only the reply was added to the session: it joins the shown list as stored, rather than the
  // whole session being read again, as soon as it is stored.
  let shown: Promise<void> = Promise.resolve();
  try {
    await callModelForRun({
      runId: logged.run_id,
      sessionId: logged.session_id,
      provider: call.provider,
      model: call.route.model ?? '',
      messages: modelHistory(call.history, call.userTurn),
      allowRemoteProviders: loadControlSettings().privacy.allowRemoteProviders,
      signal: call.signal,
      onReply: parseMessageAhead,
      onStored: (message) => {
        shown = page.showStoredMessage(threadId, logged.session_id, message);
      },
    });
    await Promise.all([shown, page.reloads.threadRuns(), sessionRead()]);
  } catch (e) {
    const failure = e instanceof LoggedModelRunError ? e : null;
    page.setError(failure?.stopped ? failure.message : `Model call failed: ${errorMessage(e)}`);
    if (failure?.unsavedReply) call.onUnsavedReply(failure.unsavedReply);
    await Promise.all([page.reloads.threadRuns(), sessionRead()]);
  }
}
