// Reading the dataset builder's decisions and edits from stored text. Text that does not parse,
// or holds something other than an object of entries, is ignored with a notice; so are single
// entries of the wrong form. The caller keeps such a stored value untouched until the user changes
// that part of the working state or exports a release.
import { errorMessage } from '../lib/errors';
import {
  DATASET_QUALITIES,
  DATASET_SPLITS,
  type DatasetDecisions,
  type DatasetOverrides,
  type OverrideField,
} from './datasetTypes';

export interface StoredRead<T> {
  value: T;
  // Something stored was not used; the caller shows this and does not write the key back unasked.
  notice: string | null;
}

type Entry = Record<string, unknown>;
const isObject = (v: unknown): v is Entry => v !== null && typeof v === 'object' && !Array.isArray(v);

function decisionEntry(value: unknown) {
  if (!isObject(value)) return null;
  const { split, quality } = value;
  if (split !== undefined && !DATASET_SPLITS.includes(split as never)) return null;
  if (quality !== undefined && !DATASET_QUALITIES.includes(quality as never)) return null;
  return {
    ...(split !== undefined && { split }),
    ...(quality !== undefined && { quality }),
  } as DatasetDecisions[string];
}

const OVERRIDE_FIELDS: OverrideField[] = ['system', 'prompt', 'response'];

function overrideEntry(value: unknown) {
  if (!isObject(value)) return null;
  const entry: DatasetOverrides[string] = {};
  for (const field of OVERRIDE_FIELDS) {
    const text = value[field];
    if (text === undefined) continue;
    if (typeof text !== 'string') return null;
    entry[field] = text;
  }
  return entry;
}

const droppedEntries = (n: number, what: string) =>
  `${n} entr${n === 1 ? 'y' : 'ies'} of the stored ${what} ${n === 1 ? 'was' : 'were'} not in the expected form and ignored.`;

interface Kind<T> {
  what: string;
  until: string;
  entry: (value: unknown) => T | null;
}

const DECISIONS: Kind<DatasetDecisions[string]> = {
  what: 'dataset decisions',
  until: 'until you change a split or quality or export a release',
  entry: decisionEntry,
};

const OVERRIDES: Kind<DatasetOverrides[string]> = {
  what: 'dataset edits',
  until: 'until you edit a candidate or export a release',
  entry: overrideEntry,
};

function readEntries<T>(kind: Kind<T>, parsed: unknown): StoredRead<Record<string, T>> {
  const keeps = `The capsule keeps them ${kind.until}.`;
  if (!isObject(parsed))
    return { value: {}, notice: `Stored ${kind.what} are not an object keyed by candidate and were ignored. ${keeps}` };
  const value: Record<string, T> = {};
  let dropped = 0;
  for (const [id, raw] of Object.entries(parsed)) {
    // Would set the prototype rather than an entry; no candidate has this id.
    if (id === '__proto__') continue;
    const entry = kind.entry(raw);
    if (entry === null) dropped++;
    else value[id] = entry;
  }
  const notice = dropped === 0 ? null : `${droppedEntries(dropped, kind.what)} ${keeps}`;
  return { value, notice };
}

function readText<T>(kind: Kind<T>, text: string): StoredRead<Record<string, T>> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    const reason = errorMessage(e);
    return {
      value: {},
      notice: `Stored ${kind.what} are not valid JSON and were ignored (${reason}). The capsule keeps them ${kind.until}.`,
    };
  }
  return readEntries(kind, parsed);
}

export const readStoredDecisions = (text: string) => readText(DECISIONS, text);
export const readStoredOverrides = (text: string) => readText(OVERRIDES, text);

// Values of earlier versions in web storage: anything unreadable counts as nothing, silently.
export const legacyDecisions = (text: string | null) => (text === null ? {} : readStoredDecisions(text).value);
export const legacyOverrides = (text: string | null) => (text === null ? {} : readStoredOverrides(text).value);

// Eval cases or results as the Evals page stores them: a list of objects. This page only reads
// them, so nothing here is ever written back.
export function readStoredList(text: string, what: string): StoredRead<Entry[]> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    const reason = errorMessage(e);
    return { value: [], notice: `Stored ${what} are not valid JSON and were ignored (${reason}).` };
  }
  if (!Array.isArray(parsed)) return { value: [], notice: `Stored ${what} are not a list and were ignored.` };
  const value = parsed.filter(isObject);
  const dropped = parsed.length - value.length;
  return { value, notice: dropped === 0 ? null : droppedEntries(dropped, what) };
}

export const legacyList = (text: string | null) => (text === null ? [] : readStoredList(text, '').value);
