import type { MemoryProposalRow, RunRow, SavedMemoryItemRow } from '../lib/commands.gen';
// The conservative training-readiness gate, computed from saved memory, proposals, runs and the
// evaluation and dataset working state. It counts and recommends; the back end enforces.

export interface ReadinessResult {
  id?: string;
  run_id?: number;
  scores?: Record<string, unknown>;
  pass?: boolean;
}

export interface DatasetDecision {
  split?: string;
  quality?: string;
}

export interface DatasetOverride {
  system?: string;
  prompt?: string;
  response?: string;
}

export interface ReadinessData {
  items: SavedMemoryItemRow[];
  proposals: MemoryProposalRow[];
  runs: RunRow[];
  evalCases: unknown[];
  evalResults: ReadinessResult[];
  decisions: Record<string, DatasetDecision>;
  overrides: Record<string, DatasetOverride>;
}

export const EMPTY_DATA: ReadinessData = {
  items: [],
  proposals: [],
  runs: [],
  evalCases: [],
  evalResults: [],
  decisions: {},
  overrides: {},
};

export type SourceKind = 'memory' | 'proposal' | 'run';

export interface OverlapSource {
  kind: SourceKind;
  id: number;
  label: string;
  text: string;
  link?: string;
}

export interface OverlapGroup {
  preview: string;
  sources: OverlapSource[];
  memories: number;
  proposals: number;
  runs: number;
  duplicateMemoryCount: number;
  repeatedRunCount: number;
  promoted: boolean;
  crossSource: boolean;
}

export interface PreviewCandidate {
  id: string;
  split: string;
  quality: string;
  prompt: string;
  response: string;
}

export interface ReadinessCheck {
  key: 'memory' | 'runs' | 'evals' | 'duplicates' | 'dataset';
  label: string;
  ok: boolean;
  detail: string;
}

export const normalizeText = (text: string) => text.toLowerCase().replace(/\s+/g, ' ').trim();

export function proposalText(proposal: MemoryProposalRow): string {
  let payload: unknown;
  try {
    payload = JSON.parse(proposal.payload_json);
  } catch {
    return proposal.payload_json;
  }
  const record = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>) : {};
  return ['key', 'value', 'summary', 'content']
    .map((k) => record[k])
    .filter((v): v is string => typeof v === 'string' && v !== '')
    .join('\n');
}

export function resultScore(result: ReadinessResult): number {
  const numbers = Object.values(result.scores ?? {}).filter(
    (v): v is number => typeof v === 'number' && Number.isFinite(v),
  );
  return numbers.length === 0 ? 0 : numbers.reduce((a, b) => a + b, 0) / numbers.length;
}

const runName = (run: RunRow) => run.model || run.provider || run.mode;
const runPrompt = (run: RunRow | undefined, id: number) => run?.title || `Respond to the user request from run #${id}.`;
const passesStrongly = (result: ReadinessResult) => result.pass === true && resultScore(result) >= 4;

export function overlapSources(
  active: SavedMemoryItemRow[],
  accepted: MemoryProposalRow[],
  usable: RunRow[],
): OverlapSource[] {
  const all: OverlapSource[] = [
    ...active.map((m) => ({
      kind: 'memory' as const,
      id: m.id,
      label: `Memory #${m.id}: ${m.key}`,
      text: m.value,
      link: `/memory?itemId=${m.id}`,
    })),
    ...accepted.map((p) => ({
      kind: 'proposal' as const,
      id: p.id,
      label: `Proposal #${p.id}: ${p.proposal_type}`,
      text: proposalText(p),
      link: `/proposals?proposalId=${p.id}`,
    })),
    ...usable.map((r) => ({
      kind: 'run' as const,
      id: r.id,
      label: `Run #${r.id}: ${runName(r)}`,
      text: r.output_text ?? '',
    })),
  ];
  return all.filter((s) => normalizeText(s.text) !== '');
}

export function overlapGroups(sources: OverlapSource[]): OverlapGroup[] {
  const byText = new Map<string, OverlapSource[]>();
  for (const source of sources) {
    const key = normalizeText(source.text);
    const group = byText.get(key);
    if (group) group.push(source);
    else byText.set(key, [source]);
  }
  return [...byText.values()]
    .filter((group) => group.length >= 2)
    .map((group) => {
      const count = (kind: SourceKind) => group.filter((s) => s.kind === kind).length;
      const [memories, proposals, runs] = [count('memory'), count('proposal'), count('run')];
      return {
        preview: Array.from(group[0].text.trim()).slice(0, 260).join(''),
        sources: group,
        memories,
        proposals,
        runs,
        duplicateMemoryCount: Math.max(0, memories - 1),
        repeatedRunCount: Math.max(0, runs - 1),
        promoted: memories > 0 && proposals + runs > 0,
        crossSource: [memories, proposals, runs].filter((n) => n > 0).length > 1,
      };
    });
}

export function previewDataset(
  data: ReadinessData,
  active: SavedMemoryItemRow[],
  accepted: MemoryProposalRow[],
  usable: RunRow[],
): PreviewCandidate[] {
  const lastResultByRun = new Map<number, ReadinessResult>();
  for (const result of data.evalResults)
    if (typeof result.run_id === 'number') lastResultByRun.set(result.run_id, result);
  const runById = new Map(usable.map((r) => [r.id, r]));
  const built: PreviewCandidate[] = [
    ...active.map((m) => ({
      id: `memory:${m.id}`,
      split: 'train',
      quality: 'candidate',
      prompt: `Use this durable memory as an instruction for future answers:\n${m.key}`,
      response: m.value,
    })),
    ...accepted.map((p) => ({
      id: `proposal:${p.id}`,
      split: p.status === 'applied' ? 'train' : 'eval',
      quality: 'candidate',
      prompt: 'Convert this reviewed memory proposal into a durable assistant behavior.',
      response: proposalText(p),
    })),
    ...usable.map((r) => {
      const result = lastResultByRun.get(r.id);
      const good = result !== undefined && passesStrongly(result);
      return {
        id: `run:${r.id}`,
        split: good ? 'train' : 'excluded',
        quality: good ? 'candidate' : 'needs_edit',
        prompt: runPrompt(r, r.id),
        response: r.output_text ?? '',
      };
    }),
    ...data.evalResults.filter(passesStrongly).map((result) => {
      const run = runById.get(result.run_id ?? -1);
      return {
        id: `eval_result:${result.id}`,
        split: 'eval',
        quality: 'reviewed',
        prompt: runPrompt(run, result.run_id ?? 0),
        response: run?.output_text ?? '',
      };
    }),
  ];
  return built.map((c) => {
    const decision = data.decisions[c.id];
    const override = data.overrides[c.id];
    return {
      ...c,
      split: decision?.split ?? c.split,
      quality: decision?.quality ?? c.quality,
      prompt: override?.prompt ?? c.prompt,
      response: override?.response ?? c.response,
    };
  });
}

export function deriveReadiness(data: ReadinessData) {
  const active = data.items.filter((i) => i.status === 'active');
  const deprecated = data.items.filter((i) => i.status === 'deprecated');
  const pending = data.proposals.filter((p) => p.status === 'pending');
  const accepted = data.proposals.filter((p) => p.status === 'accepted' || p.status === 'applied');
  const rejected = data.proposals.filter((p) => p.status === 'rejected');
  const usable = data.runs.filter((r) => (r.output_text ?? '').trim() !== '');
  const failedRuns = data.runs.filter((r) => r.status === 'failed' || (r.error_text ?? '') !== '');

  const results = data.evalResults;
  const passing = results.filter((r) => r.pass === true).length;
  const passRate = results.length === 0 ? 0 : Math.round((100 * passing) / results.length);
  const averageScore = results.length === 0 ? 0 : results.reduce((sum, r) => sum + resultScore(r), 0) / results.length;

  const sources = overlapSources(active, accepted, usable);
  const groups = overlapGroups(sources);
  const duplicateGroups = groups.filter((g) => g.duplicateMemoryCount > 0);
  const promotedGroups = groups.filter((g) => g.promoted && g.duplicateMemoryCount === 0);
  const repeatedGroups = groups.filter((g) => g.repeatedRunCount > 0 && g.duplicateMemoryCount === 0 && !g.promoted);
  const otherGroups = groups.filter((g) => g.crossSource && g.duplicateMemoryCount === 0 && !g.promoted);
  const duplicateMemoryItems = groups.reduce((sum, g) => sum + g.duplicateMemoryCount, 0);
  const promotedPairs = groups
    .filter((g) => g.promoted)
    .reduce((sum, g) => sum + Math.min(g.memories, g.proposals + g.runs), 0);
  const repeatedRunOutputs = groups.reduce((sum, g) => sum + g.repeatedRunCount, 0);

  const candidates = previewDataset(data, active, accepted, usable);
  const train = candidates.filter((c) => c.split === 'train');
  const evalSet = candidates.filter((c) => c.split === 'eval');
  const reviewedRatio =
    train.length === 0 ? 0 : Math.round((100 * train.filter((c) => c.quality === 'reviewed').length) / train.length);
  const emptyItems = [...train, ...evalSet].filter((c) => c.prompt.trim() === '' || c.response.trim() === '').length;
  const dupKeys = new Map<string, number>();
  for (const c of candidates) {
    const key = normalizeText(`${c.prompt}\n${c.response}`);
    if (key !== '') dupKeys.set(key, (dupKeys.get(key) ?? 0) + 1);
  }
  const duplicateLike = [...dupKeys.values()].reduce((sum, n) => sum + n - 1, 0);

  const checks: ReadinessCheck[] = [
    {
      key: 'memory',
      label: 'Curated durable memory',
      ok: active.length >= 10,
      detail: `${active.length}/10 active items`,
    },
    {
      key: 'runs',
      label: 'Model interaction evidence',
      ok: usable.length >= 25,
      detail: `${usable.length}/25 usable runs`,
    },
    {
      key: 'evals',
      label: 'Eval baseline',
      ok: data.evalCases.length >= 3 && results.length >= 5,
      detail: `${data.evalCases.length} cases, ${results.length} scored runs`,
    },
    {
      key: 'duplicates',
      label: 'Duplicate review',
      ok: active.length === 0 || duplicateMemoryItems / active.length < 0.15,
      detail: `${duplicateMemoryItems} duplicate active memory item(s); ${promotedPairs} promoted evidence overlap(s)`,
    },
    {
      key: 'dataset',
      label: 'Dataset split',
      ok: train.length >= 10 && evalSet.length >= 3 && emptyItems === 0 && reviewedRatio >= 50,
      detail: `${train.length} train, ${evalSet.length} eval, ${reviewedRatio}% reviewed`,
    },
  ];
  const ready = checks.every((c) => c.ok);

  const report = {
    phase: 'training_readiness_v1',
    status: ready ? 'ready_for_tiny_dry_run' : 'needs_more_curation',
    candidate_examples: sources.length,
    source_mix: {
      active_saved_memory: active.length,
      accepted_or_applied_proposals: accepted.length,
      completed_model_runs: usable.length,
      eval_cases: data.evalCases.length,
      eval_results: results.length,
      dataset_train_examples: train.length,
      dataset_eval_examples: evalSet.length,
    },
    hygiene: {
      duplicate_memory_items: duplicateMemoryItems,
      promoted_evidence_pairs: promotedPairs,
      cross_source_overlaps: otherGroups.length,
      repeated_run_outputs: repeatedRunOutputs,
      dataset_duplicate_like_items: duplicateLike,
      dataset_empty_export_items: emptyItems,
      dataset_reviewed_train_ratio: reviewedRatio,
      deprecated_memories_excluded: deprecated.length,
      pending_proposals_excluded: pending.length,
      rejected_proposals_excluded: rejected.length,
      failed_runs_excluded: failedRuns.length,
    },
    evaluation_baseline: { pass_rate_percent: passRate, average_score: Math.round(averageScore * 100) / 100 },
    next_step: ready
      ? 'Export portable bundle, create train/eval split, then run a tiny dry-run job.'
      : 'Keep reviewing memory proposals, scoring evals, and curating successful runs.',
  };

  return {
    active,
    usable,
    candidateCount: sources.length,
    passRate,
    resultCount: results.length,
    caseCount: data.evalCases.length,
    groups,
    duplicateGroups,
    promotedGroups,
    repeatedGroups,
    otherGroups,
    duplicateMemoryItems,
    promotedPairs,
    trainCount: train.length,
    evalCount: evalSet.length,
    reviewedRatio,
    emptyItems,
    duplicateLike,
    checks,
    ready,
    report,
  };
}

export type Readiness = ReturnType<typeof deriveReadiness>;
