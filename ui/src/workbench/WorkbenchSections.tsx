// The Workbench's sections: current memory, the proposal inbox, the context preview, export and
// sync, and the active conflicts.
import { Brain, Inbox, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import type {
  BuildSavedMemoryInjectionResult,
  LocalMemoryApiStatus,
  MemoryConflictExport,
  MemoryExportResult,
  MemoryProposalRow,
  SavedMemoryItemRow,
} from '../lib/commands.gen';
import { formatLocalDateTime } from '../lib/time';
import type { ExportProfile } from '../settings/settingsEdits';
import type { WorkbenchAction } from './useWorkbenchState';
import { linkButton, Section } from './WorkbenchParts';
import { previewSummary, previewText } from './workbenchText';

interface LinkedListSectionProps {
  title: string;
  description: string;
  link: { to: string; label: string };
  empty: { icon: LucideIcon; title: string; description: string; link: { to: string; label: string } };
  children: ReactNode[];
}

// A section that links to the page behind it, with a way there when its list is empty.
function LinkedListSection({ title, description, link, empty, children }: LinkedListSectionProps) {
  return (
    <Section
      title={title}
      description={description}
      action={
        <Link to={link.to} className={linkButton}>
          {link.label}
        </Link>
      }
    >
      {children.length === 0 ? (
        <EmptyState
          compact
          icon={empty.icon}
          title={empty.title}
          description={empty.description}
          actions={
            <Link to={empty.link.to} className={linkButton}>
              {empty.link.label}
            </Link>
          }
        />
      ) : (
        <ul className="divide-y divide-line">{children}</ul>
      )}
    </Section>
  );
}

export function CurrentMemorySection({ items }: { items: SavedMemoryItemRow[] }) {
  return (
    <LinkedListSection
      title="Current Memory"
      description="Active reviewed memories that can be injected into model context."
      link={{ to: '/memory', label: 'Manage' }}
      empty={{
        icon: Brain,
        title: 'No active saved memory yet',
        description: 'Start by creating a memory manually or applying reviewed proposals from useful evidence.',
        link: { to: '/memory', label: 'Create Memory' },
      }}
    >
      {items.map((item) => (
        <li key={item.id} className="py-2 text-sm" data-testid="current-memory-item">
          <p className="flex flex-wrap gap-x-2 text-xs text-subtle">
            <span className="font-medium text-muted">{item.type}</span>
            <span>{item.scope_id !== null ? `${item.scope}:${item.scope_id}` : item.scope}</span>
            <span>{`updated ${formatLocalDateTime(item.updated_at)}`}</span>
          </p>
          <p className="font-medium break-words text-fg">{item.key}</p>
          <p className="line-clamp-2 break-words text-muted">{item.value}</p>
        </li>
      ))}
    </LinkedListSection>
  );
}

export function ProposalInboxSection({ proposals }: { proposals: MemoryProposalRow[] }) {
  return (
    <LinkedListSection
      title="Proposal Inbox"
      description="Review-first learning queue."
      link={{ to: '/proposals', label: 'Open' }}
      empty={{
        icon: Inbox,
        title: 'No pending proposals',
        description: 'Memory changes that need review will appear here before becoming durable context.',
        link: { to: '/proposals', label: 'Open Proposals' },
      }}
    >
      {proposals.map((proposal) => (
        <li
          key={proposal.id}
          className="flex flex-wrap items-center justify-between gap-2 py-2 text-sm"
          data-testid="inbox-proposal"
        >
          <span className="font-medium text-fg">{proposal.proposal_type}</span>
          <span className="rounded-full bg-sunken px-2 py-0.5 text-xs text-muted">{proposal.status}</span>
          <span className="w-full text-xs text-subtle">{`${proposal.target_scope} · ${formatLocalDateTime(proposal.created_at)}`}</span>
        </li>
      ))}
    </LinkedListSection>
  );
}

export interface ContextPreviewSectionProps {
  query: string;
  onQuery: (text: string) => void;
  onPreview: () => void;
  previewing: boolean;
  preview: BuildSavedMemoryInjectionResult | null;
}

export function ContextPreviewSection({ query, onQuery, onPreview, previewing, preview }: ContextPreviewSectionProps) {
  return (
    <Section title="Context Preview">
      <form
        className="flex flex-wrap gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          onPreview();
        }}
      >
        <label htmlFor="workbench-preview-query" className="sr-only">
          Preview query
        </label>
        <input
          id="workbench-preview-query"
          value={query}
          onChange={(e) => onQuery(e.target.value)}
          className="min-w-0 flex-1 rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg focus:border-accent focus:outline-none"
        />
        <Button type="submit" disabled={previewing}>
          Preview
        </Button>
      </form>
      {preview && (
        <p className="mt-2 text-xs text-subtle" data-testid="preview-summary">
          {previewSummary(preview)}
        </p>
      )}
      <pre
        data-testid="preview-box"
        className="mt-2 max-h-72 overflow-auto rounded-md bg-sunken p-3 text-xs whitespace-pre-wrap break-words text-fg"
      >
        {previewText(preview)}
      </pre>
    </Section>
  );
}

export interface ExportSyncSectionProps {
  folder: string;
  onFolder: (text: string) => void;
  action: WorkbenchAction;
  apiStatus: LocalMemoryApiStatus | null;
  lastExport: MemoryExportResult | null;
  onExport: (profile: ExportProfile) => void;
  onSwitchApi: () => void;
}

export function ExportSyncSection({
  folder,
  onFolder,
  action,
  apiStatus,
  lastExport,
  onExport,
  onSwitchApi,
}: ExportSyncSectionProps) {
  return (
    <Section
      title="Export and Sync"
      description="File export is the portable default. DGX direct write is opt-in through the DGX profile."
    >
      <div className="space-y-3">
        <label htmlFor="workbench-export-folder" className="sr-only">
          Export folder
        </label>
        <input
          id="workbench-export-folder"
          value={folder}
          placeholder="Optional export folder; empty uses profile default"
          onChange={(e) => onFolder(e.target.value)}
          className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
        />
        <div className="flex flex-wrap gap-2">
          <Button disabled={action === 'portable'} onClick={() => onExport('portable')}>
            Portable Export
          </Button>
          <Button variant="secondary" disabled={action === 'dgx'} onClick={() => onExport('dgx')}>
            DGX Export
          </Button>
          <Button variant="secondary" disabled={action === 'api'} onClick={onSwitchApi}>
            {apiStatus?.enabled ? 'Stop API' : 'Start API'}
          </Button>
        </div>
        <div className="space-y-0.5 text-sm text-muted">
          <p>{`Local API: ${apiStatus?.enabled ? (apiStatus.url ?? '') : 'disabled'}`}</p>
          <p>{`Last export: ${lastExport ? formatLocalDateTime(lastExport.exported_at) : 'None this session'}`}</p>
          {lastExport && <p className="break-all">{`Folder: ${lastExport.export_dir}`}</p>}
        </div>
      </div>
    </Section>
  );
}

export function ConflictsSection({ conflicts }: { conflicts: MemoryConflictExport[] }) {
  return (
    <Section title="Active Memory Conflicts">
      <ul className="divide-y divide-line text-sm">
        {conflicts.map((conflict) => (
          <li key={`${conflict.scope}/${conflict.scope_id}/${conflict.key}`} className="py-2">
            <p className="font-medium text-fg">{`${conflict.scope} / ${conflict.key}`}</p>
            <p className="text-muted">{`Items: ${conflict.item_ids.join(', ')}`}</p>
          </li>
        ))}
      </ul>
    </Section>
  );
}
