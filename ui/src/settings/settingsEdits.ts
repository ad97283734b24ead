// How the Settings page turns typed entries into settings, and where an export goes.
import type { ContextPackSettings, ControlSettings } from './controlSettings';

export const DEFAULT_LOCAL_API_PORT = 39217;

// Blank, 0 or anything that is not a number means the default port. Whole numbers only; a port
// outside 1..65535 is kept as typed so `localApiPortError` can name it.
export function parsePortEntry(text: string): number {
  const n = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(n) || n === 0) return DEFAULT_LOCAL_API_PORT;
  return Math.round(n);
}

// The back end takes a 16-bit port and would answer with its decoding text; the page says it plainly.
export function localApiPortError(port: number): string | null {
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? null : 'Port must be between 1 and 65535.';
}

export type ContextPackNumber =
  'maxSavedMemories' | 'maxSavedMemoryChars' | 'maxRetrievedFragments' | 'maxCharsPerRetrievedFragment';

// A blank entry or one that is not a number counts as 0, which the clamp then lifts to the minimum.
export function typedNumber(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

// The typed number goes into the working copy as it is; `normalizeContextPackSettings` clamps it
// when the field is left or the settings are saved.
export function typedContextPackNumber(
  group: ContextPackSettings,
  member: ContextPackNumber,
  text: string,
): ContextPackSettings {
  return { ...group, [member]: typedNumber(text) };
}

export type ExportProfile = 'portable' | 'dgx';

export const DGX_WRITE_DISABLED_IN_SETTINGS =
  'Enable direct DGX write in Privacy before exporting with the DGX profile.';

export type ExportTarget = { ok: true; exportDir: string | null } | { ok: false; error: string };

// The folder typed in the export dialog wins; else the profile's folder setting. Blank means the
// back end's own default for the profile.
export function settingsExportTarget(
  profile: ExportProfile,
  typed: string | null,
  settings: ControlSettings,
): ExportTarget {
  if (profile === 'dgx' && !settings.privacy.directDgxWriteEnabled)
    return { ok: false, error: DGX_WRITE_DISABLED_IN_SETTINGS };
  const folder = typed ?? (profile === 'dgx' ? settings.sync.dgxExportDir : settings.sync.exportDir);
  const trimmed = folder.trim();
  return { ok: true, exportDir: trimmed === '' ? null : trimmed };
}
