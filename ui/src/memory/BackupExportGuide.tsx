// Standing advice on backups and exports, shown wherever the user can export.
import { Archive, DatabaseBackup, FileJson, ShieldCheck, type LucideIcon } from 'lucide-react';

const CARDS: Array<{ title: string; icon: LucideIcon; advice: string }> = [
  {
    title: 'Capsule Backup',
    icon: DatabaseBackup,
    advice:
      'Keep a raw copy of the capsule database and its index files before large imports, schema migrations, or training dataset exports.',
  },
  {
    title: 'Portable Export',
    icon: FileJson,
    advice:
      'Use the portable bundle (current truth, saved memory, provenance, conflicts, and metadata in Markdown and JSON) as the default hand-off.',
  },
  {
    title: 'DGX Sync',
    icon: Archive,
    advice:
      "Use the DGX profile only when you want the app to write export files into the local node's ingestion path.",
  },
  {
    title: 'Training Gate',
    icon: ShieldCheck,
    advice:
      'Treat exports as source material: curate, deduplicate, evaluate, and run a tiny dry run before any full training job.',
  },
];

export function BackupExportGuide() {
  return (
    <section aria-labelledby="backup-export-guide" className="space-y-3 rounded-lg border border-line bg-panel p-4">
      <div>
        <h2 id="backup-export-guide" className="text-sm font-semibold text-fg">
          Backup and Export Guidance
        </h2>
        <p className="mt-1 text-sm text-muted">
          The safest path is capsule backup first, portable export second, DGX sync only when intentionally enabled.
          Exports are readable artifacts; they are not a replacement for the capsule backup.
        </p>
      </div>
      <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-4">
        {CARDS.map(({ title, icon: Icon, advice }) => (
          <div key={title} className="rounded-md border border-line bg-sunken p-3">
            <div className="flex items-center gap-2">
              <Icon aria-hidden="true" className="size-4 text-accent-text" />
              <h3 className="text-sm font-medium text-fg">{title}</h3>
            </div>
            <p className="mt-1 text-xs text-muted">{advice}</p>
          </div>
        ))}
      </div>
      <p className="rounded-md border border-warning-line bg-warning-soft px-3 py-2 text-xs text-warning">
        Do not commit capsules, exports with personal data, provider keys, or raw account exports. Share only sanitized
        demo capsules or redacted portable bundles.
      </p>
    </section>
  );
}
