// What Quillmere keeps where, and how to back it up.
import { BackupExportGuide } from '../memory/BackupExportGuide';
import { Panel } from './fields';

export const APP_VERSION = '0.1.0';

const DATA_LOCATIONS: Array<[string, string]> = [
  ['Capsule registry', 'Stored in the app data directory under config/capsules.json.'],
  ['Capsule databases', "Stored in the app data directory using each capsule's logical .db path."],
  ['Index sidecars', 'Stored beside the capsule database and can be rebuilt from capsule content.'],
  ['Imported media', 'Stored under capsule-adjacent asset folders after account export ingestion.'],
  ['Provider settings', 'Stored in the OS credential store; provider keys can be cleared from Settings.'],
  ['Portable exports', 'Written to the selected export directory as Markdown/JSON bundles.'],
];

const BACKUP_NOTES = [
  'Close running model calls and imports before copying capsule files.',
  "Copy the capsule's .db file, its .meta.json file, its index folder and its asset folder together.",
  'Make a portable export when you want readable records of saved memory beside the raw backup.',
  'Keep raw account exports and export bundles out of version control unless they are sanitised.',
  'To restore, put the files back in the app data directory and open the capsule from Settings.',
];

export function AboutSection() {
  return (
    <div className="space-y-4">
      <Panel>
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h3 className="text-base font-semibold text-fg">Quillmere</h3>
            <p className="mt-0.5 max-w-xl text-sm text-muted">
              Capsules are local SQLite workspaces with sidecar metadata, indexes, source assets, exports, and local app
              settings.
            </p>
          </div>
          <div className="rounded-md border border-line bg-sunken px-3 py-2 text-right">
            <p className="text-sm font-semibold text-fg">{`v${APP_VERSION}`}</p>
            <p className="text-xs text-muted">Pre-1.0 local-first workstation</p>
          </div>
        </div>
      </Panel>
      <Panel title="Where Data Lives">
        <dl className="divide-y divide-line text-sm">
          {DATA_LOCATIONS.map(([what, where]) => (
            <div key={what} className="grid gap-1 py-2 sm:grid-cols-[12rem_1fr]">
              <dt className="font-medium text-fg">{what}</dt>
              <dd className="text-muted">{where}</dd>
            </div>
          ))}
        </dl>
      </Panel>
      <Panel title="Backup / Restore Notes">
        <ol className="list-decimal space-y-1 pl-5 text-sm text-muted">
          {BACKUP_NOTES.map((note) => (
            <li key={note}>{note}</li>
          ))}
        </ol>
      </Panel>
      <BackupExportGuide />
    </div>
  );
}
