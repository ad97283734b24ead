// One chat turn once its thread is known: the retrieval for its words (or the hits a preview
// found), the saved memory asked beside it, the turn logged with its run, and the model call.
import type { RetrievalHit, RetrievalRequest, RetrievalResult } from '../lib/commands.gen';
import { stripContextPack } from '../lib/contextPack';
import { loadModelProviders, type RunRoute } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { askModelForTurn } from './askModelForTurn';
import { asksModel, remoteBlocked, turnRoute, type ChatTarget } from './chatTarget';
import { modelUserTurn, turnText, type RetrievalSettings } from './chatTurn';
import type { LabScope } from './labScope';
import { logChatTurn, savedMemoryFor, type LabReloads } from './turn/logChatTurn';
import type { ContextLimits } from './turn/turnRecord';
import type { LabPage } from './useLabPage';

export const REMOTE_BLOCKED = 'Remote model calls are blocked in Settings.';

export type TurnRole = 'user' | 'assistant';

// Hits a preview retrieved for a query; the send that follows uses them rather than asking again.
export interface PreparedRetrieval {
  query: string;
  hits: RetrievalHit[];
}

export interface ChatTurnInput {
  text: string;
  role: TurnRole;
  // undefined for the chosen target, null for a turn logged with no route at all.
  route?: RunRoute | null;
  prepared?: PreparedRetrieval;
}

// What the Chat view lends a turn.
export interface ChatTurnSetup {
  page: LabPage;
  target: ChatTarget;
  retrieval: RetrievalSettings;
  packScope: LabScope;
  limits: () => ContextLimits;
  context: () => {
    projectId: number | null;
    sessionId: number | null;
    forceNewSession: boolean;
    afterLogged: (sessionId: number) => void;
  };
  retrieve: (text: string) => Promise<RetrievalHit[]>;
  retrievalRequestFor: (query: string) => RetrievalRequest;
  packOf: (hits: readonly RetrievalHit[], query: string) => string;
  // The model call's controller while it runs, null once it ended.
  onModelCall: (controller: AbortController | null) => void;
  onUnsavedReply: (text: string) => void;
}

// Resolves true once the turn's message is stored; a refused turn shows its reason and gives false.
export async function sendChatTurn(setup: ChatTurnSetup, threadId: number, input: ChatTurnInput): Promise<boolean> {
  const { page, retrieval, packScope } = setup;
  const { role, prepared } = input;
  const trimmed = input.text.trim();
  const { cleaned } = stripContextPack(trimmed);
  // The saved memory depends only on the turn's own words: asked beside the retrieval, the
  // turn waits for the back end once where it would wait twice.
  const retrieves = retrieval.enabled && role === 'user';
  const reuse = prepared && prepared.query === cleaned ? prepared.hits : null;
  const retrieving = retrieves && !reuse ? setup.retrieve(trimmed) : null;
  const limits = setup.limits();
  const memory = savedMemoryFor({ role, projectId: page.projectId, threadId, memoryQuery: cleaned, limits });
  let retrievalRequest: RetrievalRequest | null = null;
  let retrievalResult: RetrievalResult | null = null;
  let textToSend = trimmed;
  if (retrieves) {
    const hits = reuse ?? (await retrieving) ?? [];
    if (hits.length > 0) {
      retrievalRequest = setup.retrievalRequestFor(cleaned);
      retrievalResult = { hits, used_mode: retrieval.mode, debug: null };
      textToSend = turnText(trimmed, hits, retrieval.autoInsert, (h) => setup.packOf(h, cleaned)).textToSend;
    }
  }
  const { route, provider } = turnRoute(input.route, setup.target, loadModelProviders());
  if (remoteBlocked(provider, loadControlSettings().privacy.allowRemoteProviders)) {
    page.setError(REMOTE_BLOCKED);
    return false;
  }
  const shownBefore = page.messages;
  const ctx = setup.context();
  const callsModel = asksModel(role, route, provider);
  // With a model to ask, the stored message joins the list as the page sent it, and its session
  // is read once the reply is stored: read at once, the whole session would hold up storing the
  // reply behind it, as the back end answers in order.
  let sessionLeftUnread = false;
  const reloads: LabReloads = callsModel
    ? {
        ...page.reloads,
        sessionMessages: async (sid, messageId) => {
          const row = { id: messageId ?? -1, role, content: textToSend, created_at: new Date().toISOString() };
          if (messageId !== undefined && page.showLoggedMessage(threadId, sid, row)) sessionLeftUnread = true;
          else await page.reloads.sessionMessages(sid);
        },
      }
    : page.reloads;
  const logged = await logChatTurn(
    {
      threadId,
      projectId: ctx.projectId,
      role,
      textToSend,
      memoryQuery: cleaned,
      mode: route.mode,
      provider: route.provider,
      model: route.model,
      sessionKind: 'chat',
      sessionTitle: 'Chat Session',
      runTitle: 'Chat Run',
      sessionId: ctx.sessionId,
      forceNewSession: ctx.forceNewSession,
      retrievalRequest,
      retrievalResult,
      packScope,
      limits,
    },
    reloads,
    memory,
  );
  ctx.afterLogged(logged.session_id);
  // The model is asked at once; the small lists read after logging arrive meanwhile.
  let modelCall: Promise<void> | null = null;
  if (callsModel && provider) {
    const controller = new AbortController();
    setup.onModelCall(controller);
    modelCall = askModelForTurn(page, {
      threadId,
      route,
      provider,
      logged,
      history: shownBefore,
      userTurn: modelUserTurn(logged.contextPack, textToSend),
      sessionLeftUnread: () => sessionLeftUnread,
      signal: controller.signal,
      onUnsavedReply: setup.onUnsavedReply,
    }).finally(() => setup.onModelCall(null));
  }
  await Promise.all([logged.reloaded, modelCall]);
  return true;
}
