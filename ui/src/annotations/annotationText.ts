// Labels, tag chips and routes for annotations, shared by the dialog, the panel and the page.
import type { AnnotationRow, ProjectSummary } from '../lib/commands.gen';
import { storedTimeMs } from '../lib/time';

const TARGET_LABELS: Record<string, string> = {
  project: 'Project',
  thread: 'Thread',
  message: 'Message',
  curation: 'Evidence Set',
  curation_item: 'Evidence Item',
};

export function targetLabel(targetType: string): string {
  return TARGET_LABELS[targetType] ?? targetType;
}

export function splitTags(tags: string | null | undefined): string[] {
  if (!tags) return [];
  return tags
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '');
}

export function newestFirst(rows: AnnotationRow[]): AnnotationRow[] {
  const time = (row: AnnotationRow) => {
    const t = storedTimeMs(row.created_at);
    return Number.isNaN(t) ? 0 : t;
  };
  return [...rows].sort((a, b) => time(b) - time(a));
}

export interface AnnotationCounts {
  project: number;
  thread: number;
  message: number;
  evidenceSet: number;
  evidenceItem: number;
}

export function countSummary(counts: AnnotationCounts): string {
  const parts: Array<[number, string]> = [
    [counts.project, 'project'],
    [counts.thread, 'thread'],
    [counts.message, 'message'],
    [counts.evidenceSet, 'evidence set'],
    [counts.evidenceItem, 'evidence item'],
  ];
  return parts
    .filter(([n]) => n > 0)
    .map(([n, label]) => `${n} ${label}`)
    .join(', ');
}

// Where an annotation of the Annotations page leads; null when the ids its path needs are missing.
export function annotationRoute(row: AnnotationRow, projects: ProjectSummary[]): string | null {
  const base = (projectId: number) => {
    const project = projects.find((p) => p.id === projectId);
    return !project || project.origin === 'manual' ? '/projects' : '/library';
  };
  const known = (id: number | null | undefined): id is number => id !== null && id !== undefined;
  switch (row.target_type) {
    case 'message':
      return known(row.project_id) && known(row.thread_id)
        ? `${base(row.project_id)}/${row.project_id}/${row.thread_id}?msg=${row.target_id}`
        : null;
    case 'thread':
      return known(row.project_id) ? `${base(row.project_id)}/${row.project_id}/${row.target_id}` : null;
    case 'project':
      return `${base(row.target_id)}/${row.target_id}`;
    case 'curation':
      return `/curations/${row.target_id}`;
    case 'curation_item':
      return known(row.project_id) && known(row.thread_id)
        ? `${base(row.project_id)}/${row.project_id}/${row.thread_id}`
        : null;
    default:
      return null;
  }
}
