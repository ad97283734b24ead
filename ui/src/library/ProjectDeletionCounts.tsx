// The counts in a project's delete confirmation. The project's thread count is not in its summary,
// so it is read when the dialog opens; until then, or if that fails, the message count stands alone.
import { useEffect, useState } from 'react';
import type { ProjectSummary } from '../lib/commands.gen';
import * as work from '../lib/workApi';
import { deletionCountsText, messageCount } from './deletionCounts';

export function ProjectDeletionCounts({ project }: { project: ProjectSummary }) {
  const [threads, setThreads] = useState<{ projectId: number; count: number | null } | null>(null);
  useEffect(() => {
    let current = true;
    work
      .getWorkspaceOverview(project.id)
      .then((overview) => {
        if (current) setThreads({ projectId: project.id, count: overview.thread_count });
      })
      .catch((e) => {
        console.error('Failed to count the project threads:', e);
        if (current) setThreads({ projectId: project.id, count: null });
      });
    return () => {
      current = false;
    };
  }, [project.id]);

  const known = threads?.projectId === project.id ? threads : null;
  const text =
    known === null
      ? `Counting what it removes (${messageCount(project.message_count)})…`
      : deletionCountsText(known.count, project.message_count);
  return <p className="mt-2 font-medium text-fg">{text}</p>;
}
