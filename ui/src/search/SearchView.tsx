// "Unified Search": one query over messages, saved memory, runs, proposals and annotations, with
// a chip per domain, the message index's state and the actions each result offers.
import { Search } from 'lucide-react';
import { useId } from 'react';
import { AnnotationModal } from '../annotations/AnnotationModal';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { PageHeader } from '../components/PageHeader';
import { VirtualList } from '../components/VirtualList';
import { StatusBanner } from '../components/StatusBanner';
import { AddToCurationModal } from '../components/AddToCurationModal';
import type { IndexStatus } from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import { messageNoteDraft } from '../messages/messageDisplay';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';
import { SearchResultCard } from './SearchResultCard';
import { CHIP_LABELS, SEARCH_DOMAINS, type DomainChip } from './searchResults';
import { useSearchState } from './useSearchState';

const CHIPS: DomainChip[] = ['all', ...SEARCH_DOMAINS];

function indexLine(status: IndexStatus): string {
  let line = `Message index: ${status.indexed_docs}/${status.db_messages} documents`;
  line += status.needs_rebuild ? ' (rebuild recommended)' : ' (healthy)';
  if (status.last_rebuild_at) line += ` | rebuilt ${formatLocalDateTime(status.last_rebuild_at)}`;
  return line;
}

export default function SearchView() {
  const state = useSearchState();
  const { query, chip, searching, error, rows, counts } = state;
  const ids = { query: useId(), scope: useId() };

  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-6">
      <PageHeader
        icon={Search}
        title="Unified Search"
        description="Search messages, saved memory, runs, proposals, and annotations from one place."
        actions={
          <Button variant="secondary" onClick={() => void state.rebuild()} disabled={state.rebuilding}>
            {state.rebuilding ? 'Rebuilding...' : 'Rebuild index'}
          </Button>
        }
      />

      <form
        onSubmit={(e) => void state.runSearch(e)}
        className="space-y-3 rounded-lg border border-line bg-panel p-3 sm:p-4"
      >
        <div className="flex flex-col gap-2 sm:flex-row">
          <label htmlFor={ids.query} className="sr-only">
            Search query
          </label>
          <input
            id={ids.query}
            type="search"
            value={state.query}
            onChange={(e) => state.setQuery(e.target.value)}
            placeholder="Search everything..."
            className="min-w-0 flex-1 rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
          />
          <label htmlFor={ids.scope} className="sr-only">
            Search project scope
          </label>
          <select
            id={ids.scope}
            value={state.projectChoice}
            onChange={(e) => state.setProjectChoice(e.target.value)}
            className="rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg sm:max-w-56"
          >
            <option value="">{state.projectsLoading ? 'Loading projects...' : 'All projects'}</option>
            {state.projects.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {p.name}
              </option>
            ))}
          </select>
          <Button type="submit" disabled={searching || !query.trim()}>
            {searching ? 'Searching...' : 'Search'}
          </Button>
        </div>
        <div className="flex flex-wrap items-center gap-1.5">
          <div className="flex flex-wrap gap-1.5" role="group" aria-label="Search domains">
            {CHIPS.map((c) => (
              <button
                key={c}
                type="button"
                aria-pressed={chip === c}
                onClick={() => state.setChip(c)}
                className={`rounded-full border px-3 py-1 text-xs font-medium ${
                  chip === c
                    ? 'border-accent bg-accent-soft text-accent-text'
                    : 'border-line-strong text-muted hover:bg-hover'
                }`}
              >
                {counts[c] === 0 ? CHIP_LABELS[c] : `${CHIP_LABELS[c]} `}
                {counts[c] !== 0 && <span className="opacity-75">{counts[c]}</span>}
              </button>
            ))}
          </div>
          {/* The index's state sits with the search it affects, where a narrow window still shows it. */}
          {state.indexStatus && (
            <p data-testid="index-status" className="ml-auto text-xs text-subtle">
              {indexLine(state.indexStatus)}
            </p>
          )}
        </div>
      </form>

      {error && (
        <StatusBanner tone="error" className="mt-4">
          {error}
        </StatusBanner>
      )}

      <div className="mt-4 space-y-2">
        {rows.length === 0 &&
          !searching &&
          !error &&
          (query.trim() === '' ? (
            <EmptyState
              icon={Search}
              title="Search your local memory system"
              description="Search messages, saved memory, runs, proposals, and annotations from one place."
            />
          ) : (
            <EmptyState
              icon={Search}
              title="No results found"
              description="Try All, broaden the keyword, or rebuild the message index if message results look stale."
              actions={
                <Button variant="secondary" onClick={() => state.setChip('all')}>
                  Show All Domains
                </Button>
              }
            />
          ))}
        <VirtualList
          items={rows}
          inScrollParent
          getKey={(row) => row.id}
          estimateSize={150}
          gap={8}
          renderItem={(row) => (
            <SearchResultCard
              row={row}
              onOpen={state.open}
              onOpenInLab={state.openInLab}
              onAddEvidence={state.setEvidenceMessageId}
              onAnnotate={(hit) => state.setAnnotationDraft(messageNoteDraft(hit.message_id, hit.content))}
            />
          )}
        />
      </div>

      <AddToCurationModal
        isOpen={state.evidenceMessageId !== null}
        onClose={() => state.setEvidenceMessageId(null)}
        messageId={state.evidenceMessageId}
      />
      <AnnotationModal
        isOpen={state.annotationDraft !== null}
        onClose={() => state.setAnnotationDraft(null)}
        draft={state.annotationDraft}
      />
      <RunDetailDrawer
        open={state.drawerRunId !== null}
        runId={state.drawerRunId}
        onClose={() => state.setDrawerRunId(null)}
      />
    </div>
  );
}
