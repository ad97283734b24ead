// Stands in for the memory export and the local memory API switch, beside the memory stand-in:
// every export is recorded, and the API reports a loopback URL while it is on.
import type { LocalMemoryApiStatus, MemoryExportResult } from '../lib/commands.gen';
import { backend } from './fakeBackend';

export function installExportBackend(options: { api?: LocalMemoryApiStatus } = {}) {
  const state = {
    api: { ...(options.api ?? { enabled: false, url: null, port: null }) } as LocalMemoryApiStatus,
    exports: [] as MemoryExportResult[],
  };
  backend
    .on('export_memory_bundle', ({ req }) => {
      const { profile, export_dir } = req as { profile: string; export_dir: string | null };
      const dir = export_dir ?? (profile === 'dgx' ? '/lab/rag/context' : '/data/exports/quillmere');
      const result: MemoryExportResult = {
        exported_at: `2026-01-05T12:00:0${state.exports.length}.000+00:00`,
        profile,
        export_dir: dir,
        current_truth_path: `${dir}/current_truth.md`,
        memory_bundle_path: `${dir}/memory_bundle.json`,
        provenance_path: `${dir}/provenance.json`,
        conflicts_path: `${dir}/conflicts.json`,
        health: {
          active_count: 0,
          deprecated_count: 0,
          pending_proposal_count: 0,
          old_unconfirmed_count: 0,
          conflict_count: 0,
          conflicts: [],
        },
      };
      state.exports.push(result);
      return result;
    })
    .on('get_local_memory_api_status', () => ({ ...state.api }))
    .on('configure_local_memory_api', ({ req }) => {
      const { enabled, port } = req as { enabled: boolean; port: number };
      state.api = enabled
        ? { enabled: true, url: `http://127.0.0.1:${port}`, port }
        : { enabled: false, url: null, port: null };
      return { ...state.api };
    });
  return state;
}
