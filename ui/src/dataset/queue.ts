// The candidate queue: filters and search, the selection with Prev/Next, and the decisions that
// the bulk buttons, the split and quality choices and the lineage and duplicate actions make.
import type {
  CandidateIntegrity,
  DatasetCandidate,
  DatasetDecision,
  DatasetDecisions,
  DatasetIntegrityReport,
  DatasetQuality,
  DatasetSource,
  DatasetSplit,
} from './datasetTypes';
import { isBlank } from './integrityText';

export type SourceFilter = 'all' | DatasetSource;
export type SplitFilter = 'all' | DatasetSplit;
export type ReviewFilter =
  'all' | 'needs_edit' | 'reviewed' | 'duplicates' | 'near' | 'leakage' | 'blocking' | 'train_ready' | 'eval_ready';

export const SOURCE_FILTERS: Array<[SourceFilter, string]> = [
  ['all', 'All sources'],
  ['memory', 'Memory'],
  ['proposal', 'Proposals'],
  ['run', 'Runs'],
  ['eval_result', 'Eval passes'],
  ['correction', 'Corrections'],
];

export const SPLIT_FILTERS: Array<[SplitFilter, string]> = [
  ['all', 'All splits'],
  ['train', 'Train'],
  ['eval', 'Eval'],
  ['excluded', 'Excluded'],
];

export const REVIEW_FILTERS: Array<[ReviewFilter, string]> = [
  ['all', 'All review'],
  ['needs_edit', 'Needs edit'],
  ['reviewed', 'Reviewed'],
  ['duplicates', 'Duplicates'],
  ['near', 'Near duplicates'],
  ['leakage', 'Split leakage'],
  ['blocking', 'Blocking issues'],
  ['train_ready', 'Train-ready'],
  ['eval_ready', 'Eval-ready'],
];

export interface QueueFilters {
  source: SourceFilter;
  split: SplitFilter;
  review: ReviewFilter;
  search: string;
}

export const START_FILTERS: QueueFilters = { source: 'all', split: 'all', review: 'all', search: '' };

const hasCode = (integrity: CandidateIntegrity | undefined, code: string) =>
  !!integrity?.issues.some((i) => i.code === code);
export const isBlocked = (integrity: CandidateIntegrity | undefined) =>
  !!integrity?.issues.some((i) => i.severity === 'blocking');
const filled = (c: DatasetCandidate) => !isBlank(c.prompt) && !isBlank(c.response);

function matchesReview(filter: ReviewFilter, c: DatasetCandidate, integrity: CandidateIntegrity | undefined): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'needs_edit':
      return c.quality === 'needs_edit';
    case 'reviewed':
      return c.quality === 'reviewed';
    case 'duplicates':
      return hasCode(integrity, 'exact_duplicate');
    case 'near':
      return hasCode(integrity, 'near_duplicate');
    case 'leakage':
      return hasCode(integrity, 'split_leakage');
    case 'blocking':
      return isBlocked(integrity);
    case 'train_ready':
      return c.split === 'train' && c.quality === 'reviewed' && filled(c) && !isBlocked(integrity);
    case 'eval_ready':
      return c.split === 'eval' && filled(c) && !isBlocked(integrity);
  }
}

export function shownCandidates(
  candidates: DatasetCandidate[],
  report: DatasetIntegrityReport,
  filters: QueueFilters,
): DatasetCandidate[] {
  const needle = filters.search.trim().toLowerCase();
  return candidates.filter((c) => {
    if (filters.source !== 'all' && c.source !== filters.source) return false;
    if (filters.split !== 'all' && c.split !== filters.split) return false;
    if (!matchesReview(filters.review, c, report.candidates[c.id])) return false;
    if (!needle) return true;
    return [c.title, c.prompt, c.response, c.tags.join(' ')].join('\n').toLowerCase().includes(needle);
  });
}

// The user's choice while it is in the set (shown or not), else the first shown candidate.
export function selectedCandidate(
  candidates: DatasetCandidate[],
  shown: DatasetCandidate[],
  chosenId: string | null,
): DatasetCandidate | null {
  return (chosenId !== null ? candidates.find((c) => c.id === chosenId) : undefined) ?? shown[0] ?? null;
}

export interface QueuePosition {
  index: number;
  prevId: string | null;
  nextId: string | null;
}

// Place of the selection among the shown candidates (-1 when it is not shown) and its neighbours.
export function queuePosition(shown: DatasetCandidate[], selectedId: string | null): QueuePosition {
  const index = selectedId === null ? -1 : shown.findIndex((c) => c.id === selectedId);
  if (index < 0) return { index, prevId: null, nextId: null };
  return {
    index,
    prevId: index > 0 ? shown[index - 1].id : null,
    nextId: index < shown.length - 1 ? shown[index + 1].id : null,
  };
}

type DecisionPatch = Partial<DatasetDecision>;

// Both fields stored: the patch, then the earlier decision, then the candidate as it stands.
function decide(decisions: DatasetDecisions, c: DatasetCandidate, patch: DecisionPatch): DatasetDecision {
  const earlier = Object.hasOwn(decisions, c.id) ? decisions[c.id] : {};
  return { split: patch.split ?? earlier.split ?? c.split, quality: patch.quality ?? earlier.quality ?? c.quality };
}

export function withDecisions(
  decisions: DatasetDecisions,
  changes: Array<[DatasetCandidate, DecisionPatch]>,
): DatasetDecisions {
  if (changes.length === 0) return decisions;
  const next = { ...decisions };
  for (const [c, patch] of changes) next[c.id] = decide(decisions, c, patch);
  return next;
}

export const chooseSplit = (decisions: DatasetDecisions, c: DatasetCandidate, split: DatasetSplit) =>
  withDecisions(decisions, [[c, { split }]]);
export const chooseQuality = (decisions: DatasetDecisions, c: DatasetCandidate, quality: DatasetQuality) =>
  withDecisions(decisions, [[c, { quality }]]);

export const markReviewed = (decisions: DatasetDecisions, shown: DatasetCandidate[]) =>
  withDecisions(
    decisions,
    shown.map((c) => [c, { quality: 'reviewed' }]),
  );

export const excludeAll = (decisions: DatasetDecisions, shown: DatasetCandidate[]) =>
  withDecisions(
    decisions,
    shown.map((c) => [c, { split: 'excluded' }]),
  );

// The first member of each group is kept and marked reviewed; the others leave the dataset.
export function keepFirst(
  decisions: DatasetDecisions,
  candidates: DatasetCandidate[],
  groups: string[][],
): DatasetDecisions {
  const byId = new Map(candidates.map((c) => [c.id, c]));
  const changes: Array<[DatasetCandidate, DecisionPatch]> = [];
  for (const group of groups) {
    group.forEach((id, k) => {
      const c = byId.get(id);
      if (c) changes.push([c, k === 0 ? { quality: 'reviewed' } : { split: 'excluded' }]);
    });
  }
  return withDecisions(decisions, changes);
}

export function keepLineageIn(
  decisions: DatasetDecisions,
  candidates: DatasetCandidate[],
  report: DatasetIntegrityReport,
  selected: DatasetCandidate,
): DatasetDecisions {
  const key = report.candidates[selected.id]?.lineage_key;
  const family = candidates.filter((c) => c.split !== 'excluded' && report.candidates[c.id]?.lineage_key === key);
  return withDecisions(
    decisions,
    family.map((c) => [c, { split: selected.split }]),
  );
}
