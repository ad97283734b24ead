// Editable work areas: projects and threads the user creates, messages added and edited by hand,
// counters of the project, and messages turned into memory.
import { FolderKanban } from 'lucide-react';
import { useCallback, useState } from 'react';
import { PageHeader } from '../components/PageHeader';
import type { MessageRow, ThreadSummary } from '../lib/commands.gen';
import { createItem, createProposal } from '../memory/memoryApi';
import { useAskAiState } from '../askAi/useAskAiState';
import { AskAiPanel, ThreadNotesPanel } from '../library/collaborators';
import { LibraryDialogs, useLibraryDialogs } from '../library/LibraryDialogs';
import { firstPanel, LibraryLayout } from '../library/LibraryLayout';
import { LibraryNotice } from '../library/LibraryNotice';
import { ProjectsList } from '../library/ProjectsList';
import { ThreadsList } from '../library/ThreadsList';
import { ThreadView, type ThreadTab } from '../library/ThreadView';
import { useLibraryPage } from '../library/useLibraryPage';
import { useProjectWorkspace } from '../library/useProjectWorkspace';
import { CreateMemoryProposalFromMessageModal } from '../memory/CreateMemoryProposalFromMessageModal';
import { SaveResponseAsMemoryModal } from '../memory/SaveResponseAsMemoryModal';

const PANELS: [string, string, string] = ['projects', 'threads', 'work'];

export function messageContextSeed(message: MessageRow): string {
  return [`[MESSAGE_CONTEXT id=${message.id} role=${message.role}]`, message.content.trim(), '[/MESSAGE_CONTEXT]'].join(
    '\n',
  );
}

export default function Projects() {
  const page = useLibraryPage('projects');
  const dialogs = useLibraryDialogs();
  const workspace = useProjectWorkspace(page, dialogs.annotationsKey);
  const [panel, setPanel] = useState(() => firstPanel(PANELS, page.projectId, page.threadId));
  const [tab, setTab] = useState<ThreadTab>('data');
  const [notesOpen, setNotesOpen] = useState(false);
  const [contextSeed, setContextSeed] = useState<string | null>(null);
  const askAi = useAskAiState();
  const [proposalMessage, setProposalMessage] = useState<MessageRow | null>(null);
  const [memoryMessage, setMemoryMessage] = useState<MessageRow | null>(null);
  const consumeSeed = useCallback(() => setContextSeed(null), []);
  const messageById = (id: number) => page.messages.find((m) => m.id === id) ?? null;

  const reviewThread = async (thread: ThreadSummary) => {
    const result = await page.handlers.reviewThread(thread);
    if (result && result.created_count > 0) workspace.addPending(result.created_count);
  };

  const selection = {
    defaultScope: page.projectId !== null ? ('project' as const) : ('global' as const),
    selectedProjectId: page.projectId,
    selectedThreadId: page.threadId,
  };

  return (
    <div className="flex h-full min-h-0 flex-col p-4 sm:p-5">
      <PageHeader compact icon={FolderKanban} title="Projects" description="Editable work areas" />
      <LibraryLayout
        label="Project workspace panels"
        active={panel}
        onActiveChange={setPanel}
        panels={[
          {
            key: 'projects',
            content: (
              <ProjectsList
                page={page}
                dialogs={dialogs}
                title="Projects"
                emptyState={{
                  icon: '📁',
                  title: 'No projects yet',
                  description: 'Create a new project to get started',
                }}
                create={{
                  label: 'Project name',
                  initialValue: 'New Project',
                  description: 'Create an editable workspace for threads, notes, and AI-assisted work.',
                  onCreate: page.handlers.createProject,
                }}
                onChosen={() => setPanel('threads')}
              />
            ),
          },
          {
            key: 'threads',
            content: (
              <ThreadsList
                page={page}
                dialogs={dialogs}
                emptyDescription="Create a new thread to get started"
                create={
                  page.projectId === null
                    ? undefined
                    : {
                        label: 'Thread title',
                        initialValue: 'New Thread',
                        description: 'Start a thread for source material or direct AI conversation.',
                        onCreate: page.handlers.createThread,
                      }
                }
                onReview={reviewThread}
                onChosen={() => setPanel('work')}
              />
            ),
          },
          {
            key: 'work',
            content: (
              <ThreadView
                page={page}
                overview={workspace.overview}
                sourceInfo={workspace.sourceInfo}
                tab={tab}
                onTabChange={setTab}
                notesOpen={notesOpen}
                onToggleNotes={() => setNotesOpen((open) => !open)}
                banner={<LibraryNotice notice={page.notice} onClose={() => page.setNotice(null)} />}
                notesPanel={
                  page.threadId !== null && (
                    <ThreadNotesPanel
                      key={dialogs.annotationsKey}
                      targetType="thread"
                      targetId={page.threadId}
                      projectId={page.projectId}
                      onAdd={(targetType, targetId, defaultTitle) =>
                        dialogs.openAnnotation({ targetType, targetId, defaultTitle, kind: 'annotation' })
                      }
                      onNavigateToMessage={(id) => void page.handlers.goToMessage(id)}
                    />
                  )
                }
                askPanel={
                  page.selectedProject &&
                  page.selectedThread && (
                    <AskAiPanel
                      project={page.selectedProject}
                      thread={page.selectedThread}
                      messages={page.messages}
                      overview={workspace.overview}
                      busy={page.busy}
                      contextSeed={contextSeed}
                      onSeedConsumed={consumeSeed}
                      onAppend={page.handlers.appendMessage}
                      state={askAi}
                    />
                  )
                }
                actions={{
                  onBookmark: dialogs.openBookmark,
                  onAddEvidence: dialogs.openEvidence,
                  onUseAsContext: (id) => {
                    const message = messageById(id);
                    if (!message) return;
                    setContextSeed(messageContextSeed(message));
                    setTab('ask');
                  },
                  onCreateProposal: (id) => setProposalMessage(messageById(id)),
                  onSaveAsMemory: (id) => setMemoryMessage(messageById(id)),
                }}
              />
            ),
          },
        ]}
      />
      <LibraryDialogs page={page} dialogs={dialogs} />
      {proposalMessage && (
        <CreateMemoryProposalFromMessageModal
          isOpen
          message={proposalMessage}
          {...selection}
          sourceRunId={null}
          onClose={() => setProposalMessage(null)}
          onCreate={createProposal}
          onCreated={(id) => {
            workspace.addPending(1);
            page.setNotice({
              text: `Proposal #${id} created from thread message.`,
              link: { label: 'Go to Proposals', to: '/proposals' },
            });
          }}
        />
      )}
      {memoryMessage && (
        <SaveResponseAsMemoryModal
          isOpen
          message={memoryMessage}
          {...selection}
          onClose={() => setMemoryMessage(null)}
          onSave={createItem}
          onSaved={(id) => {
            workspace.addActive(1);
            page.setNotice({
              text: `Saved memory #${id} created from thread message.`,
              link: { label: 'Go to Memory', to: '/memory' },
            });
          }}
        />
      )}
    </div>
  );
}
