// The project list of a library page: the page's projects with their menus.
import type { LibraryDialogState } from './LibraryDialogs';
import { projectMenu } from './libraryMenus';
import { SidebarList, type SidebarCreate, type SidebarEmptyState } from '../components/SidebarList';
import type { LibraryPageState } from './useLibraryPage';
import { ProjectDeletionCounts } from './ProjectDeletionCounts';

export interface ProjectsListProps {
  page: LibraryPageState;
  dialogs: LibraryDialogState;
  title: string;
  emptyState: SidebarEmptyState;
  create?: SidebarCreate;
  onImport?: () => void;
  onChosen: () => void;
}

export function ProjectsList({ page, dialogs, title, emptyState, create, onImport, onChosen }: ProjectsListProps) {
  return (
    <SidebarList
      title={title}
      items={page.projects}
      selectedId={page.projectId}
      onSelect={(p) => {
        page.selectProject(p.id);
        onChosen();
      }}
      emptyState={emptyState}
      create={create}
      onImport={onImport}
      onRename={page.handlers.renameProject}
      onDelete={page.handlers.deleteProject}
      deleteDetail={(p) => <ProjectDeletionCounts project={p} />}
      extraMenuEntries={(p) => projectMenu(dialogs, p)}
    />
  );
}
