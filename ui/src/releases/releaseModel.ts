// Dataset releases and the experiments planned on them: the approval re-check, fingerprint
// comparison, the files a release downloads again, and the experiment and outcome documents.
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { fileStem } from '../lib/fileStem';

export const INTEGRITY_VERSION = 'quillmere.dataset_integrity.v1';

type Json = Record<string, unknown>;
const asObject = (v: unknown): Json | null =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : null;

function parseObject(text: string | null | undefined): Json | null {
  if (!text) return null;
  try {
    return asObject(JSON.parse(text));
  } catch {
    return null;
  }
}

// Approval needs a v1 integrity report without blocking issues; the back end checks the same.
export function passesApprovalRecheck(reportJson: string | null | undefined): boolean {
  const integrity = asObject(parseObject(reportJson)?.integrity);
  return integrity?.algorithm_version === INTEGRITY_VERSION && integrity?.blocking_count === 0;
}

export interface StoredCandidate {
  id?: unknown;
  split?: unknown;
  system?: unknown;
  prompt?: unknown;
  response?: unknown;
  source?: unknown;
  source_id?: unknown;
  title?: unknown;
  tags?: unknown;
  quality?: unknown;
  provenance?: unknown;
  integrity?: unknown;
}

// The candidates of a stored dataset, or null when the dataset does not parse as one.
export function snapshotCandidates(datasetJson: string | null | undefined): StoredCandidate[] | null {
  const candidates = parseObject(datasetJson)?.candidates;
  return Array.isArray(candidates) ? candidates.map((c) => asObject(c) ?? {}) : null;
}

export function candidateKey(c: StoredCandidate): string {
  const fingerprint = asObject(c.integrity)?.fingerprint;
  return typeof fingerprint === 'string' ? fingerprint : String(c.id);
}

export function compareFingerprints(selected: StoredCandidate[], other: StoredCandidate[]) {
  const mine = new Set(selected.map(candidateKey));
  const theirs = new Set(other.map(candidateKey));
  return {
    added: [...theirs].filter((k) => !mine.has(k)).length,
    removed: [...mine].filter((k) => !theirs.has(k)).length,
    unchanged: [...mine].filter((k) => theirs.has(k)).length,
  };
}

export const releaseName = (row: Pick<TrainingSnapshotRow, 'label' | 'snapshot_id'>) => row.label || row.snapshot_id;
export const releaseStem = (row: Pick<TrainingSnapshotRow, 'label' | 'snapshot_id'>) => fileStem(releaseName(row));

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function splitJsonl(candidates: StoredCandidate[], split: 'train' | 'eval'): string {
  const lines = candidates
    .filter((c) => c.split === split)
    .map((c) =>
      JSON.stringify({
        messages: [
          { role: 'system', content: text(c.system) },
          { role: 'user', content: text(c.prompt) },
          { role: 'assistant', content: text(c.response) },
        ],
        metadata: {
          source: c.source,
          source_id: c.source_id,
          title: c.title,
          tags: c.tags,
          quality: c.quality,
          provenance: c.provenance,
          integrity: c.integrity ?? null,
        },
      }),
    );
  return `${lines.join('\n')}\n`;
}

export function reexportReport(row: TrainingSnapshotRow): string {
  const report: unknown = JSON.parse(row.report_json);
  return JSON.stringify(
    {
      ...(asObject(report) ?? {}),
      release: {
        snapshot_id: row.snapshot_id,
        content_hash: row.content_hash,
        status: row.status,
        label: row.label,
        created_at: row.created_at,
      },
    },
    null,
    2,
  );
}

export const RELEASE_STATUSES = [
  { id: 'draft', label: 'Draft' },
  { id: 'approved', label: 'Approved' },
  { id: 'superseded', label: 'Superseded' },
  { id: 'invalid', label: 'Invalid' },
];

export const NEXT_STATUSES: Record<string, string[]> = {
  planned: ['planned', 'packaged', 'cancelled'],
  packaged: ['packaged', 'running', 'completed', 'failed', 'cancelled'],
  running: ['running', 'completed', 'failed', 'cancelled'],
  completed: ['completed'],
  failed: ['failed', 'running'],
  cancelled: ['cancelled'],
};

export const nextStatuses = (status: string) => NEXT_STATUSES[status] ?? [status];

export interface ExperimentParameters {
  seed: number;
  epochs: number;
  learning_rate: number;
  lora_rank: number;
  lora_alpha: number;
  batch_size: number;
  context_length: number;
}

export const startParameters = (): ExperimentParameters => ({
  seed: 42,
  epochs: 1,
  learning_rate: 0.0002,
  lora_rank: 16,
  lora_alpha: 32,
  batch_size: 1,
  context_length: 4096,
});

export interface ExperimentForm {
  name: string;
  baseModel: string;
  digest: string;
  runnerCommand: string;
  recipe: 'lora' | 'qlora';
  target: 'portable' | 'dgx';
  parameters: ExperimentParameters;
}

export const startExperimentForm = (): ExperimentForm => ({
  name: '',
  baseModel: 'mistral-small3.2:24b',
  digest: '',
  runnerCommand: 'accelerate launch train.py',
  recipe: 'lora',
  target: 'portable',
  parameters: startParameters(),
});

export function experimentRequest(form: ExperimentForm, release: TrainingSnapshotRow, dgxExportDir: string) {
  const digest = form.digest.trim();
  return {
    snapshot_id: release.snapshot_id,
    name: form.name.trim() || `${release.label || 'Dataset'} ${form.recipe.toUpperCase()}`,
    base_model: form.baseModel.trim(),
    base_model_digest: digest || null,
    recipe: form.recipe,
    parameters_json: JSON.stringify(form.parameters),
    target_profile: form.target,
    output_dir: form.target === 'dgx' ? `${dgxExportDir.replace(/\/$/, '')}/training` : null,
    runner_command: form.runnerCommand.trim(),
  };
}

export interface OutcomeFields {
  adapterPath: string;
  checkpointPath: string;
  trainLoss: string;
  evalLoss: string;
  notes: string;
}

export const emptyOutcome = (): OutcomeFields => ({
  adapterPath: '',
  checkpointPath: '',
  trainLoss: '',
  evalLoss: '',
  notes: '',
});

// The fields of a stored result; null when it does not parse.
export function outcomeFromResult(resultJson: string | null): OutcomeFields | null {
  if (resultJson === null) return emptyOutcome();
  const result = parseObject(resultJson);
  if (!result) return null;
  const field = (v: unknown) => (v === null || v === undefined ? '' : String(v));
  const metrics = asObject(result.metrics);
  return {
    adapterPath: field(result.adapter_path),
    checkpointPath: field(result.checkpoint_path),
    trainLoss: field(metrics?.train_loss),
    evalLoss: field(metrics?.eval_loss),
    notes: field(result.notes),
  };
}

export function trainingResult(fields: OutcomeFields, now: Date) {
  const blank = (s: string) => s.trim() === '';
  if (
    blank(fields.adapterPath) &&
    blank(fields.checkpointPath) &&
    blank(fields.notes) &&
    fields.trainLoss === '' &&
    fields.evalLoss === ''
  )
    return null;
  const orNull = (s: string) => s.trim() || null;
  const loss = (s: string) => (s === '' ? null : Number(s));
  return {
    schema_version: 'quillmere.training_result.v1',
    adapter_path: orNull(fields.adapterPath),
    checkpoint_path: orNull(fields.checkpointPath),
    metrics: { train_loss: loss(fields.trainLoss), eval_loss: loss(fields.evalLoss) },
    notes: orNull(fields.notes),
    imported_at: now.toISOString(),
  };
}

export function outcomeRequest(status: string, fields: OutcomeFields, now: Date) {
  const result = trainingResult(fields, now);
  return {
    status,
    result_json: result ? JSON.stringify(result) : null,
    notes: fields.notes.trim() || `Status changed to ${status}`,
  };
}
