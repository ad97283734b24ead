// The extra entries of the project and thread menus, and the proposal seeds they carry.
import type { ProjectSummary, ThreadSummary } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { annotationMenuAction, proposalMenuAction, type ProposalSeed } from '../memory/proposalMenu';
import type { AnnotationDraft } from '../messages/messageDisplay';
import type { SidebarMenuEntry } from '../components/SidebarList';

export function projectSeedPayload(project: ProjectSummary): Record<string, unknown> {
  return {
    kind: 'project_localized_analysis',
    target_project_id: project.id,
    target_project_name: project.name,
    requested_actions: ['project_summary', 'topic_clustering', 'cross_thread_links'],
  };
}

export function threadSeedPayload(thread: ThreadSummary, projectId: number | null): Record<string, unknown> {
  return {
    kind: 'thread_localized_analysis',
    target_thread_id: thread.id,
    target_project_id: projectId,
    target_thread_title: thread.title,
    requested_actions: ['thread_summary', 'entity_extraction', 'reference_link_suggestions'],
  };
}

export interface MenuHost {
  openAnnotation: (draft: AnnotationDraft) => void;
  openProposal: (seed: ProposalSeed) => void;
}

function annotate(host: MenuHost, id: number, targetType: string, defaultTitle: string): SidebarMenuEntry {
  const entry = annotationMenuAction({ id }, targetType, {
    defaultTitle,
    openModal: (target, type, defaults) => host.openAnnotation({ targetType: type, targetId: target.id, ...defaults }),
  });
  return { label: entry.label ?? 'Add Annotation', onClick: entry.onClick };
}

function propose(
  host: MenuHost,
  item: { id: number; name?: string; title?: string },
  scope: 'project' | 'thread',
  payload: Record<string, unknown>,
): SidebarMenuEntry {
  const entry = proposalMenuAction(item, scope, { payload, openModal: host.openProposal });
  return { label: entry.label ?? 'Create Proposal', onClick: entry.onClick };
}

const separator = (): SidebarMenuEntry => ({ label: '', separator: true });

export function projectMenu(host: MenuHost, project: ProjectSummary): SidebarMenuEntry[] {
  return [
    annotate(host, project.id, 'project', project.name),
    propose(host, project, 'project', projectSeedPayload(project)),
  ];
}

export interface ThreadMenuOptions {
  projectId: number | null;
  onCopy?: (thread: ThreadSummary) => void;
  onReview: (thread: ThreadSummary) => void;
}

export function threadMenu(host: MenuHost, thread: ThreadSummary, options: ThreadMenuOptions): SidebarMenuEntry[] {
  return [
    annotate(host, thread.id, 'thread', threadTitle(thread.title)),
    separator(),
    ...(options.onCopy ? [{ label: 'Copy to Project', onClick: () => options.onCopy?.(thread) }, separator()] : []),
    { label: 'Review for Memory', onClick: () => options.onReview(thread) },
    separator(),
    propose(host, thread, 'thread', threadSeedPayload(thread, options.projectId)),
  ];
}
