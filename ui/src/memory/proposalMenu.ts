// Item-menu entries that lead from library items to annotations and memory proposals.
import type { CreateMemoryProposalRequest } from '../lib/commands.gen';
import { createProposalSilently } from './memoryApi';

export type ProposalScope = 'thread' | 'project' | 'global';

export const DEFAULT_REQUESTED_ACTIONS = ['extract_summary', 'normalize_metadata', 'link_related_context'];

// What opens the "Create Proposal" dialog.
export interface ProposalSeed {
  targetScope: ProposalScope;
  targetId: number;
  targetName: string | null;
  sourceRunId: number | null;
  defaultProposalType: string;
  payload: Record<string, unknown>;
}

export interface MenuEntry {
  label?: string;
  onClick: () => void;
  separator?: boolean;
}

export interface MenuItem {
  id: number;
  name?: string | null;
  title?: string | null;
}

export interface AnnotationMenuOptions {
  openModal: (target: { id: number }, targetType: string, defaults: { defaultTitle: string; kind: string }) => void;
  defaultTitle?: string;
  kind?: string;
}

export function annotationMenuAction(item: MenuItem, targetType: string, options: AnnotationMenuOptions): MenuEntry {
  return {
    label: 'Add Annotation',
    onClick: () =>
      options.openModal({ id: item.id }, targetType, {
        defaultTitle: options.defaultTitle || '',
        kind: options.kind || 'annotation',
      }),
  };
}

export interface ProposalMenuOptions {
  openModal?: (seed: ProposalSeed) => void;
  payload?: Record<string, unknown>;
  sourceRunId?: number | null;
  onSuccess?: (id: number) => void;
  onError?: (error: unknown) => void;
}

export function proposalMenuAction(item: MenuItem, scope: ProposalScope, options: ProposalMenuOptions = {}): MenuEntry {
  return {
    label: 'Create Proposal',
    onClick: () => {
      const targetName = item.name || item.title || `scope-${scope}-${item.id}`;
      const payload = options.payload ?? {
        kind: 'localized_scope_proposal',
        scope,
        target_id: item.id,
        target_name: targetName,
        requested_actions: [...DEFAULT_REQUESTED_ACTIONS],
      };
      const sourceRunId = options.sourceRunId ?? null;
      if (options.openModal) {
        options.openModal({
          targetScope: scope,
          targetId: item.id,
          targetName,
          sourceRunId,
          defaultProposalType: 'summary',
          payload,
        });
        return;
      }
      const req: CreateMemoryProposalRequest = {
        proposal_type: 'summary',
        source_run_id: sourceRunId,
        target_scope: scope,
        payload_json: JSON.stringify(payload),
      };
      createProposalSilently(req).then(
        (id) => options.onSuccess?.(id),
        (error: unknown) => {
          console.error(`Failed to create ${scope} proposal:`, error);
          options.onError?.(error);
        },
      );
    },
  };
}

export function menuSeparator(): MenuEntry {
  return { onClick: () => {}, separator: true };
}
