// "Candidate Queue": filters, search, bulk actions and the list of shown candidates.
import { memo } from 'react';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { EmptyState } from '../components/EmptyState';
import { VirtualList } from '../components/VirtualList';
import { fieldClass } from '../components/FormField';
import { SearchInput } from '../components/SearchInput';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge } from '../memory/Badge';
import type { DatasetCandidate, DatasetIntegrityReport, DatasetOverrides } from './datasetTypes';
import { QualityBadge, SplitBadge, spacedOnce } from './datasetBadges';
import { isBlocked, REVIEW_FILTERS, SOURCE_FILTERS, SPLIT_FILTERS, type QueueFilters } from './queue';

// A row shows the start of long texts only.
const PREVIEW = 240;
const preview = (text: string) => (text.length > PREVIEW ? text.slice(0, PREVIEW) : text);

interface RowProps {
  id: string;
  title: string;
  source: string;
  split: DatasetCandidate['split'];
  quality: DatasetCandidate['quality'];
  edited: boolean;
  blocked: boolean;
  mark: 'duplicate' | 'near match' | null;
  prompt: string;
  response: string;
  tokens: number;
  selected: boolean;
  onSelect: (id: string) => void;
}

// Rows take plain values, so an edit re-renders only the row it changed.
const QueueRow = memo(function QueueRow(p: RowProps) {
  return (
    <>
      <button
        type="button"
        aria-current={p.selected ? 'true' : undefined}
        onClick={() => p.onSelect(p.id)}
        className={`w-full rounded-md border px-3 py-2 text-left ${p.selected ? 'border-accent bg-accent-soft' : 'border-line hover:bg-hover'}`}
      >
        <span className="block truncate text-sm font-medium text-fg">{p.title}</span>
        <span className="mt-1 flex flex-wrap items-center gap-1">
          <Badge>{spacedOnce(p.source)}</Badge>
          <SplitBadge split={p.split} />
          <QualityBadge quality={p.quality} />
          {p.edited && <Badge tone="blue">edited</Badge>}
          {p.blocked && <Badge tone="red">blocked</Badge>}
          {p.mark && <Badge tone="amber">{p.mark}</Badge>}
        </span>
        <span className="mt-1 block truncate text-xs text-muted">{preview(p.prompt)}</span>
        <span className="block truncate text-xs text-subtle">{preview(p.response)}</span>
        <span className="block text-xs text-subtle">{`${p.tokens} est. tokens`}</span>
      </button>
    </>
  );
});

export interface CandidateQueueProps {
  shown: DatasetCandidate[];
  total: number;
  report: DatasetIntegrityReport;
  overrides: DatasetOverrides;
  selectedId: string | null;
  position: number;
  filters: QueueFilters;
  canPrev: boolean;
  canNext: boolean;
  onFilters: (filters: QueueFilters) => void;
  onSelect: (id: string) => void;
  onPrev: () => void;
  onNext: () => void;
  onMarkReviewed: () => void;
  onExcludeVisible: () => void;
  onResolveDuplicates: () => void;
}

function Choice<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: Array<[T, string]>;
  onChange: (v: T) => void;
}) {
  return (
    <select aria-label={label} className={fieldClass} value={value} onChange={(e) => onChange(e.target.value as T)}>
      {options.map(([id, text]) => (
        <option key={id} value={id}>
          {text}
        </option>
      ))}
    </select>
  );
}

export function CandidateQueue(props: CandidateQueueProps) {
  const { shown, report, filters, onFilters } = props;
  const place = props.position >= 0 ? `${props.position + 1}/${shown.length}` : 'none selected';
  return (
    <section
      aria-label="Candidate Queue"
      className="flex min-h-0 flex-col gap-3 self-start rounded-lg border border-line bg-panel p-3"
    >
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h2 className="text-sm font-semibold text-fg">Candidate Queue</h2>
          <p className="text-xs text-muted">{`${shown.length} shown of ${props.total} · ${place}`}</p>
        </div>
        <div className="flex gap-2">
          <Button variant="secondary" className="px-2.5 py-1" disabled={!props.canPrev} onClick={props.onPrev}>
            Prev
          </Button>
          <Button variant="secondary" className="px-2.5 py-1" disabled={!props.canNext} onClick={props.onNext}>
            Next
          </Button>
        </div>
      </div>
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.trainingDatasetQueueControlsCollapsed}
        title="Candidate filters and bulk actions"
        summary={`${shown.length} shown · ${place}`}
        embedded
      >
        <div className="space-y-2">
          <SearchInput
            label="Search candidates"
            placeholder="Search candidates"
            value={filters.search}
            onChange={(search) => onFilters({ ...filters, search })}
          />
          <div className="grid grid-cols-[repeat(auto-fit,minmax(9.5rem,1fr))] gap-2">
            <Choice
              label="Source filter"
              value={filters.source}
              options={SOURCE_FILTERS}
              onChange={(source) => onFilters({ ...filters, source })}
            />
            <Choice
              label="Split filter"
              value={filters.split}
              options={SPLIT_FILTERS}
              onChange={(split) => onFilters({ ...filters, split })}
            />
            <Choice
              label="Review filter"
              value={filters.review}
              options={REVIEW_FILTERS}
              onChange={(review) => onFilters({ ...filters, review })}
            />
          </div>
          <div className="flex flex-wrap gap-2">
            <Button
              variant="secondary"
              className="px-2.5 py-1"
              disabled={shown.length === 0}
              onClick={props.onMarkReviewed}
            >
              Mark Visible Reviewed
            </Button>
            <Button
              variant="secondary"
              className="px-2.5 py-1"
              disabled={shown.length === 0}
              onClick={props.onExcludeVisible}
            >
              Exclude Visible
            </Button>
            <Button
              variant="secondary"
              className="px-2.5 py-1"
              disabled={report.exact_groups.length === 0}
              onClick={props.onResolveDuplicates}
            >
              Resolve Duplicates
            </Button>
          </div>
        </div>
      </CollapsibleRegion>
      {shown.length === 0 ? (
        <EmptyState
          compact
          title="No matching candidates"
          description="Clear search or loosen the source/split/review filters."
        />
      ) : (
        <VirtualList
          as="ul"
          label="Candidates"
          className="max-h-[32rem] min-h-0 overflow-y-auto pr-1"
          items={shown}
          getKey={(c) => c.id}
          revealKey={props.selectedId}
          estimateSize={84}
          gap={6}
          renderItem={(c) => {
            const integrity = report.candidates[c.id];
            const codes = integrity?.issues.map((i) => i.code) ?? [];
            return (
              <QueueRow
                id={c.id}
                title={c.title}
                source={c.source}
                split={c.split}
                quality={c.quality}
                edited={Object.hasOwn(props.overrides, c.id)}
                blocked={isBlocked(integrity)}
                mark={
                  codes.includes('exact_duplicate')
                    ? 'duplicate'
                    : codes.includes('near_duplicate')
                      ? 'near match'
                      : null
                }
                prompt={c.prompt}
                response={c.response}
                tokens={integrity?.token_estimate ?? 0}
                selected={c.id === props.selectedId}
                onSelect={props.onSelect}
              />
            );
          }}
        />
      )}
    </section>
  );
}
