// Imported conversations, read-only: browse, import, copy into a project, review, annotate and
// bookmark; a second tab shows the imported media.
import { useState } from 'react';
import { BookOpen } from 'lucide-react';
import { PageHeader } from '../components/PageHeader';
import type { ThreadSummary } from '../lib/commands.gen';
import { openFileDialog } from '../lib/fileDialog';
import { CopyThreadDialog } from './CopyThreadDialog';
import { ImportExportDialog } from './ImportExportDialog';
import { AI_EXPORT_DIALOG } from './importProvider';
import { LibraryDialogs, useLibraryDialogs } from './LibraryDialogs';
import { firstPanel, LibraryLayout } from './LibraryLayout';
import { LibraryNotice } from './LibraryNotice';
import { ProjectsList } from './ProjectsList';
import { SegmentedTabs } from './SegmentedTabs';
import { ThreadsList } from './ThreadsList';
import { ThreadView } from './ThreadView';
import { useLibraryPage } from './useLibraryPage';
import { MediaAssetsPanel } from '../media/MediaAssetsPanel';

const PANELS: [string, string, string] = ['sources', 'threads', 'content'];
const NO_MANUAL_PROJECT = 'Create an editable project first, then copy Library threads into it.';

export default function Library() {
  const [view, setView] = useState<'conversations' | 'media'>('conversations');
  // The media view hides the open thread; its messages (a whole thread may be megabytes) go with it.
  const page = useLibraryPage('library', { messagesShown: view === 'conversations' });
  const dialogs = useLibraryDialogs();
  const [panel, setPanel] = useState(() => firstPanel(PANELS, page.projectId, page.threadId));
  const [importPath, setImportPath] = useState<string | null>(null);
  const [copying, setCopying] = useState<ThreadSummary | null>(null);

  const chooseImportFile = async () => {
    try {
      const picked = await openFileDialog(AI_EXPORT_DIALOG);
      if (typeof picked === 'string') setImportPath(picked);
    } catch (e) {
      console.error('File dialog failed:', e);
    }
  };

  const startCopy = (thread: ThreadSummary) => {
    if (page.manualProjects.length === 0) page.setError(NO_MANUAL_PROJECT);
    else setCopying(thread);
  };

  return (
    <div className="flex h-full min-h-0 flex-col p-4 sm:p-5">
      <PageHeader
        compact
        icon={BookOpen}
        title="Library Sources"
        description="Immutable imported conversations, books, documents, and media."
        actions={
          <SegmentedTabs
            label="Library view"
            options={[
              ['conversations', 'Conversations'],
              ['media', 'Media'],
            ]}
            value={view}
            onChange={setView}
          />
        }
      />
      {view === 'media' ? (
        <MediaAssetsPanel />
      ) : (
        <LibraryLayout
          label="Library panels"
          active={panel}
          onActiveChange={setPanel}
          panels={[
            {
              key: 'sources',
              content: (
                <ProjectsList
                  page={page}
                  dialogs={dialogs}
                  title="Library"
                  emptyState={{
                    icon: '📚',
                    title: 'No imported projects',
                    description: 'Import a ChatGPT JSON export to get started',
                  }}
                  onImport={chooseImportFile}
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
                  emptyDescription="This project doesn't have any threads yet"
                  onCopy={startCopy}
                  onReview={page.handlers.reviewThread}
                  onChosen={() => setPanel('content')}
                />
              ),
            },
            {
              key: 'content',
              content: (
                <ThreadView
                  page={page}
                  banner={<LibraryNotice notice={page.notice} onClose={() => page.setNotice(null)} />}
                  actions={{ onBookmark: dialogs.openBookmark, onAddEvidence: dialogs.openEvidence }}
                />
              ),
            },
          ]}
        />
      )}
      <ImportExportDialog
        isOpen={importPath !== null}
        path={importPath}
        onClose={() => setImportPath(null)}
        onImport={(provider, path) => page.handlers.importExport({ provider, path })}
      />
      <CopyThreadDialog
        thread={copying}
        projects={page.manualProjects}
        onClose={() => setCopying(null)}
        onCopy={page.handlers.copyThread}
      />
      <LibraryDialogs page={page} dialogs={dialogs} />
    </div>
  );
}
