import type { MemoryFragment, ProjectSummary } from '../lib/commands.gen';
// Reading fragments for display: their tags, the search over them and where each one leads.

// Tags are stored as text: a JSON array when the app wrote them, a comma list when typed by hand.
export function fragmentTags(tags: string | null): string[] {
  if (!tags || tags.trim() === '') return [];
  try {
    const parsed: unknown = JSON.parse(tags);
    if (Array.isArray(parsed)) return parsed.map((tag) => String(tag));
  } catch {
    // not JSON: a comma list
  }
  return tags
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

export function fragmentMatches(fragment: MemoryFragment, search: string): boolean {
  const needle = search.toLowerCase();
  if (needle === '') return true;
  return [fragment.title, fragment.note, fragment.tags, fragment.project_name, fragment.thread_title].some((field) =>
    (field ?? '').toLowerCase().includes(needle),
  );
}

// Manual projects live on the Projects page; a project not in the list is assumed to be one.
export function fragmentRoute(fragment: MemoryFragment, projects: ProjectSummary[]): string {
  const project = projects.find((p) => p.id === fragment.project_id);
  const base = !project || project.origin === 'manual' ? '/projects' : '/library';
  const path = `${base}/${fragment.project_id}/${fragment.thread_id}`;
  return fragment.message_id === null || fragment.message_id === undefined
    ? path
    : `${path}?msg=${fragment.message_id}`;
}
