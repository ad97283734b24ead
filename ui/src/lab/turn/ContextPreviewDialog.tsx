// What a send would carry, checked before it goes: target, prompt, retrieved context, saved memory
// and attachments. The Prompt Lab opens it with its own title, confirm label and extra sections.
import type { ReactNode } from 'react';
import { Button } from '../../components/Button';
import { Modal } from '../../components/Modal';
import type { BuildSavedMemoryInjectionResult } from '../../lib/commands.gen';
import { MemoryItemRows, PackSourceRows } from './packParts';
import { packSourceCount, packSources } from './packView';

export interface ContextPreviewDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  busy: boolean;
  // Sending is not possible (a blocked target); the review notes say why.
  confirmDisabled?: boolean;
  title?: string;
  confirmLabel?: string;
  target: string;
  mode: string;
  prompt: string;
  role: string;
  pack: Record<string, unknown> | null;
  memory: BuildSavedMemoryInjectionResult | null;
  memoryRefreshing: boolean;
  scopeLabel: string;
  mediaCount?: number;
  warnings: string[];
  children?: ReactNode;
}

const PREVIEW_ROWS = 8;

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0 rounded-md border border-line bg-sunken px-2.5 py-1.5">
      <p className="text-[0.7rem] tracking-wide text-subtle uppercase">{label}</p>
      <p className="truncate text-sm font-medium text-fg" title={value}>
        {value}
      </p>
    </div>
  );
}

export function ContextPreviewDialog(props: ContextPreviewDialogProps) {
  const { pack, memory } = props;
  const prompt = props.prompt.trim();
  const sources = packSources(pack);
  const tokens = typeof pack?.token_estimate === 'number' ? String(pack.token_estimate) : '-';
  return (
    <Modal
      isOpen={props.isOpen}
      onClose={props.onClose}
      title={props.title ?? 'Chat Context Preview'}
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={props.onClose}>
            Close
          </Button>
          <Button onClick={props.onConfirm} disabled={props.busy || props.confirmDisabled || prompt === ''}>
            {props.busy ? 'Sending...' : (props.confirmLabel ?? 'Send Message')}
          </Button>
        </>
      }
    >
      <div className="space-y-4 text-sm">
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
          <Tile label="Target" value={props.target} />
          <Tile label="Mode" value={props.mode} />
          <Tile label="Prompt" value={`${prompt.length} chars`} />
          <Tile label="Context" value={`${pack ? packSourceCount(pack) : 0} sources`} />
          <Tile label="Memory" value={`${memory?.selected_count ?? 0} items`} />
          <Tile label="Media" value={`${props.mediaCount ?? 0} attachments`} />
        </div>
        {props.warnings.length > 0 && (
          <section>
            <h3 className="mb-1 font-semibold">Review notes</h3>
            <ul className="list-disc space-y-0.5 pl-5 text-warning">
              {props.warnings.map((w) => (
                <li key={w}>{w}</li>
              ))}
            </ul>
          </section>
        )}
        <section>
          <div className="mb-1 flex items-center justify-between gap-2">
            <h3 className="font-semibold">Final Prompt</h3>
            <span className="text-xs text-subtle">{`Sent as ${props.role}`}</span>
          </div>
          <pre className="max-h-48 overflow-auto rounded-md border border-line bg-sunken p-2 font-mono text-xs break-words whitespace-pre-wrap">
            {prompt || '(empty)'}
          </pre>
        </section>
        <section>
          <h3 className="mb-1 font-semibold">Retrieval Context</h3>
          <p className="mb-1.5 text-xs text-muted">
            {`mode: ${typeof pack?.retrieval_mode === 'string' ? pack.retrieval_mode : '-'} · tokens: ${tokens} · query: ${typeof pack?.query === 'string' && pack.query ? 'yes' : 'none'}`}
          </p>
          {sources.length > 0 ? (
            <PackSourceRows sources={sources} limit={PREVIEW_ROWS} />
          ) : (
            <p className="text-xs text-muted">No retrieval sources are attached. Saved memory can still be injected.</p>
          )}
        </section>
        <section>
          <h3 className="mb-1 font-semibold">Saved Memory</h3>
          <p className="mb-1.5 flex flex-wrap gap-x-3 text-xs text-muted">
            <span>{`tokens: ${memory?.token_estimate ?? '-'}`}</span>
            <span>{`chars: ${memory?.total_chars ?? '-'}`}</span>
            <span>{`scope: ${props.scopeLabel}`}</span>
            {memory?.truncated && <span>truncated</span>}
            {props.memoryRefreshing && <span>refreshing...</span>}
          </p>
          {memory && memory.items.length > 0 ? (
            <MemoryItemRows items={memory.items} limit={PREVIEW_ROWS} />
          ) : (
            <p className="text-xs text-muted">{`No saved memory is selected for this draft in ${props.scopeLabel}.`}</p>
          )}
        </section>
        {props.children}
      </div>
    </Modal>
  );
}
