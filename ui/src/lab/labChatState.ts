// What the Lab's Chat view holds between turns, and how each step moves it: a pure reducer, so that
// a hand-off or a sent draft changes the hits, the draft insertion and the pack flag in one step.
import type { RetrievalHit } from '../lib/commands.gen';
import type { ModelProvider } from '../providers/modelProviders';
import { initialTarget, keptTarget, targetFor, type ChatTarget } from './chatTarget';
import { appendToInsertion, clampTopK, INITIAL_RETRIEVAL, type RetrievalSettings } from './chatTurn';

export interface WorkflowNotice {
  text: string;
  viewLabel: string;
  to: string;
}

export interface LabChatState {
  providers: ModelProvider[];
  target: ChatTarget;
  retrieval: RetrievalSettings;
  // What the last retrieval found, and for which query.
  lastHits: RetrievalHit[];
  lastQuery: string | null;
  // Text waiting to be put into the composer's draft.
  pendingInsertion: string;
  contextPackAttached: boolean;
  sourcesOpen: boolean;
  busy: boolean;
  // The model's reply that could not be stored, shown so that it is not lost.
  unsavedReply: string | null;
  notice: WorkflowNotice | null;
}

export type LabChatAction =
  | { type: 'providers loaded'; providers: ModelProvider[] }
  | { type: 'provider chosen'; providerId: string }
  | { type: 'target'; target: ChatTarget }
  | { type: 'retrieval'; retrieval: RetrievalSettings }
  | { type: 'top k'; entry: string | number }
  | { type: 'retrieved'; hits: RetrievalHit[]; query: string }
  // A turn's text went out: a pending insertion it begins with has been used.
  | { type: 'sent'; text: string }
  | { type: 'insertion'; text: string }
  | { type: 'pack attached'; pack: string }
  | { type: 'message added'; block: string }
  // Hits handed over from elsewhere become the last retrieval, attached as a pack.
  | { type: 'handoff'; hits: RetrievalHit[]; query: string | null; pack: string }
  | { type: 'sources open'; open: boolean }
  | { type: 'turn started' }
  | { type: 'turn ended' }
  | { type: 'unsaved reply'; text: string }
  | { type: 'notice'; notice: WorkflowNotice | null };

export function initialLabChat(providers: ModelProvider[]): LabChatState {
  return {
    providers,
    target: initialTarget(providers),
    retrieval: INITIAL_RETRIEVAL,
    lastHits: [],
    lastQuery: null,
    pendingInsertion: '',
    contextPackAttached: false,
    sourcesOpen: false,
    busy: false,
    unsavedReply: null,
    notice: null,
  };
}

export function labChat(state: LabChatState, action: LabChatAction): LabChatState {
  switch (action.type) {
    case 'providers loaded':
      return { ...state, providers: action.providers, target: keptTarget(state.target, action.providers) };
    case 'provider chosen':
      return { ...state, target: targetFor(state.providers.find((p) => p.id === action.providerId) ?? null) };
    case 'target':
      return { ...state, target: action.target };
    case 'retrieval':
      return { ...state, retrieval: action.retrieval };
    case 'top k':
      return { ...state, retrieval: { ...state.retrieval, topK: clampTopK(action.entry) } };
    case 'retrieved':
      return { ...state, lastHits: action.hits, lastQuery: action.query };
    case 'sent': {
      const pending = state.pendingInsertion.trim();
      return pending !== '' && action.text.startsWith(pending)
        ? { ...state, pendingInsertion: '', contextPackAttached: false }
        : state;
    }
    case 'insertion':
      return { ...state, pendingInsertion: action.text };
    case 'pack attached':
      return { ...state, pendingInsertion: action.pack, contextPackAttached: true };
    case 'message added':
      return {
        ...state,
        pendingInsertion: appendToInsertion(state.pendingInsertion, action.block),
        contextPackAttached: true,
      };
    case 'handoff':
      return {
        ...state,
        lastHits: action.hits,
        lastQuery: action.query,
        pendingInsertion: action.pack,
        contextPackAttached: true,
        sourcesOpen: true,
      };
    case 'sources open':
      return { ...state, sourcesOpen: action.open };
    case 'turn started':
      return { ...state, busy: true, unsavedReply: null };
    case 'turn ended':
      return { ...state, busy: false };
    case 'unsaved reply':
      return { ...state, unsavedReply: action.text };
    case 'notice':
      return { ...state, notice: action.notice };
  }
}
