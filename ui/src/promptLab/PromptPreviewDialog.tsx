// What will be logged, checked before the send: target, prompt, context, memory, media, warnings.
import { Button } from '../components/Button';
import { Modal } from '../components/Modal';
import type { BuildSavedMemoryInjectionResult } from '../lib/memoryRecords';
import type { SourceAssetRow } from '../lib/records';
import { MemoryItems, packFacts } from './PromptLabTabs';
import { memoryScopeCounts } from './useMemoryPreview';

export interface PromptPreviewDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  sending: boolean;
  prompt: string;
  target: string;
  mode: string;
  pack: Record<string, unknown> | null;
  memory: BuildSavedMemoryInjectionResult | null;
  memoryRefreshing: boolean;
  assets: SourceAssetRow[];
  warnings: string[];
}

const tile = 'rounded-md border border-line bg-sunken px-3 py-2';

export function PromptPreviewDialog(props: PromptPreviewDialogProps) {
  const { pack, memory, assets, warnings } = props;
  const sources = pack ? (typeof pack.source_count === 'number' ? pack.source_count : Array.isArray(pack.selected_sources) ? pack.selected_sources.length : 0) : 0;
  const tiles: Array<[string, string]> = [
    ['Target', props.target],
    ['Mode', props.mode],
    ['Prompt', `${props.prompt.trim().length} chars`],
    ['Context', `${sources} sources`],
    ['Memory', `${memory?.selected_count ?? 0} items`],
    ['Media', `${assets.length} attachments`],
  ];
  return (
    <Modal
      isOpen={props.open}
      onClose={props.onClose}
      title="Prompt Lab Context Preview"
      size="xl"
      footer={
        <>
          <Button variant="secondary" onClick={props.onClose}>
            Close
          </Button>
          <Button onClick={props.onConfirm} disabled={props.sending || props.prompt.trim() === ''}>
            {props.sending ? 'Sending...' : 'Send Prompt'}
          </Button>
        </>
      }
    >
      <div className="space-y-4 text-sm">
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
          {tiles.map(([label, value]) => (
            <div key={label} className={tile}>
              <p className="text-xs text-subtle">{label}</p>
              <p className="break-words font-medium">{value}</p>
            </div>
          ))}
        </div>
        {warnings.length > 0 && (
          <section className="space-y-1">
            <h3 className="font-medium">Review notes</h3>
            <ul className="list-disc space-y-0.5 pl-5 text-amber-800 dark:text-amber-200">
              {warnings.map((w) => (
                <li key={w}>{w}</li>
              ))}
            </ul>
          </section>
        )}
        <section className="space-y-1">
          <h3 className="font-medium">
            Final Prompt <span className="text-xs font-normal text-subtle">Sent as user</span>
          </h3>
          <pre className="max-h-60 overflow-auto whitespace-pre-wrap break-words rounded-md bg-sunken p-3 font-mono text-xs">{props.prompt.trim() || '(empty)'}</pre>
        </section>
        <section className="space-y-1">
          <h3 className="font-medium">Retrieval Context</h3>
          {pack ? <p className="text-xs text-muted">{packFacts(pack).join(' · ')}</p> : <p className="text-xs text-muted">No retrieval sources are attached. Saved memory can still be injected.</p>}
        </section>
        <section className="space-y-1">
          <h3 className="font-medium">Saved Memory</h3>
          {memory && memory.selected_count > 0 ? (
            <>
              <p className="text-xs text-muted">
                tokens: {memory.token_estimate} · chars: {memory.total_chars} · scope: {memoryScopeCounts(memory)}
                {memory.truncated && ' · truncated'}
                {props.memoryRefreshing && ' · refreshing...'}
              </p>
              <MemoryItems preview={{ ...memory, items: memory.items.slice(0, 8) }} />
            </>
          ) : (
            <p className="text-xs text-muted">No saved memory is selected for this draft.</p>
          )}
        </section>
        {assets.length > 0 && (
          <section className="space-y-1">
            <h3 className="font-medium">Media Attachments</h3>
            <ul className="space-y-1 text-xs">
              {assets.map((a) => (
                <li key={a.id} className="break-words">
                  <span className="font-medium">{a.file_name}</span> {[a.mime_type, a.source_provider, a.stored_path].join(' | ')}
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </Modal>
  );
}
