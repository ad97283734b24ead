// The Chat view's state and its send routine: retrieval for the turn, logging through the back end,
// the model call and the outcome on the run. The Prompt Lab composer shares the routine through
// `runTurn` and `turnContext`. The state moves through the pure `labChat` reducer.
import { useMemo, useReducer, useRef, useState } from 'react';
import type { BuildSavedMemoryInjectionResult, MessageRow, RetrievalHit, RetrievalRequest } from '../lib/commands.gen';
import { buildMessageContextBlock, stripContextPack, toSavedMemorySnapshot } from '../lib/contextPack';
import { errorMessage } from '../lib/errors';
import { retrieve } from '../lib/knowledgeApi';
import { loadModelProviders, type RunRoute } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { remoteBlocked, targetProvider, type ChatTarget } from './chatTarget';
import { draftPack, regenerateText, type RetrievalSettings } from './chatTurn';
import { initialLabChat, labChat, type WorkflowNotice } from './labChatState';
import type { LabScope } from './labScope';
import { logPromptLabTurn, type PromptLabContext } from './promptLab/promptLabTurn';
import { sendChatTurn, type PreparedRetrieval, type TurnRole } from './sendChatTurn';
import { runContextPack, type ContextLimits } from './turn/turnRecord';
import type { ComposerTab, LabPage } from './useLabPage';

export const NO_THREAD = 'Select a project thread before sending.';
export const RETRIEVAL_FAILED = 'Failed to retrieve relevant context';
export const SEND_FAILED = 'Failed to send message';
export const NO_USER_MESSAGE = 'No user message found to regenerate from.';
export const NOTHING_TO_ATTACH = 'No retrieval results to attach. Perform a search first.';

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
  const [state, dispatch] = useReducer(labChat, undefined, () => initialLabChat(loadModelProviders()));
  const { providers, target, retrieval, lastHits, lastQuery } = state;
  // The "Remote blocked" indicator uses the settings of the moment the view opened.
  const [allowRemoteAtOpen] = useState(() => loadControlSettings().privacy.allowRemoteProviders);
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
      dispatch({ type: 'retrieved', hits: result.hits, query });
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
    dispatch({ type: 'turn started' });
    page.setError(null);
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
      dispatch({ type: 'turn ended' });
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

  // prepared: what a preview retrieved for this text, used instead of asking again.
  const send = (text: string, role: TurnRole, route?: RunRoute | null, prepared?: PreparedRetrieval) =>
    runTurn((threadId) =>
      sendChatTurn(
        {
          page,
          target,
          retrieval,
          packScope,
          limits: limitsOf,
          context: turnContext,
          retrieve: retrieveForChat,
          retrievalRequestFor,
          packOf,
          onModelCall: (controller) => (abortRef.current = controller),
          onUnsavedReply: (reply) => dispatch({ type: 'unsaved reply', text: reply }),
        },
        threadId,
        { text, role, route, prepared },
      ),
    );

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
    if (hits.length > 0) dispatch({ type: 'insertion', text: packOf(hits, lastQuery) });
  };

  const attachContextPack = () => {
    if (lastHits.length === 0) {
      page.setError(NOTHING_TO_ATTACH);
      return;
    }
    dispatch({ type: 'pack attached', pack: packOf(lastHits, lastQuery) });
  };

  const addMessageAsContext = (message: MessageRow) =>
    dispatch({ type: 'message added', block: buildMessageContextBlock(message) });

  const applyHandoff = (hits: RetrievalHit[], query: string | null, packScope: LabScope) =>
    dispatch({ type: 'handoff', hits, query, pack: packOf(hits, query, packScope) });

  return {
    providers,
    enabledProviders,
    target,
    setTarget: (next: ChatTarget) => dispatch({ type: 'target', target: next }),
    provider,
    blocked,
    retrieval,
    setRetrieval: (next: RetrievalSettings) => dispatch({ type: 'retrieval', retrieval: next }),
    setTopK: (entry: string | number) => dispatch({ type: 'top k', entry }),
    lastHits,
    lastQuery,
    pendingInsertion: state.pendingInsertion,
    setPendingInsertion: (text: string) => dispatch({ type: 'insertion', text }),
    contextPackAttached: state.contextPackAttached,
    busy: state.busy,
    sourcesOpen: state.sourcesOpen,
    setSourcesOpen: (open: boolean) => dispatch({ type: 'sources open', open }),
    unsavedReply: state.unsavedReply,
    notice: state.notice,
    setNotice: (notice: WorkflowNotice | null) => dispatch({ type: 'notice', notice }),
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
    chooseProvider: (providerId: string) => dispatch({ type: 'provider chosen', providerId }),
    refreshProviders: () => dispatch({ type: 'providers loaded', providers: loadModelProviders() }),
  };
}

export type LabChat = ReturnType<typeof useLabChat>;
