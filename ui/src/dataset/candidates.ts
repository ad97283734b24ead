// Dataset candidates from what the capsule holds: active saved memory, accepted and applied
// proposals, runs with output, strongly passing eval results and correction candidates; then the
// user's split and quality decisions and text edits laid over them.
import type { EvalCorrectionRow, MemoryProposalRow, RunRow, SavedMemoryItemRow } from '../lib/commands.gen';
import type { DatasetCandidate, DatasetDecisions, DatasetOverrides, OverrideField } from './datasetTypes';

export const DEFAULT_SYSTEM =
  "You are the user's local AI assistant. Answer with truth, care, practical wisdom, and respect for user agency. Use saved memory only when relevant.";

// Eval cases and results as the Evals page stores them; only the fields read here.
export type StoredRecord = Record<string, unknown>;

export interface DatasetSources {
  items: SavedMemoryItemRow[];
  proposals: MemoryProposalRow[];
  runs: RunRow[];
  evalCases: StoredRecord[];
  evalResults: StoredRecord[];
  corrections: EvalCorrectionRow[];
}

export const EMPTY_SOURCES: DatasetSources = {
  items: [],
  proposals: [],
  runs: [],
  evalCases: [],
  evalResults: [],
  corrections: [],
};

const isObject = (v: unknown): v is StoredRecord => v !== null && typeof v === 'object' && !Array.isArray(v);
const present = (v: unknown) => v !== undefined && v !== null;
const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const asText = (v: unknown) => (typeof v === 'string' ? v : (JSON.stringify(v) ?? ''));
const orNull = (v: unknown) => (v === undefined ? null : v);

export const splitTags = (text: unknown): string[] =>
  typeof text === 'string'
    ? text
        .split(',')
        .map((t) => t.trim())
        .filter((t) => t !== '')
    : [];

function parseObject(text: string | null | undefined): StoredRecord {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function proposalText(proposal: MemoryProposalRow): string {
  const payload = parseObject(proposal.payload_json);
  const item = isObject(payload.memory_item) ? payload.memory_item : payload;
  return [item.key, item.value, payload.summary, payload.content].filter(nonBlank).join('\n');
}

export function runPrompt(run: RunRow): string {
  const request = parseObject(run.request_json);
  for (const key of ['user_content', 'prompt', 'input']) if (present(request[key])) return asText(request[key]);
  return run.title || `Respond to the user request from run #${run.id}.`;
}

export function meanOfScores(scores: unknown): number {
  const values = isObject(scores)
    ? Object.values(scores).filter((v): v is number => typeof v === 'number' && Number.isFinite(v))
    : [];
  return values.length === 0 ? 0 : values.reduce((a, b) => a + b, 0) / values.length;
}

const passesStrongly = (result: StoredRecord | undefined) =>
  !!result && result.pass === true && meanOfScores(result.scores) >= 4;

function memoryCandidate(m: SavedMemoryItemRow): DatasetCandidate {
  return {
    id: `memory:${m.id}`,
    source: 'memory',
    source_id: String(m.id),
    title: `Memory #${m.id}: ${m.key}`,
    system: DEFAULT_SYSTEM,
    prompt: `Use this durable memory as an instruction for future answers:\n${m.key}`,
    response: m.value,
    tags: ['memory', m.type, m.scope, ...splitTags(m.tags)],
    split: 'train',
    quality: 'candidate',
    provenance: {
      memory_id: m.id,
      source_kind: m.source_kind,
      source_id: m.source_id,
      confidence: m.confidence,
      created_at: m.created_at,
      edited: false,
    },
  };
}

function proposalCandidate(p: MemoryProposalRow): DatasetCandidate {
  return {
    id: `proposal:${p.id}`,
    source: 'proposal',
    source_id: String(p.id),
    title: `Proposal #${p.id}: ${p.proposal_type}`,
    system: DEFAULT_SYSTEM,
    prompt: 'Convert this reviewed memory proposal into a durable assistant behavior.',
    response: proposalText(p),
    tags: ['proposal', p.status, p.target_scope],
    split: p.status === 'applied' ? 'train' : 'eval',
    quality: 'candidate',
    provenance: {
      proposal_id: p.id,
      proposal_type: p.proposal_type,
      source_run_id: p.source_run_id,
      target_scope: p.target_scope,
      status: p.status,
      created_at: p.created_at,
      reviewed_at: p.reviewed_at,
      edited: false,
    },
  };
}

function runCandidate(run: RunRow, result: StoredRecord | undefined): DatasetCandidate {
  const train = passesStrongly(result);
  return {
    id: `run:${run.id}`,
    source: 'run',
    source_id: String(run.id),
    title: `Run #${run.id}: ${run.model || run.provider || run.mode}`,
    system: DEFAULT_SYSTEM,
    prompt: runPrompt(run),
    response: run.output_text ?? '',
    tags: ['run', run.mode, run.provider || 'local', run.model || 'model'].filter((t) => t !== ''),
    split: train ? 'train' : 'excluded',
    quality: train ? 'candidate' : 'needs_edit',
    provenance: {
      run_id: run.id,
      provider: run.provider,
      model: run.model,
      mode: run.mode,
      eval_result_id: result ? orNull(result.id) : null,
      eval_average: result ? meanOfScores(result.scores) : 0,
      eval_pass: result ? result.pass === true : false,
      created_at: run.created_at,
      edited: false,
    },
  };
}

function evalCandidate(result: StoredRecord, run: RunRow, evalCase: StoredRecord | undefined): DatasetCandidate {
  const caseTitle = nonBlank(evalCase?.title) ? evalCase.title : String(result.case_id);
  const category = nonBlank(evalCase?.category) ? evalCase.category : 'quality';
  return {
    id: `eval_result:${String(result.id)}`,
    source: 'eval_result',
    source_id: String(result.id),
    title: `Eval Pass: ${caseTitle}`,
    system: DEFAULT_SYSTEM,
    prompt: runPrompt(run),
    response: run.output_text ?? '',
    tags: ['eval', category, ...splitTags(evalCase?.tags)],
    split: 'eval',
    quality: 'reviewed',
    provenance: {
      eval_result_id: orNull(result.id),
      eval_case_id: orNull(result.case_id),
      run_id: orNull(result.run_id),
      scores: orNull(result.scores),
      notes: orNull(result.notes),
      created_at: orNull(result.created_at),
      edited: false,
    },
  };
}

function correctionCandidate(c: EvalCorrectionRow): DatasetCandidate {
  return {
    id: `correction:${c.id}`,
    source: 'correction',
    source_id: String(c.id),
    title: `Correction #${c.id}: failed eval ${c.eval_result_id}`,
    system: DEFAULT_SYSTEM,
    prompt: c.prompt,
    response: c.suggested_response ?? '',
    tags: ['correction', 'failed-eval', c.case_id],
    split: 'excluded',
    quality: 'needs_edit',
    provenance: {
      correction_id: c.id,
      eval_result_id: c.eval_result_id,
      eval_case_id: c.case_id,
      run_id: c.run_id,
      failed_response: c.failed_response,
      notes: c.notes,
      created_at: c.created_at,
      edited: false,
    },
  };
}

// Memory items, proposals, runs, eval passes, corrections, each in the order of its list. An id
// met a second time (two stored results with one id) keeps its first candidate, so ids stay unique.
export function buildCandidates(sources: DatasetSources): DatasetCandidate[] {
  const usableRuns = sources.runs.filter((r) => nonBlank(r.output_text));
  const runById = new Map(usableRuns.map((r) => [r.id, r]));
  // The stored list keeps the newest first: a run takes its split from its oldest result.
  const resultOfRun = new Map<unknown, StoredRecord>();
  for (const result of sources.evalResults) resultOfRun.set(result.run_id, result);
  const caseById = new Map<unknown, StoredRecord>();
  for (const c of sources.evalCases) if (!caseById.has(c.id)) caseById.set(c.id, c);

  const built: DatasetCandidate[] = [
    ...sources.items.filter((m) => m.status === 'active').map(memoryCandidate),
    ...sources.proposals.filter((p) => p.status === 'accepted' || p.status === 'applied').map(proposalCandidate),
    ...usableRuns.map((r) => runCandidate(r, resultOfRun.get(r.id))),
  ];
  for (const result of sources.evalResults) {
    const run = typeof result.run_id === 'number' ? runById.get(result.run_id) : undefined;
    if (run && passesStrongly(result)) built.push(evalCandidate(result, run, caseById.get(result.case_id)));
  }
  built.push(...sources.corrections.map(correctionCandidate));
  const seen = new Set<string>();
  return built.filter((c) => !seen.has(c.id) && !!seen.add(c.id));
}

const OVERRIDE_FIELDS: OverrideField[] = ['system', 'prompt', 'response'];

export function applyWorkingState(
  built: DatasetCandidate[],
  decisions: DatasetDecisions,
  overrides: DatasetOverrides,
): DatasetCandidate[] {
  return built.map((c) => {
    const decision = Object.hasOwn(decisions, c.id) ? decisions[c.id] : undefined;
    const override = Object.hasOwn(overrides, c.id) ? overrides[c.id] : undefined;
    if (!decision && !override) return c;
    const next: DatasetCandidate = { ...c };
    if (decision?.split) next.split = decision.split;
    if (decision?.quality) next.quality = decision.quality;
    if (override) {
      for (const field of OVERRIDE_FIELDS) if (typeof override[field] === 'string') next[field] = override[field];
      const edited = OVERRIDE_FIELDS.some((f) => typeof override[f] === 'string' && override[f] !== '');
      next.provenance = { ...c.provenance, edited };
    }
    return next;
  });
}
