import type {
  MemoryHealthExport,
  QualityGateReportRow,
  TrainingExperimentRow,
  TrainingSnapshotRow,
} from '../lib/commands.gen';
// What the improvement lifecycle strip shows: counts gathered from memory health and the training
// store, turned into seven steps with a status text each and a recommended next step.

export interface ImproveLifecycleSummary {
  activeMemories: number;
  pendingProposals: number;
  memoryConflicts: number;
  unconfirmedMemories: number;
  evalCases: number;
  evalResults: number;
  passingEvals: number;
  reviewedCandidates: number;
  releases: number;
  approvedReleases: number;
  experiments: number;
  activeExperiments: number;
  gateReports: number;
  passingGates: number;
}

export interface LifecycleInputs {
  health: MemoryHealthExport;
  evalCases: unknown;
  evalResults: unknown;
  datasetDecisions: unknown;
  snapshots: TrainingSnapshotRow[];
  experiments: TrainingExperimentRow[];
  gates: QualityGateReportRow[];
}

const ACTIVE_EXPERIMENT = new Set(['packaged', 'running', 'completed']);

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const entriesOf = (value: unknown): unknown[] =>
  Array.isArray(value) ? value : value !== null && typeof value === 'object' ? Object.values(value) : [];
const field = (value: unknown, key: string): unknown =>
  value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;

export function summarize(inputs: LifecycleInputs): ImproveLifecycleSummary {
  const results = listOf(inputs.evalResults);
  return {
    activeMemories: inputs.health.active_count,
    pendingProposals: inputs.health.pending_proposal_count,
    memoryConflicts: inputs.health.conflict_count,
    unconfirmedMemories: inputs.health.old_unconfirmed_count,
    evalCases: listOf(inputs.evalCases).length,
    evalResults: results.length,
    passingEvals: results.filter((r) => field(r, 'pass') === true).length,
    reviewedCandidates: entriesOf(inputs.datasetDecisions).filter((d) => field(d, 'quality') === 'reviewed').length,
    releases: inputs.snapshots.length,
    approvedReleases: inputs.snapshots.filter((s) => s.status === 'approved').length,
    experiments: inputs.experiments.length,
    activeExperiments: inputs.experiments.filter((e) => ACTIVE_EXPERIMENT.has(e.status)).length,
    gateReports: inputs.gates.length,
    passingGates: inputs.gates.filter((g) => g.passed).length,
  };
}

export type LifecycleStepId = 'review' | 'memory' | 'evaluate' | 'dataset' | 'release' | 'train' | 'validate';

export interface LifecycleStep {
  id: LifecycleStepId;
  label: string;
  link: string;
  status: string;
  complete: boolean;
}

type StepRule = [LifecycleStepId, string, string, (s: ImproveLifecycleSummary) => [string, boolean]];

const STEP_RULES: StepRule[] = [
  [
    'review',
    'Review',
    '/proposals',
    (s) => [s.pendingProposals === 0 ? 'Inbox clear' : `${s.pendingProposals} pending`, s.pendingProposals === 0],
  ],
  [
    'memory',
    'Memory',
    '/memory',
    (s) => {
      const attention = s.memoryConflicts + s.unconfirmedMemories;
      return [
        attention > 0 ? `${attention} need attention` : `${s.activeMemories} active`,
        s.activeMemories > 0 && attention === 0,
      ];
    },
  ],
  ['evaluate', 'Evaluate', '/evals', (s) => [`${s.passingEvals}/${s.evalResults} passing`, s.passingEvals > 0]],
  ['dataset', 'Dataset', '/dataset', (s) => [`${s.reviewedCandidates} reviewed`, s.reviewedCandidates > 0]],
  ['release', 'Release', '/dataset?panel=releases', (s) => [`${s.approvedReleases} approved`, s.approvedReleases > 0]],
  ['train', 'Train', '/training', (s) => [`${s.activeExperiments} active`, s.activeExperiments > 0]],
  [
    'validate',
    'Validate',
    '/evals?panel=quality-gates',
    (s) => [`${s.passingGates}/${s.gateReports} gates passed`, s.passingGates > 0],
  ],
];

// Before the first summary every step reads "Loading"; after a failed load, "Status unavailable".
export function lifecycleSteps(summary: ImproveLifecycleSummary | null, failed = false): LifecycleStep[] {
  return STEP_RULES.map(([id, label, link, rule]) => {
    const [status, complete] = summary ? rule(summary) : ['Loading', false];
    return { id, label, link, status: failed ? 'Status unavailable' : status, complete: summary ? complete : false };
  });
}

export function recommendedStep(steps: LifecycleStep[]): LifecycleStep {
  return steps.find((s) => !s.complete) ?? steps[steps.length - 1];
}

export function isCurrentStep(step: LifecycleStep, pathname: string, search: string): boolean {
  return step.link === pathname + search;
}
