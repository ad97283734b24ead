// The Lab page's header: what is selected, how wide the scope is, and the view buttons.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { ViewButtons } from './labControls';

export type HeaderView = 'chat' | 'context' | 'prompts' | 'runs';

export interface LabHeaderProps {
  title: string;
  projectName: string | null;
  threadId: number | null;
  sessionId: number | null;
  scopeThreads: number;
  hits: number;
  activeView: HeaderView | null;
  onView: (view: HeaderView) => void;
  // The narrow screens' switch between navigator and work area, kept on the buttons' row to
  // leave the work area its height.
  panelSwitch?: ReactNode;
}

const BUTTONS: ReadonlyArray<readonly [HeaderView, string]> = [
  ['chat', 'Chat'],
  ['context', 'Context'],
  ['prompts', 'Prompt Lab'],
  ['runs', 'Runs'],
];

export function LabHeader(props: LabHeaderProps) {
  const navigate = useNavigate();
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1.5">
      <div className="flex min-w-0 flex-wrap items-baseline gap-x-2">
        <h1 className="text-base font-semibold text-fg">{props.title}</h1>
        <p data-testid="lab-selection" className="min-w-0 truncate text-xs text-muted">
          {`${props.projectName ?? 'No project'} / ${props.threadId !== null ? `Thread #${props.threadId}` : 'No thread'}`}
          <span className="text-subtle">
            {` · ${props.scopeThreads} scope · ${props.hits} hits · ${props.sessionId !== null ? `Session #${props.sessionId}` : 'No session'}`}
          </span>
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-1">
        {props.panelSwitch}
        <ViewButtons label="Lab page views" buttons={BUTTONS} active={props.activeView} onChoose={props.onView} />
        <button
          type="button"
          onClick={() => navigate('/settings')}
          className="rounded-md border border-line-strong px-2.5 py-1 text-xs font-medium text-fg hover:bg-hover"
        >
          Settings
        </button>
      </div>
    </div>
  );
}
