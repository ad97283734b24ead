// The drawer's tab bodies, each from the loaded run detail.
import type { RunRow } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { formatLocalDateTime } from '../lib/time';
import { CopyButton } from './CopyButton';
import { AblationResultBox, CompareWithoutMemoryButton, MemoryInfluenceBox } from './MemoryAblation';
import {
  activationTrace,
  durationText,
  groupRunHeading,
  groupRunOutcome,
  groupRunRoute,
  isSelected,
  LINEAGE_CHAIN,
  lineageIds,
  memoryFigures,
  packLines,
  prettyDocument,
  retrievalLines,
  sourceHeading,
  tokensText,
  traceChip,
  traceDetails,
  traceHeading,
  type RunDetail,
  type RunDocuments,
} from './runDetailView';
import type { MemoryAblationState } from './useMemoryAblation';

const box = 'rounded-md border border-line bg-sunken px-3 py-2';
const pre =
  'mt-1 max-h-[60vh] overflow-auto whitespace-pre-wrap break-words rounded-md bg-sunken p-3 font-mono text-xs';

function Tiles({ tiles }: { tiles: Array<[string, ReactNode]> }) {
  return (
    <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
      {tiles.map(([label, value]) => (
        <div key={label} className={box}>
          <p className="text-xs text-subtle">{label}</p>
          <p className="mt-0.5 break-words">{value}</p>
        </div>
      ))}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-1">
      <h3 className="font-medium">{title}</h3>
      {children}
    </section>
  );
}

export function OverviewTab({ run }: { run: RunRow }) {
  return (
    <div className="space-y-4">
      <Tiles
        tiles={[
          ['Created', formatLocalDateTime(run.created_at)],
          ['Updated', formatLocalDateTime(run.updated_at)],
          ['Tokens', tokensText(run)],
          ['Duration', durationText(run)],
        ]}
      />
      {run.error_text && (
        <div>
          <p className="font-medium text-danger">⚠️ Error</p>
          <pre className={pre}>{run.error_text}</pre>
        </div>
      )}
      {run.output_text && (
        <div>
          <p className="font-medium">✓ Output</p>
          <pre className={pre}>{run.output_text}</pre>
        </div>
      )}
    </div>
  );
}

export function ComparisonTab({ detail }: { detail: RunDetail }) {
  const { group, groupRuns } = detail;
  if (!group) return <p className="text-muted">This run is not part of a comparison group.</p>;
  return (
    <div className="space-y-3">
      <div>
        <p className="font-medium">
          Group #{group.group.id} ({group.group.group_type})
        </p>
        <p className="text-xs text-subtle">{formatLocalDateTime(group.group.created_at)}</p>
      </div>
      {groupRuns.map((entry) => (
        <div key={entry.run.id} data-testid="group-run" className="space-y-1 rounded-md border border-line p-3">
          <div className="flex items-center justify-between gap-2">
            <p className="font-medium">{groupRunHeading(entry)}</p>
            <span className="rounded-full bg-sunken px-2 py-0.5 text-xs">{entry.run.status}</span>
          </div>
          <p className="text-xs text-muted">{groupRunRoute(entry.run)}</p>
          <pre className={pre}>{groupRunOutcome(entry.run)}</pre>
        </div>
      ))}
    </div>
  );
}

export function DocumentTab({ title, copyTitle, text }: { title: string; copyTitle: string; text: string }) {
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-medium">{title}</h3>
        <CopyButton text={text} title={copyTitle} />
      </div>
      <pre className={pre}>{text || '—'}</pre>
    </div>
  );
}

export interface MemoryTabProps {
  run: RunRow;
  docs: RunDocuments;
  ablation: MemoryAblationState;
  onClose: () => void;
  onOpenComparison: () => void;
}

export function MemoryTab({ run, docs, ablation, onClose, onOpenComparison }: MemoryTabProps) {
  const memory = docs.memory;
  if (!memory)
    return (
      <p className="text-muted">
        This run has no saved-memory activation trace. Older runs may predate explainability tracking.
      </p>
    );
  const figures = memoryFigures(memory);
  const trace = activationTrace(memory) ?? [];
  return (
    <div className="space-y-3">
      <MemoryInfluenceBox run={run} ablation={ablation} />
      <Tiles
        tiles={[
          ['Considered', figures.considered],
          ['Selected', figures.selected],
          ['Excluded', figures.excluded],
          ['Context cost', figures.cost],
        ]}
      />
      {figures.truncated && (
        <p className="rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-warning">
          The memory payload hit an item or character limit. Review excluded reasons below.
        </p>
      )}
      {trace.length === 0 && (
        <p className="text-muted">This run contains selected-memory metadata but no full activation trace.</p>
      )}
      {trace.map((entry, index) => {
        const selected = isSelected(entry);
        return (
          <div
            key={`${entry.id}-${index}`}
            data-testid="trace-entry"
            data-selected={selected}
            className={`space-y-1 rounded-md border p-3 ${selected ? 'border-accent bg-accent/10' : 'border-line'}`}
          >
            <div className="flex flex-wrap items-center justify-between gap-2">
              <p className="font-medium">{traceHeading(entry)}</p>
              <span className="rounded-full bg-sunken px-2 py-0.5 text-xs">{traceChip(entry)}</span>
            </div>
            <p className="text-xs text-muted">{traceDetails(entry)}</p>
            <p className="whitespace-pre-wrap break-words">{entry.value_preview}</p>
            <p className="text-xs text-subtle">Why: {entry.reason}</p>
            {selected && (
              <div className="flex flex-wrap gap-2 pt-1">
                <CompareWithoutMemoryButton run={run} entry={entry} ablation={ablation} />
                <Link
                  to={`/memory?itemId=${entry.id}`}
                  onClick={onClose}
                  className="text-xs font-medium text-accent hover:underline"
                >
                  Review memory
                </Link>
              </div>
            )}
          </div>
        );
      })}
      <AblationResultBox run={run} ablation={ablation} onOpenComparison={onOpenComparison} />
    </div>
  );
}

export function LineageTab({ run, docs, detail }: { run: RunRow; docs: RunDocuments; detail: RunDetail }) {
  return (
    <div className="space-y-4">
      <Section title="Lineage Chain">
        <p className="font-mono text-xs">{LINEAGE_CHAIN}</p>
        <p className="font-mono text-xs text-muted">{lineageIds(run)}</p>
      </Section>
      <Section title="Retrieval Snapshot">
        {retrievalLines(docs.retrieval, detail.sources.length).map((line) => (
          <p key={line} className="font-mono text-xs">
            {line}
          </p>
        ))}
      </Section>
      <Section title="Context Pack">
        {packLines(docs.pack).map((line) => (
          <p key={line} className="font-mono text-xs">
            {line}
          </p>
        ))}
      </Section>
      <Section title={`Run Sources (${detail.sources.length})`}>
        {detail.sources.length === 0 && <p className="text-muted">No run_sources attached.</p>}
        {detail.sources.map((source) => (
          <div key={source.message_id} data-testid="run-source" className={box}>
            <p className="font-mono text-xs">{sourceHeading(source)}</p>
            <p>
              {source.project_name} / {threadTitle(source.thread_title)}
            </p>
            <p className="text-xs text-subtle">{formatLocalDateTime(source.created_at)}</p>
          </div>
        ))}
      </Section>
    </div>
  );
}

export function LogsTab({ detail }: { detail: RunDetail }) {
  if (detail.logs.length === 0) return <p className="text-muted">No logs.</p>;
  return (
    <div className="space-y-3">
      {detail.logs.map((log) => (
        <div key={log.id} data-testid="run-log" className="space-y-1 rounded-md border border-line p-3">
          <p className="text-xs text-subtle">
            <span className="mr-2 font-medium uppercase text-fg">{log.level}</span>
            {formatLocalDateTime(log.created_at)}
          </p>
          <p className="whitespace-pre-wrap break-words">{log.message}</p>
          {log.data_json && (
            <div>
              <div className="flex items-center justify-between gap-2">
                <p className="font-mono text-xs">data_json</p>
                <CopyButton text={log.data_json} title="Copy log data_json" />
              </div>
              <pre className={pre}>{prettyDocument(log.data_json)}</pre>
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
