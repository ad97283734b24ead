// The Lab page's views: what the view buttons do, what is remembered, and the title each shows.
import type { ComposerTab, LabView } from './useLabPage';

export type ViewButton = 'chat' | 'context' | 'prompts' | 'runs';

export interface ViewState {
  view: LabView;
  tab: ComposerTab;
}

// Chat and Context work with the chat composer, Prompt Lab with its own; Runs keeps the tab.
export function viewForButton(button: ViewButton, current: ViewState): ViewState {
  switch (button) {
    case 'chat':
      return { view: 'projects', tab: 'chat' };
    case 'context':
      return { view: 'context', tab: 'chat' };
    case 'prompts':
      return { view: 'prompts', tab: 'prompt-lab' };
    case 'runs':
      return { view: 'timeline', tab: current.tab };
  }
}

export function restoredView(stored: string | null): ViewState {
  if (stored === 'prompts') return { view: 'prompts', tab: 'prompt-lab' };
  if (stored === 'context') return { view: 'context', tab: 'chat' };
  if (stored === 'timeline') return { view: 'timeline', tab: 'chat' };
  return { view: 'projects', tab: 'chat' };
}

export const storedView = (v: ViewState) =>
  v.view === 'timeline' || v.view === 'context' || v.view === 'prompts' ? v.view : 'chat';

export function activeButton(v: ViewState, comparisonOpen: boolean): ViewButton | null {
  if (comparisonOpen) return null;
  if (v.view === 'context') return 'context';
  if (v.view === 'timeline') return 'runs';
  return v.tab === 'prompt-lab' ? 'prompts' : 'chat';
}

export function pageTitle(v: ViewState, comparisonOpen: boolean): string {
  if (comparisonOpen) return 'Comparison';
  if (v.view === 'context') return 'Context Builder';
  if (v.view === 'timeline') return 'Runs';
  return v.tab === 'prompt-lab' ? 'Prompt Lab' : 'Chat';
}
