// The last project list a page loaded, shared so that pages agree on it.
import { create } from 'zustand';
import type { ProjectSummary } from '../lib/commands.gen';

interface WorkState {
  projects: ProjectSummary[];
  setProjects: (projects: ProjectSummary[]) => void;
  resetWorkState: () => void;
}

export const useWorkStore = create<WorkState>()((set) => ({
  projects: [],
  setProjects: (projects) => set({ projects }),
  resetWorkState: () => set({ projects: [] }),
}));
