// The Chat view's state and its send routine: retrieval for the turn, logging through the back end,
// the model call and the outcome on the run. The Prompt Lab composer shares the routine through
// `runTurn` and `turnContext`.
import { useMemo, useRef, useState } from 'react';
import type {
  BuildSavedMemoryInjectionResult,
  MessageRow,
  RetrievalHit,
  RetrievalRequest,
  RetrievalResult,
} from '../lib/commands.gen';
import { buildMessageContextBlock, stripContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { errorMessage } from '../lib/errors';
import { retrieve } from '../lib/knowledgeApi';
import { parseMessageAhead } from '../messages/MessageBubble';
import { loadModelProviders, type ModelProvider, type RunRoute } from '../providers/modelProviders';
import { logPromptLabTurn, type PromptLabContext } from './promptLab/promptLabTurn';
import { loadControlSettings } from '../settings/controlSettings';
import { callModelForRun, LoggedModelRunError } from './callModelForRun';
import {
  chatRoute,
  initialTarget,
  keptTarget,
  remoteBlocked,
  targetFor,
  targetProvider,
  type ChatTarget,
} from './chatTarget';
import {
  appendToInsertion,
  clampTopK,
  draftPack,
  INITIAL_RETRIEVAL,
  modelHistory,
  modelUserTurn,
  regenerateText,
  turnText,
  type RetrievalSettings,
} from './chatTurn';
import type { LabScope } from './labScope';
import { logChatTurn, savedMemoryFor, type LabReloads } from './turn/logChatTurn';
import { runContextPack, type ContextLimits } from './turn/turnRecord';
import type { ComposerTab, LabPage } from './useLabPage';

export const NO_THREAD = 'Select a project thread before sending.';
export const REMOTE_BLOCKED = 'Remote model calls are blocked in Settings.';
export const RETRIEVAL_FAILED = 'Failed to retrieve relevant context';
export const SEND_FAILED = 'Failed to send message';
export const NO_USER_MESSAGE = 'No user message found to regenerate from.';
export const NOTHING_TO_ATTACH = 'No retrieval results to attach. Perform a search first.';

// A turn logged without a route: offline, with no provider and no model.
const NO_ROUTE: RunRoute = { mode: 'offline', provider: null, model: null, label: 'Chat' };

export type TurnRole = 'user' | 'assistant';

// Hits a preview retrieved for a query; the send that follows uses them rather than asking again.
export interface PreparedRetrieval {
  query: string;
  hits: RetrievalHit[];
}

export interface WorkflowNotice {
  text: string;
  viewLabel: string;
  to: string;
}

const limitsOf = (): ContextLimits => {
  const c = loadControlSettings().contextPack;
  return {
    maxSavedMemories: c.maxSavedMemories,
    maxSavedMemoryChars: c.maxSavedMemoryChars,
    maxRetrievedFragments: c.maxRetrievedFragments,
    maxCharsPerRetrievedFragment: c.maxCharsPerRetrievedFragment,
  };
};

// scope: what a retrieval searches; packScope: what a context pack records of it.
export function useLabChat(page: LabPage, scope: LabScope, packScope: LabScope) {
  const [providers, setProviders] = useState<ModelProvider[]>(() => loadModelProviders());
  const [target, setTarget] = useState<ChatTarget>(() => initialTarget(providers));
  // The "Remote blocked" indicator uses the settings of the moment the view opened.
  const [allowRemoteAtOpen] = useState(() => loadControlSettings().privacy.allowRemoteProviders);
  const [retrieval, setRetrieval] = useState<RetrievalSettings>(INITIAL_RETRIEVAL);
  const [lastHits, setLastHits] = useState<RetrievalHit[]>([]);
  const [lastQuery, setLastQuery] = useState<string | null>(null);
  const [pendingInsertion, setPendingInsertion] = useState('');
  const [contextPackAttached, setContextPackAttached] = useState(false);
  const [busy, setBusy] = useState(false);
  const [sourcesOpen, setSourcesOpen] = useState(false);
  const [unsavedReply, setUnsavedReply] = useState<string | null>(null);
  const [notice, setNotice] = useState<WorkflowNotice | null>(null);
  const busyRef = useRef(false);
  const abortRef = useRef<AbortController | null>(null);

  const provider = targetProvider(target, providers);
  const blocked = remoteBlocked(provider, allowRemoteAtOpen);
  const enabledProviders = useMemo(() => providers.filter((p) => p.enabled), [providers]);

  const packOf = (hits: readonly RetrievalHit[], query: string | null, recorded: LabScope = packScope) => {
    const limits = limitsOf();
    return draftPack(hits, { ...limits, topK: retrieval.topK, query, mode: retrieval.mode, scope: recorded });
  };

  const retrievalRequestFor = (query: string): RetrievalRequest => ({
    query,
    scope,
    mode: retrieval.mode,
    top_k: retrieval.topK,
  });

  // The pack a chat turn would log with its run and show the model, for the preview.
  const sentPackOf = (hits: readonly RetrievalHit[], query: string, memory: BuildSavedMemoryInjectionResult | null) =>
    runContextPack(
      hits.length > 0 ? retrievalRequestFor(query) : null,
      hits.length > 0 ? { hits: [...hits], used_mode: retrieval.mode, debug: null } : null,
      limitsOf(),
      toSavedMemorySnapshot(memory, query),
      packScope,
    );

  const retrieveForChat = async (text: string): Promise<RetrievalHit[]> => {
    const query = stripContextPack(text).cleaned.trim();
    if (!retrieval.enabled || query === '') return [];
    try {
      const result = await retrieve({ query, scope, mode: retrieval.mode, top_k: retrieval.topK });
      setLastHits(result.hits);
      setLastQuery(query);
      void page.reloads.indexStatus();
      return result.hits;
    } catch (e) {
      console.error('Retrieval failed:', e);
      page.setError(RETRIEVAL_FAILED);
      return [];
    }
  };

  // Busy, a cleared banner and the thread check around one turn. Resolves true once the turn's
  // message is stored; every failure ends in the banner.
  const runTurn = async (work: (threadId: number) => Promise<boolean>): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    page.setError(null);
    setUnsavedReply(null);
    try {
      if (page.threadId === null) {
        page.setError(NO_THREAD);
        return false;
      }
      return await work(page.threadId);
    } catch (e) {
      page.setError(errorMessage(e) || SEND_FAILED);
      return false;
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  // What logging a turn needs from the page, for the chat and the Prompt Lab alike.
  const turnContext = () => ({
    threadId: page.threadId,
    projectId: page.projectId,
    sessionId: page.sessionId,
    forceNewSession: page.newSessionOnNextSend,
    scope,
    packScope,
    retrieval,
    lastHits,
    lastQuery,
    limits: limitsOf(),
    reloads: page.reloads,
    // The session the back end used becomes the selected one.
    afterLogged: (sessionId: number) => {
      page.setSessionId(sessionId);
      page.setNewSessionOnNextSend(false);
    },
  });

  const callModel = async (
    threadId: number,
    route: RunRoute,
    chosen: ModelProvider,
    logged: { run_id: number; session_id: number },
    history: MessageRow[],
    userTurn: string,
    readSession: () => boolean,
  ) => {
    const controller = new AbortController();
    abortRef.current = controller;
    // The session read that logging left for now, once the reply is stored (or the call failed).
    const sessionRead = () => (readSession() ? page.reloads.sessionMessages(logged.session_id) : Promise.resolve());
    // Only the reply was added to the session: it joins the shown list as stored, rather than the
    // whole session being read again, as soon as it is stored.
    let shown: Promise<void> = Promise.resolve();
    try {
      await callModelForRun({
        runId: logged.run_id,
        sessionId: logged.session_id,
        provider: chosen,
        model: route.model ?? '',
        messages: modelHistory(history, userTurn),
        allowRemoteProviders: loadControlSettings().privacy.allowRemoteProviders,
        signal: controller.signal,
        onReply: parseMessageAhead,
        onStored: (message) => {
          shown = page.showStoredMessage(threadId, logged.session_id, message);
        },
      });
      await Promise.all([shown, page.reloads.threadRuns(), sessionRead()]);
    } catch (e) {
      const failure = e instanceof LoggedModelRunError ? e : null;
      page.setError(failure?.stopped ? failure.message : `Model call failed: ${errorMessage(e)}`);
      if (failure?.unsavedReply) setUnsavedReply(failure.unsavedReply);
      await Promise.all([page.reloads.threadRuns(), sessionRead()]);
    } finally {
      abortRef.current = null;
    }
  };

  // The Prompt Lab's turns record what the Lab last retrieved; they retrieve nothing themselves.
  const promptLabContext = (threadId: number): PromptLabContext => {
    const ctx = turnContext();
    return {
      threadId,
      projectId: ctx.projectId,
      sessionId: ctx.sessionId,
      forceNewSession: ctx.forceNewSession,
      retrieval: {
        lastQuery: ctx.lastQuery,
        lastHits: ctx.lastHits,
        scope: ctx.scope,
        packScope: ctx.packScope,
        mode: ctx.retrieval.mode,
        topK: ctx.retrieval.topK,
      },
      limits: ctx.limits,
    };
  };

  // route: undefined for the chosen target, null for a turn logged with no route at all.
  // prepared: what a preview retrieved for this text, used instead of asking again.
  const send = (text: string, role: TurnRole, route?: RunRoute | null, prepared?: PreparedRetrieval) =>
    runTurn(async (threadId) => {
      const trimmed = text.trim();
      const { cleaned } = stripContextPack(trimmed);
      const pending = pendingInsertion.trim();
      if (pending !== '' && trimmed.startsWith(pending)) {
        setPendingInsertion('');
        setContextPackAttached(false);
      }
      // The saved memory depends only on the turn's own words: asked beside the retrieval, the
      // turn waits for the back end once where it would wait twice.
      const retrieves = retrieval.enabled && role === 'user';
      const reuse = prepared && prepared.query === cleaned ? prepared.hits : null;
      const retrieving = retrieves && !reuse ? retrieveForChat(trimmed) : null;
      const limits = limitsOf();
      const memory = savedMemoryFor({ role, projectId: page.projectId, threadId, memoryQuery: cleaned, limits });
      let retrievalRequest: RetrievalRequest | null = null;
      let retrievalResult: RetrievalResult | null = null;
      let textToSend = trimmed;
      if (retrieves) {
        const hits = reuse ?? (await retrieving) ?? [];
        if (hits.length > 0) {
          retrievalRequest = retrievalRequestFor(cleaned);
          retrievalResult = { hits, used_mode: retrieval.mode, debug: null };
          textToSend = turnText(trimmed, hits, retrieval.autoInsert, (h) => packOf(h, cleaned)).textToSend;
        }
      }
      const registry = loadModelProviders();
      const settings = loadControlSettings();
      const turnRoute = route === undefined ? chatRoute(target, registry) : (route ?? NO_ROUTE);
      const chosen = turnRoute.provider ? (registry.find((p) => p.id === turnRoute.provider) ?? null) : null;
      if (remoteBlocked(chosen, settings.privacy.allowRemoteProviders)) {
        page.setError(REMOTE_BLOCKED);
        return false;
      }
      const shownBefore = page.messages;
      const ctx = turnContext();
      const callsModel = role === 'user' && !!chosen && !!turnRoute.model?.trim() && turnRoute.mode !== 'offline';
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
          mode: turnRoute.mode,
          provider: turnRoute.provider,
          model: turnRoute.model,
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
      const modelCall =
        callsModel && chosen
          ? callModel(
              threadId,
              turnRoute,
              chosen,
              logged,
              shownBefore,
              modelUserTurn(logged.contextPack, textToSend),
              () => sessionLeftUnread,
            )
          : null;
      await Promise.all([logged.reloaded, modelCall]);
      return true;
    });

  const stop = () => abortRef.current?.abort();

  // A new user turn of the composer tab in use, with no route: logged offline, no model called.
  const regenerate = async (messageId: number, tab: ComposerTab = 'chat') => {
    const text = regenerateText(page.messages, messageId);
    if (text === null) {
      page.setError(NO_USER_MESSAGE);
      return;
    }
    if (tab === 'chat') {
      await send(text, 'user', null);
      return;
    }
    await runTurn(async (threadId) => {
      const outcome = await logPromptLabTurn(promptLabContext(threadId), text, null, page.reloads);
      if (outcome.kind === 'single') turnContext().afterLogged(outcome.sessionId);
      return true;
    });
  };

  const insertHits = (hits: readonly RetrievalHit[]) => {
    if (hits.length > 0) setPendingInsertion(packOf(hits, lastQuery));
  };

  const attachContextPack = () => {
    if (lastHits.length === 0) {
      page.setError(NOTHING_TO_ATTACH);
      return;
    }
    setPendingInsertion(packOf(lastHits, lastQuery));
    setContextPackAttached(true);
  };

  const addMessageAsContext = (message: MessageRow) => {
    setPendingInsertion((pending) => appendToInsertion(pending, buildMessageContextBlock(message)));
    setContextPackAttached(true);
  };

  const applyHandoff = (hits: RetrievalHit[], query: string | null, packScope: LabScope) => {
    setLastHits(hits);
    setLastQuery(query);
    setPendingInsertion(packOf(hits, query, packScope));
    setContextPackAttached(true);
    setSourcesOpen(true);
  };

  const chooseProvider = (providerId: string) =>
    setTarget(targetFor(providers.find((p) => p.id === providerId) ?? null));
  const refreshProviders = () => {
    const fresh = loadModelProviders();
    setProviders(fresh);
    setTarget((t) => keptTarget(t, fresh));
  };
  const setTopK = (entry: string | number) => setRetrieval((r) => ({ ...r, topK: clampTopK(entry) }));

  return {
    providers,
    enabledProviders,
    target,
    setTarget,
    provider,
    blocked,
    retrieval,
    setRetrieval,
    setTopK,
    lastHits,
    lastQuery,
    pendingInsertion,
    setPendingInsertion,
    contextPackAttached,
    setContextPackAttached,
    busy,
    sourcesOpen,
    setSourcesOpen,
    unsavedReply,
    notice,
    setNotice,
    packOf,
    sentPackOf,
    retrieveForChat,
    runTurn,
    turnContext,
    promptLabContext,
    send,
    stop,
    regenerate,
    insertHits,
    attachContextPack,
    addMessageAsContext,
    applyHandoff,
    chooseProvider,
    refreshProviders,
  };
}

export type LabChat = ReturnType<typeof useLabChat>;
