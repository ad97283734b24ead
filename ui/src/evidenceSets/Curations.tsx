// "Evidence Sets": collections of saved messages with notes, in a list or a grid, each set and
// entry open to annotation and to its place in the Library.
import { LayoutGrid, List } from 'lucide-react';
import { AnnotationModal } from '../annotations/AnnotationModal';
import { AnnotationsPanel } from '../annotations/AnnotationsPanel';
import { Button } from '../components/Button';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { EmptyState } from '../components/EmptyState';
import { SidebarList } from '../components/SidebarList';
import { StatusBanner } from '../components/StatusBanner';
import { CreateEvidenceSetModal } from './CreateEvidenceSetModal';
import { EvidenceGrid, EvidenceList } from './EvidenceEntries';
import { EvidenceViewer } from './EvidenceViewer';
import { useEvidenceSetsState } from './useEvidenceSetsState';

export default function Curations() {
  const state = useEvidenceSetsState();
  const { selected, entries, view, setView, busy } = state;

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 p-4 sm:p-6 lg:flex-row">
      {/* Beside the entries only where the main area stays wide enough to read them. */}
      <div className="flex max-h-72 min-h-0 shrink-0 flex-col lg:max-h-none lg:w-64">
        <SidebarList
          title="Evidence Sets"
          items={state.sets}
          selectedId={state.selectedId}
          onSelect={(set) => state.select(set.id)}
          emptyState={{
            icon: '📚',
            title: 'No evidence sets',
            description: 'Create an evidence set to collect supporting messages',
          }}
          onOpenCreate={() => state.setCreateOpen(true)}
          onRename={state.rename}
          onDelete={(set) => state.setSetToDelete(set)}
          extraMenuEntries={(set) => [{ label: 'Annotate', onClick: () => state.annotateSet(set) }]}
        />
      </div>

      <section aria-label="Evidence set" className="min-h-0 min-w-0 flex-1 space-y-4 lg:overflow-y-auto">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h1 className="text-xl font-semibold tracking-tight">
              {selected ? selected.name : 'Select an evidence set'}
            </h1>
            {selected?.description && <p className="mt-0.5 text-sm text-muted">{selected.description}</p>}
          </div>
          {selected && entries.length > 0 && (
            <div className="flex gap-1" role="group" aria-label="Evidence view">
              <Button
                variant="secondary"
                aria-pressed={view === 'list'}
                onClick={() => setView('list')}
                className={view === 'list' ? 'bg-accent-soft' : ''}
              >
                <List aria-hidden="true" className="size-4" />
                List view
              </Button>
              <Button
                variant="secondary"
                aria-pressed={view === 'grid'}
                onClick={() => setView('grid')}
                className={view === 'grid' ? 'bg-accent-soft' : ''}
              >
                <LayoutGrid aria-hidden="true" className="size-4" />
                Grid view
              </Button>
            </div>
          )}
        </div>

        {state.error && <StatusBanner tone="error">{state.error}</StatusBanner>}

        {selected && (
          <AnnotationsPanel
            key={`${selected.id}-${state.panelKey}`}
            targetType="curation"
            targetId={selected.id}
            evidenceItems={entries}
            onNavigateToMessage={state.openInLibrary}
          />
        )}

        {!selected ? (
          <EmptyState
            title="Select an evidence set"
            description="Choose an evidence set from the sidebar to review its saved messages."
          />
        ) : entries.length === 0 ? (
          <EmptyState
            title="No evidence yet"
            description="Add messages from Library or Projects to build this evidence set."
          />
        ) : view === 'list' ? (
          <EvidenceList
            entries={entries}
            busy={busy}
            onMove={(index, delta) => void state.move(index, delta)}
            onOpenInLibrary={state.openInLibrary}
            onRemove={state.setEntryToRemove}
            onAnnotate={state.annotateEntry}
          />
        ) : (
          <EvidenceGrid
            entries={entries}
            busy={busy}
            onView={state.setViewerIndex}
            onOpenInLibrary={state.openInLibrary}
            onRemove={state.setEntryToRemove}
          />
        )}
      </section>

      <CreateEvidenceSetModal
        isOpen={state.createOpen}
        busy={busy}
        onClose={() => state.setCreateOpen(false)}
        onCreate={state.create}
      />
      <EvidenceViewer
        entries={entries}
        index={state.viewerIndex}
        busy={busy}
        onIndex={state.setViewerIndex}
        onOpenInLibrary={state.openInLibrary}
        onRemove={state.setEntryToRemove}
        onAnnotate={state.annotateEntry}
      />
      <ConfirmDialog
        open={state.setToDelete !== null}
        title="Delete Evidence Set"
        description="Delete this evidence set and all items inside it? This cannot be undone."
        destructive
        confirmText={busy ? 'Deleting…' : 'Delete'}
        busy={busy}
        onConfirm={state.confirmDeleteSet}
        onCancel={() => state.setSetToDelete(null)}
      />
      <ConfirmDialog
        open={state.entryToRemove !== null}
        title="Remove Item"
        description="Remove this message from the evidence set?"
        destructive
        confirmText={busy ? 'Removing…' : 'Remove'}
        busy={busy}
        onConfirm={state.confirmRemove}
        onCancel={() => state.setEntryToRemove(null)}
      />
      <AnnotationModal
        isOpen={state.annotationDraft !== null}
        onClose={() => state.setAnnotationDraft(null)}
        draft={state.annotationDraft}
        onSaved={state.annotationSaved}
      />
    </div>
  );
}
