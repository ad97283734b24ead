// The integrity analysis as written, comparing every pair of candidates on trigram sets of
// strings built from the joined texts: the reference that the indexed analysis must match exactly.
import type { NearDuplicatePair } from '../dataset/datasetTypes';
import { assembleIntegrity, TextContext, textFeatures, type IntegrityInput } from '../dataset/integrity';
import { fnv1a64, normalizeText } from '../dataset/integrityText';

function trigramSet(normalized: string): Set<string> {
  const words = normalized.split(' ').filter((w) => w !== '');
  if (words.length < 3) return new Set(words);
  const grams = new Set<string>();
  for (let i = 0; i + 2 < words.length; i++) grams.add(`${words[i]} ${words[i + 1]} ${words[i + 2]}`);
  return grams;
}

function jaccard(a: Set<string>, b: Set<string>): number {
  if (a.size === 0 || b.size === 0) return 0;
  let shared = 0;
  for (const gram of a) if (b.has(gram)) shared++;
  return shared / (a.size + b.size - shared);
}

export function pairwiseIntegrity(candidates: IntegrityInput[]) {
  const fingerprints = candidates.map((c) => fnv1a64(normalizeText(`${c.system}\n${c.prompt}\n${c.response}`)));
  const grams = candidates.map((c) => trigramSet(normalizeText(`${c.prompt}\n${c.response}`)));
  const pairs: NearDuplicatePair[] = [];
  for (let a = 0; a < candidates.length; a++) {
    for (let b = a + 1; b < candidates.length; b++) {
      if (fingerprints[a] === fingerprints[b]) continue;
      const similarity = jaccard(grams[a], grams[b]);
      if (similarity >= 0.82) pairs.push({ left_id: candidates[a].id, right_id: candidates[b].id, similarity });
    }
  }
  // The single-candidate checks have no pairwise part; they come from the analysis itself.
  const context = new TextContext();
  const own = candidates.map((c) => textFeatures(c.system, c.prompt, c.response, context));
  return assembleIntegrity(
    candidates,
    fingerprints,
    own.map((f) => f.tokenEstimate),
    own.map((f) => f.checks),
    pairs,
  );
}
