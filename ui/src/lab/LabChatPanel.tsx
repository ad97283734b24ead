// The Chat view: top bar and controls, the error banner and workflow notice, the message list with
// the retrieval results and sources, and the composer area hosting the chat or the Prompt Lab.
import { useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { StatusBanner } from '../components/StatusBanner';
import type { MessageRow, RetrievalHit } from '../lib/commands.gen';
import { getIndexStatus } from '../lib/knowledgeApi';
import { createItem, createProposal } from '../memory/memoryApi';
import type { RunProvenanceSummary } from '../messages/messageDisplay';
import { CreateMemoryProposalFromMessageModal } from '../memory/CreateMemoryProposalFromMessageModal';
import { SaveResponseAsMemoryModal } from '../memory/SaveResponseAsMemoryModal';
import { PromptLabComposer } from './PromptLabComposer';
import { loadControlSettings } from '../settings/controlSettings';
import { ChatComposer } from './ChatComposer';
import { ChatControls, ChatTopBar } from './ChatControls';
import { targetLabel } from './chatTarget';
import { LabMessageList, type LabMessageActions } from './LabMessageList';
import { messagePlacePath } from './navigatorView';
import { keepUnchangedProvenance, matchProvenance } from './provenance';
import { RetrievalResultsCard } from './RetrievalResultsCard';
import { SourcesPanel } from './SourcesPanel';
import type { LabChat } from './useLabChat';
import type { ComposerTab, LabPage } from './useLabPage';

export interface LabChatPanelProps {
  page: LabPage;
  chat: LabChat;
  composerTab: ComposerTab;
  onOpenRun: (runId: number) => void;
  onOpenGroup: (groupId: number, sampleRunId: number | null) => void;
}

const REMOTE_PREVIEW_WARNING = 'Remote provider calls are blocked by Privacy settings.';

export function LabChatPanel({ page, chat, composerTab, onOpenRun, onOpenGroup }: LabChatPanelProps) {
  const navigate = useNavigate();
  const [controlsOpen, setControlsOpen] = useState(false);
  const [sourcesCollapsed, setSourcesCollapsed] = useState(false);
  const [composerCollapsed, setComposerCollapsed] = useState(false);
  const [proposalMessage, setProposalMessage] = useState<MessageRow | null>(null);
  const [memoryMessage, setMemoryMessage] = useState<MessageRow | null>(null);
  // Matches that say what they said before keep their objects, so a stored reply or reloaded runs
  // re-render only the rows whose run changed.
  const shownProvenance = useRef(new Map<number, RunProvenanceSummary>());
  const provenance = useMemo(() => {
    shownProvenance.current = keepUnchangedProvenance(
      shownProvenance.current,
      matchProvenance(page.messages, page.runs),
    );
    return shownProvenance.current;
  }, [page.messages, page.runs]);
  const goTo = (hit: RetrievalHit) => navigate(messagePlacePath(hit, page.projects));
  // The rows' actions stay the same functions across renders and read the panel as it is now.
  const now = useRef({ page, chat, composerTab, onOpenRun, goTo });
  now.current = { page, chat, composerTab, onOpenRun, goTo };
  const actions = useMemo<LabMessageActions>(() => {
    const messageById = (id: number) => now.current.page.messages.find((m) => m.id === id) ?? null;
    return {
      onOpenRun: (runId) => now.current.onOpenRun(runId),
      onRegenerate: (id) => void now.current.chat.regenerate(id, now.current.composerTab),
      onUseAsContext: (id) => {
        const m = messageById(id);
        if (m) now.current.chat.addMessageAsContext(m);
      },
      onCreateProposal: (id) => setProposalMessage(messageById(id)),
      onSaveAsMemory: (id) => setMemoryMessage(messageById(id)),
    };
  }, []);
  const defaultScope = loadControlSettings().memoryPolicy.defaultMemoryScope;

  const showCard = chat.retrieval.enabled && chat.sourcesOpen && chat.lastHits.length > 0;
  const { lastHits, lastQuery } = chat;
  const head = useMemo(
    () =>
      showCard && (
        <RetrievalResultsCard
          hits={lastHits}
          query={lastQuery}
          onInsert={(hits) => now.current.chat.insertHits(hits)}
          onGoTo={(hit) => now.current.goTo(hit)}
        />
      ),
    [showCard, lastHits, lastQuery],
  );
  const showEmpty = page.messages.length === 0 && !(chat.sourcesOpen && chat.lastHits.length > 0);
  const tabName = composerTab === 'chat' ? '💬 Chat' : '🧪 Prompt Lab';
  // The Prompt Lab form stands at its full height under the list, which keeps close to half the
  // view so the conversation stays readable while composing; when the window is too low for both
  // the whole view scrolls, so that each field is reached without a second scroll box around it.
  const composerGrows = composerTab === 'prompt-lab' && !composerCollapsed;

  return (
    <section
      aria-label="Chat"
      className={`@container flex h-full min-h-0 flex-col gap-2 p-2 sm:p-3 ${composerGrows ? 'overflow-y-auto' : ''}`}
    >
      <ChatTopBar
        chat={chat}
        indexStatus={page.indexStatus}
        controlsOpen={controlsOpen}
        onToggleControls={() => setControlsOpen((o) => !o)}
      />
      {controlsOpen && (
        <ChatControls
          chat={chat}
          indexStatus={page.indexStatus}
          onIndexStatus={page.setIndexStatus}
          onError={page.setError}
          loadIndexStatus={getIndexStatus}
        />
      )}
      {page.error && <StatusBanner tone="error">{page.error}</StatusBanner>}
      {chat.notice && (
        <div
          role="status"
          className="flex items-center gap-2 rounded-md border border-success-line bg-success-soft px-3 py-1.5 text-sm text-success"
        >
          <span>{chat.notice.text}</span>
          <button type="button" onClick={() => navigate(chat.notice!.to)} className="font-medium underline">
            {chat.notice.viewLabel}
          </button>
          <button
            type="button"
            aria-label="Dismiss workflow notice"
            onClick={() => chat.setNotice(null)}
            className="ml-auto rounded px-1.5 hover:bg-hover"
          >
            x
          </button>
        </div>
      )}
      {/* Narrow: an open sources panel takes the place of the list; wide: it stands beside it. */}
      <div className={`flex min-h-0 flex-1 flex-col gap-2 @2xl:flex-row ${composerGrows ? 'min-h-[45%]' : ''}`}>
        {chat.sourcesOpen && (
          <div
            className={`order-first flex min-h-0 min-w-0 @2xl:order-last @2xl:flex-none ${sourcesCollapsed ? '' : 'flex-1'}`}
          >
            <SourcesPanel
              hits={chat.lastHits}
              query={chat.lastQuery}
              busy={chat.busy}
              error={page.error}
              collapsed={sourcesCollapsed}
              onToggleCollapsed={() => setSourcesCollapsed((c) => !c)}
              onInsert={() => chat.insertHits(chat.lastHits)}
              onGoTo={goTo}
            />
          </div>
        )}
        <div
          className={`min-h-0 min-w-0 flex-1 flex-col @2xl:flex ${chat.sourcesOpen && !sourcesCollapsed ? 'hidden' : 'flex'}`}
        >
          <LabMessageList
            messages={page.messages}
            provenance={provenance}
            showEmpty={showEmpty}
            followKey={`${chat.busy}-${composerTab}`}
            unsavedReply={chat.unsavedReply}
            head={head}
            actions={actions}
          />
        </div>
      </div>
      <div
        className={`rounded-lg border border-line bg-panel p-2 ${composerGrows ? 'flex flex-none flex-col' : 'shrink-0'}`}
      >
        <div className="mb-1 flex shrink-0 items-center justify-between gap-2">
          <h3 className="text-[0.7rem] font-semibold tracking-wide text-muted uppercase">
            {composerCollapsed ? tabName : composerTab === 'chat' ? 'Chat Composer' : 'Prompt Lab Composer'}
          </h3>
          <button
            type="button"
            onClick={() => setComposerCollapsed((c) => !c)}
            className="text-xs font-medium text-accent-text hover:underline"
          >
            {composerCollapsed ? 'Expand composer' : 'Collapse composer'}
          </button>
        </div>
        {!composerCollapsed &&
          (composerTab === 'chat' ? (
            <ChatComposer
              threadId={page.threadId}
              projectId={page.projectId}
              busy={chat.busy}
              disabled={chat.blocked}
              targetLabel={targetLabel(chat.target, chat.providers)}
              warnings={chat.blocked ? [REMOTE_PREVIEW_WARNING] : []}
              autoInsert={chat.retrieval.enabled && chat.retrieval.autoInsert}
              pendingInsertion={chat.pendingInsertion}
              onPendingInsertionCleared={() => chat.setPendingInsertion('')}
              retrieveForChat={chat.retrieveForChat}
              packOf={chat.packOf}
              sentPackOf={chat.sentPackOf}
              onSend={(text, role, prepared) => chat.send(text, role, undefined, prepared)}
            />
          ) : (
            <PromptLabComposer
              chat={chat}
              threadId={page.threadId}
              projectId={page.projectId}
              onOpenRun={onOpenRun}
              onOpenGroup={onOpenGroup}
            />
          ))}
      </div>
      {proposalMessage && (
        <CreateMemoryProposalFromMessageModal
          isOpen
          message={proposalMessage}
          defaultScope={defaultScope}
          selectedProjectId={page.projectId}
          selectedThreadId={page.threadId}
          sourceRunId={provenance.get(proposalMessage.id)?.run_id ?? null}
          onClose={() => setProposalMessage(null)}
          onCreate={createProposal}
          onCreated={(id) =>
            chat.setNotice({ text: `Proposal #${id} created.`, viewLabel: 'View', to: `/proposals?proposalId=${id}` })
          }
        />
      )}
      {memoryMessage && (
        <SaveResponseAsMemoryModal
          isOpen
          message={memoryMessage}
          defaultScope={defaultScope}
          selectedProjectId={page.projectId}
          selectedThreadId={page.threadId}
          onClose={() => setMemoryMessage(null)}
          onSave={createItem}
          onSaved={(id) =>
            chat.setNotice({ text: `Memory #${id} saved.`, viewLabel: 'View', to: `/memory?itemId=${id}` })
          }
        />
      )}
    </section>
  );
}
