// The right column of the inbox: one proposal with its actions, lineage, payload and audit trail.
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import type { MemoryProposalActionRow, MemoryProposalRow } from '../lib/commands.gen';
import { Badge, spaced } from '../memory/Badge';
import { formatShortDate, formatShortDateTime } from '../lib/time';
import {
  actionTone,
  applyBlockedReason,
  auditDataView,
  firstThree,
  payloadSummary,
  prettyOrRaw,
  statusTone,
} from './proposalLogic';
import { lineageFigures, sourceLine, type Lineage } from './sourceRunLineage';

export interface ProposalDetailProps {
  proposal: MemoryProposalRow | null;
  audit: MemoryProposalActionRow[];
  lineage: Lineage;
  busy: boolean;
  expandedAudit: ReadonlySet<number>;
  onToggleAudit: (id: number) => void;
  onReview: (status: 'accepted' | 'rejected') => void;
  onApply: () => void;
  onRevert: () => void;
  onInspectMemory: () => void;
}

function Tile({ title, lines }: { title: string; lines: string[] }) {
  return (
    <div className="rounded-md border border-line bg-sunken p-2.5">
      <p className="text-xs font-semibold tracking-wide text-subtle uppercase">{title}</p>
      {lines.map((line, i) => (
        <p key={i} className={i === 0 ? 'text-sm font-medium text-fg' : 'truncate text-xs text-muted'}>
          {line}
        </p>
      ))}
    </div>
  );
}

export function ProposalDetail(props: ProposalDetailProps) {
  const { proposal: p, lineage, busy } = props;
  if (!p) {
    return (
      <EmptyState
        title="Select a proposal"
        description="Choose an item from the review queue to inspect payload, provenance, actions, and apply/revert controls."
      />
    );
  }
  const summary = payloadSummary(p.payload_json);
  const blocked = applyBlockedReason(p);
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 space-y-1">
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="text-lg font-semibold text-fg">{`Proposal #${p.id}`}</h2>
            <Badge tone={statusTone(p.status)}>{p.status}</Badge>
            <span className="text-sm text-muted">{spaced(p.proposal_type)}</span>
            <span className="text-sm text-subtle">{p.target_scope}</span>
          </div>
          <p className="text-xs text-muted">
            {summary.targetName ?? 'No target name'}
            {summary.targetId !== null ? ` (#${summary.targetId})` : ''}
            {` · created ${formatShortDateTime(p.created_at)}`}
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button
            variant="secondary"
            disabled={busy || p.status === 'accepted'}
            onClick={() => props.onReview('accepted')}
          >
            Accept
          </Button>
          <Button
            variant="secondary"
            disabled={busy || p.status === 'rejected'}
            onClick={() => props.onReview('rejected')}
          >
            Reject
          </Button>
          <Button
            disabled={busy || p.status === 'rejected' || p.status === 'applied' || blocked !== null}
            title={blocked ?? undefined}
            onClick={props.onApply}
          >
            Apply
          </Button>
          <Button variant="secondary" disabled={busy || p.status !== 'applied'} onClick={props.onRevert}>
            Revert Apply
          </Button>
          {p.status === 'applied' && p.proposal_type === 'saved_memory' && (
            <Button variant="secondary" onClick={props.onInspectMemory}>
              Inspect Memory
            </Button>
          )}
        </div>
      </div>

      <div className="grid gap-2 sm:grid-cols-3">
        <Tile
          title="Requested"
          lines={[`${summary.requestedActions.length} actions`, firstThree(summary.requestedActions, spaced)]}
        />
        <Tile
          title="Source"
          lines={[p.source_run_id !== null ? `Run #${p.source_run_id}` : 'Manual', `${lineage.sources.length} sources`]}
        />
        <Tile
          title="Audit"
          lines={[
            `${props.audit.length} events`,
            p.reviewed_at ? `reviewed ${formatShortDate(p.reviewed_at)}` : 'not reviewed',
          ]}
        />
      </div>

      {p.source_run_id !== null && <LineagePanel runId={p.source_run_id} lineage={lineage} />}

      <section>
        <h3 className="mb-1 text-sm font-semibold text-fg">Payload JSON</h3>
        <pre className="max-h-72 overflow-auto rounded-md border border-line bg-sunken p-2 font-mono text-xs text-fg">
          {prettyOrRaw(p.payload_json)}
        </pre>
      </section>

      <section>
        <h3 className="mb-1 text-sm font-semibold text-fg">Audit Trail</h3>
        {props.audit.length === 0 ? (
          <p className="text-sm text-muted">No actions yet.</p>
        ) : (
          <ol className="space-y-2">
            {props.audit.map((entry) => (
              <AuditEntry
                key={entry.id}
                entry={entry}
                expanded={props.expandedAudit.has(entry.id)}
                onToggle={() => props.onToggleAudit(entry.id)}
              />
            ))}
          </ol>
        )}
      </section>
    </div>
  );
}

function LineagePanel({ runId, lineage }: { runId: number; lineage: Lineage }) {
  const { run, sources } = lineage;
  const figures = lineageFigures(run, sources);
  return (
    <section className="rounded-md border border-line p-3 text-xs text-muted">
      <h3 className="mb-1 text-sm font-semibold text-fg">Lineage</h3>
      {lineage.loading ? (
        <p>Loading source run lineage...</p>
      ) : run ? (
        <div className="space-y-0.5">
          <p className="text-fg">{`run #${run.id} | ${run.status}${run.model ? ` | ${run.model}` : ''}`}</p>
          <p>{`retrieval hits: ${figures.retrievalHits} | context sources: ${figures.contextSources}`}</p>
          <p>{`retrieval mode: ${figures.retrievalMode} | context token est: ${figures.contextTokens ?? '-'} | sources attached: ${sources.length}`}</p>
          <ul className="mt-1 space-y-0.5 font-mono">
            {sources.slice(0, 8).map((s) => (
              <li key={`${s.message_id}-${s.rank}`} className="truncate">
                {sourceLine(s)}
              </li>
            ))}
          </ul>
          {sources.length > 8 && <p>{`+${sources.length - 8} more sources`}</p>}
        </div>
      ) : (
        <p>{`Source run #${runId} not found.`}</p>
      )}
    </section>
  );
}

function AuditEntry({
  entry,
  expanded,
  onToggle,
}: {
  entry: MemoryProposalActionRow;
  expanded: boolean;
  onToggle: () => void;
}) {
  const data = auditDataView(entry.data_json);
  return (
    <li className="rounded-md border border-line p-2 text-xs">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={actionTone(entry.action)}>{entry.action}</Badge>
        <span className="text-muted">
          {formatShortDateTime(entry.created_at)}
          {entry.actor ? ` | actor: ${entry.actor}` : ''}
        </span>
      </div>
      {entry.notes && <p className="mt-1 text-fg">{entry.notes}</p>}
      {data.full !== '' && (
        <>
          <pre className="mt-1 overflow-auto rounded bg-sunken p-1.5 font-mono text-fg">
            {expanded || !data.short ? data.full : data.short}
          </pre>
          {data.short && (
            <button type="button" className="mt-1 text-accent-text hover:underline" onClick={onToggle}>
              {expanded ? 'Collapse JSON' : 'Expand JSON'}
            </button>
          )}
        </>
      )}
    </li>
  );
}
