// The dataset integrity analysis "quillmere.dataset_integrity.v1": per-candidate checks, exact
// duplicate groups, near-duplicate pairs and train/eval leakage by lineage family.
// `DatasetIntegrityAnalyzer` keeps what each candidate's texts give, so that re-analysing after an
// edit recomputes only the edited candidate; the result is always that of a full analysis.
import { SCHEMA_IDS } from '../lib/schemaIds';
import type {
  CandidateIntegrity,
  DatasetCandidate,
  DatasetIntegrityReport,
  IntegrityIssue,
  NearDuplicatePair,
} from './datasetTypes';
import { Fnv64, hasRemovedControl, isBlank } from './integrityText';
import { TextScanner } from './textScan';
import { NearDuplicateIndex } from './nearDuplicates';

export type IntegrityInput = Pick<
  DatasetCandidate,
  'id' | 'source' | 'source_id' | 'system' | 'prompt' | 'response' | 'split' | 'provenance'
>;

const SHORT_RESPONSE = 20;
const OVERSIZE = 100_000;

// What one candidate's texts give, whatever the rest of the set holds.
export interface TextFeatures {
  system: string;
  prompt: string;
  response: string;
  fingerprint: string;
  tokenEstimate: number;
  checks: IntegrityIssue[];
  grams: Float64Array;
}

const issue = (
  code: string,
  severity: IntegrityIssue['severity'],
  message: string,
  related_ids: string[] = [],
): IntegrityIssue => ({
  code,
  severity,
  message,
  related_ids,
});

function textChecks(
  system: string,
  prompt: string,
  response: string,
  normalizedResponseLength: number,
): IntegrityIssue[] {
  const found: IntegrityIssue[] = [];
  if (isBlank(system)) found.push(issue('empty_system', 'warning', 'System instruction is empty.'));
  if (isBlank(prompt)) found.push(issue('empty_prompt', 'blocking', 'Prompt is empty.'));
  const blankResponse = isBlank(response);
  if (blankResponse) found.push(issue('empty_response', 'blocking', 'Response is empty.'));
  if (!blankResponse && normalizedResponseLength < SHORT_RESPONSE) {
    found.push(issue('short_response', 'warning', 'Response is shorter than 20 normalized characters.'));
  }
  if (system.length + prompt.length + response.length > OVERSIZE) {
    found.push(
      issue(
        'oversize_example',
        'warning',
        'Example exceeds 100,000 characters and may exceed the target context window.',
      ),
    );
  }
  if (hasRemovedControl(system) || hasRemovedControl(prompt) || hasRemovedControl(response)) {
    found.push(issue('control_characters', 'blocking', 'Example contains unsupported control characters.'));
  }
  return found;
}

// Word numbers and the reading of texts, shared by the candidates of one analysis. Most candidates
// share their system text, so the fingerprint hash after the last one is kept.
export class TextContext {
  readonly scanner = new TextScanner();
  private system = { text: '', hash: new Fnv64(), hasWords: false };

  systemStart(text: string): { hash: Fnv64; hasWords: boolean } {
    if (text !== this.system.text) {
      this.scanner.reset(false);
      this.scanner.read(text, false);
      const hash = new Fnv64().updateBytes(this.scanner.bytes, this.scanner.byteLength);
      this.system = { text, hash, hasWords: this.scanner.byteLength > 0 };
    }
    return this.system;
  }
}

// The fingerprint text N(system + line feed + prompt + line feed + response) is the normalised
// words of the three in a row: a line feed ends every normalisation context and becomes the one
// space between them. Each text is read once.
export function textFeatures(system: string, prompt: string, response: string, context: TextContext): TextFeatures {
  const start = context.systemStart(system);
  const scanner = context.scanner;
  scanner.reset(start.hasWords);
  scanner.read(prompt, true);
  const responseLength = scanner.read(response, true);
  return {
    system,
    prompt,
    response,
    fingerprint: start.hash.copy().updateBytes(scanner.bytes, scanner.byteLength).hex(),
    tokenEstimate: Math.ceil((system.length + prompt.length + response.length) / 4),
    checks: textChecks(system, prompt, response, responseLength),
    grams: scanner.gramKeys(),
  };
}

const present = (value: unknown) => value !== undefined && value !== null;

function lineageOf(c: Pick<DatasetCandidate, 'source' | 'source_id' | 'provenance'>): string {
  const p = c.provenance;
  const run = present(p.run_id) ? p.run_id : p.source_run_id;
  if (present(run)) return `run:${String(run)}`;
  if (typeof p.source_kind === 'string' && p.source_kind !== '' && present(p.source_id))
    return `${p.source_kind}:${String(p.source_id)}`;
  return `${c.source}:${c.source_id}`;
}

// A candidate keeps its provenance object until it is edited, so the key is worked out once.
const lineageCache = new WeakMap<object, { source: string; sourceId: string; key: string }>();

export function lineageKey(c: Pick<DatasetCandidate, 'source' | 'source_id' | 'provenance'>): string {
  const known = lineageCache.get(c.provenance);
  if (known && known.source === c.source && known.sourceId === c.source_id) return known.key;
  const key = lineageOf(c);
  lineageCache.set(c.provenance, { source: c.source, sourceId: c.source_id, key });
  return key;
}

// Positions that share a key with another, grouped, groups in the order of their first member.
// Most keys are met once; those cost no group of their own.
function repeatedKeys(keys: readonly string[], include: (i: number) => boolean = () => true): number[][] {
  const first = new Map<string, number>();
  const groups = new Map<string, number[]>();
  keys.forEach((key, i) => {
    if (!include(i)) return;
    const at = first.get(key);
    if (at === undefined) first.set(key, i);
    else {
      const group = groups.get(key);
      if (group) group.push(i);
      else groups.set(key, [at, i]);
    }
  });
  return [...groups.values()].sort((a, b) => a[0] - b[0]);
}

const sameIds = (a: string[], b: string[]) => a.length === b.length && a.every((id, k) => id === b[k]);

// Everything but the near pairs, which the caller finds (indexed, or pairwise in the tests).
export function assembleIntegrity(
  candidates: readonly IntegrityInput[],
  fingerprints: readonly string[],
  tokenEstimates: readonly number[],
  checks: readonly IntegrityIssue[][],
  nearPairs: NearDuplicatePair[],
  positions?: ReadonlyMap<string, number>,
): DatasetIntegrityReport {
  const ids = candidates.map((c) => c.id);
  const excluded = candidates.map((c) => c.split === 'excluded');
  const lineages = candidates.map(lineageKey);
  // A candidate's own checks are shared until something is added to its list.
  const issues: IntegrityIssue[][] = [...checks];
  const extended = new Uint8Array(candidates.length);
  const add = (i: number, found: IntegrityIssue) => {
    if (issues[i].some((x) => x.code === found.code && sameIds(x.related_ids, found.related_ids))) return;
    if (!extended[i]) {
      issues[i] = [...issues[i]];
      extended[i] = 1;
    }
    issues[i].push(found);
  };

  const exactGroups = repeatedKeys(fingerprints);
  for (const group of exactGroups) {
    const splits = new Set(group.filter((i) => !excluded[i]).map((i) => candidates[i].split));
    const crosses = splits.size > 1;
    for (const i of group) {
      const others = group.filter((j) => j !== i).map((j) => ids[j]);
      add(
        i,
        crosses
          ? issue('exact_duplicate', 'blocking', 'Exact content appears in both train and eval.', others)
          : issue('exact_duplicate', 'warning', 'Content exactly matches another candidate in the same split.', others),
      );
    }
  }

  if (nearPairs.length > 0) {
    const position = positions ?? new Map(ids.map((id, i) => [id, i]));
    for (const pair of nearPairs) {
      const a = position.get(pair.left_id)!;
      const b = position.get(pair.right_id)!;
      const crosses = !excluded[a] && !excluded[b] && candidates[a].split !== candidates[b].split;
      const percent = Math.round(pair.similarity * 100);
      const near = (other: string) =>
        crosses
          ? issue('near_duplicate', 'blocking', `Content is ${percent}% similar to ${other} in the other split.`, [
              other,
            ])
          : issue('near_duplicate', 'warning', `Content is ${percent}% similar to ${other}.`, [other]);
      add(a, near(ids[b]));
      add(b, near(ids[a]));
    }
  }

  // Families stand in the order of their first member, an excluded one included.
  const firstOfFamily = new Map<string, number>();
  lineages.forEach((key, i) => {
    if (!firstOfFamily.has(key)) firstOfFamily.set(key, i);
  });
  const families = repeatedKeys(lineages, (i) => !excluded[i]).sort(
    (a, b) => firstOfFamily.get(lineages[a[0]])! - firstOfFamily.get(lineages[b[0]])!,
  );
  const leakageGroups = [];
  for (const family of families) {
    const first = candidates[family[0]].split;
    if (family.every((i) => candidates[i].split === first)) continue;
    const key = lineages[family[0]];
    leakageGroups.push({ lineage_key: key, candidate_ids: family.map((i) => ids[i]) });
    for (const i of family) {
      const others = family.filter((j) => j !== i).map((j) => ids[j]);
      add(i, issue('split_leakage', 'blocking', `Lineage family ${key} appears in both train and eval.`, others));
    }
  }

  const report: Record<string, CandidateIntegrity> = {};
  let blocking = 0;
  let warnings = 0;
  const valid: string[] = [];
  for (let i = 0; i < candidates.length; i++) {
    const list = issues[i];
    report[ids[i]] = {
      fingerprint: fingerprints[i],
      lineage_key: lineages[i],
      token_estimate: tokenEstimates[i],
      issues: list,
    };
    if (excluded[i]) continue;
    let blockers = 0;
    for (const x of list) if (x.severity === 'blocking') blockers++;
    blocking += blockers;
    warnings += list.length - blockers;
    if (blockers === 0) valid.push(ids[i]);
  }

  return {
    algorithm_version: SCHEMA_IDS.datasetIntegrity,
    candidates: report,
    exact_groups: exactGroups.map((g) => g.map((i) => ids[i])),
    near_pairs: nearPairs,
    leakage_groups: leakageGroups,
    blocking_count: blocking,
    warning_count: warnings,
    valid_export_ids: valid,
  };
}

export class DatasetIntegrityAnalyzer {
  private readonly texts = new Map<string, TextFeatures>();
  private readonly context = new TextContext();
  private readonly near = new NearDuplicateIndex();

  analyze(candidates: readonly IntegrityInput[]): DatasetIntegrityReport {
    const features = this.refresh(candidates);
    const order = candidates.map((c) => c.id);
    const positions = new Map(order.map((id, i) => [id, i]));
    return assembleIntegrity(
      candidates,
      features.map((f) => f.fingerprint),
      features.map((f) => f.tokenEstimate),
      features.map((f) => f.checks),
      this.near.pairs(order, positions),
      positions,
    );
  }

  private refresh(candidates: readonly IntegrityInput[]): TextFeatures[] {
    const epoch = this.context.scanner.epoch;
    const features = this.refreshTexts(candidates);
    if (this.context.scanner.epoch === epoch) return features;
    // Earlier trigram keys no longer compare with new ones: everything is keyed afresh once.
    this.near.apply([], [...this.texts.keys()]);
    this.texts.clear();
    return this.refreshTexts(candidates);
  }

  private refreshTexts(candidates: readonly IntegrityInput[]): TextFeatures[] {
    const changed: Array<[string, TextFeatures]> = [];
    const features = candidates.map((c) => {
      const known = this.texts.get(c.id);
      if (known && known.system === c.system && known.prompt === c.prompt && known.response === c.response)
        return known;
      const fresh = textFeatures(c.system, c.prompt, c.response, this.context);
      this.texts.set(c.id, fresh);
      changed.push([c.id, fresh]);
      return fresh;
    });
    // Ids are unique: with as many entries as candidates, none has left the set.
    let removed: string[] = [];
    if (this.texts.size !== candidates.length) {
      const current = new Set(candidates.map((c) => c.id));
      removed = [...this.texts.keys()].filter((id) => !current.has(id));
    }
    for (const id of removed) this.texts.delete(id);
    this.near.apply(
      changed.map(([id, f]) => ({ id, fingerprint: f.fingerprint, grams: f.grams })),
      removed,
    );
    return features;
  }
}

export const analyzeDatasetIntegrity = (candidates: readonly IntegrityInput[]) =>
  new DatasetIntegrityAnalyzer().analyze(candidates);
