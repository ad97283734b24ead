import type { ComparisonGroupSummaryRow, SessionRow } from '../lib/commands.gen';
// What the navigator shows for sessions, runs and comparison groups.

const MODE_SIGNS: Record<string, string> = { offline: '📴', local: '💻', online: '🌐' };

export const modeSign = (mode: string) => MODE_SIGNS[mode] ?? '▶️';

export function sessionBadge(session: SessionRow): { sign: string; kind: string } {
  return session.kind === 'promptlab' ? { sign: '🧪', kind: 'Lab' } : { sign: '📋', kind: 'Chat' };
}

export type ComparisonFilter = 'all' | 'project' | 'thread';

export function filterComparisonGroups(
  groups: readonly ComparisonGroupSummaryRow[],
  filter: ComparisonFilter,
  projectId: number | null,
  threadId: number | null,
): ComparisonGroupSummaryRow[] {
  if (filter === 'project') return projectId === null ? [] : groups.filter((g) => g.project_id === projectId);
  if (filter === 'thread') return threadId === null ? [] : groups.filter((g) => g.thread_id === threadId);
  return [...groups];
}

export const groupCounts = (g: ComparisonGroupSummaryRow) =>
  `ok ${g.succeeded_count} / q ${g.queued_count} / f ${g.failed_count}`;

// A message's place: Projects for a manual project, the Library for an imported one; a project
// missing from the list opens in Projects.
export function messagePlacePath(
  hit: { project_id: number; thread_id: number; message_id: number },
  projects: ReadonlyArray<{ id: number; origin: string }>,
): string {
  const project = projects.find((p) => p.id === hit.project_id);
  if (!project) console.warn(`Project ${hit.project_id} is not in the project list; opening it in Projects.`);
  const base = !project || project.origin === 'manual' ? '/projects' : '/library';
  return `${base}/${hit.project_id}/${hit.thread_id}?msg=${hit.message_id}`;
}
