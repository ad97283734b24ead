// The improvement lifecycle strip under the headers of the memory and training pages: seven steps
// with a live status each and the recommended next one. It reloads whenever a training change is
// announced on the window.
import { CheckCircle2, Circle, Loader2 } from 'lucide-react';
import { Fragment, useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { WINDOW_EVENTS } from '../lib/events';
import { ImproveLifecycle } from './improveLifecycle';
import { getHealth } from '../memory/memoryApi';
import {
  isCurrentStep,
  lifecycleSteps,
  recommendedStep,
  summarize,
  type ImproveLifecycleSummary,
} from './lifecycleSummary';

const LIMIT = 100;

async function loadSummary(): Promise<ImproveLifecycleSummary> {
  const [health, evalCases, evalResults, datasetDecisions, snapshots, experiments, gates] = await Promise.all([
    getHealth(),
    ImproveLifecycle.getState('eval_cases'),
    ImproveLifecycle.getState('eval_results'),
    ImproveLifecycle.getState('dataset_decisions'),
    ImproveLifecycle.listSnapshots(LIMIT),
    ImproveLifecycle.listExperiments(LIMIT),
    ImproveLifecycle.listQualityGates(LIMIT),
  ]);
  return summarize({ health, evalCases, evalResults, datasetDecisions, snapshots, experiments, gates });
}

export function ImprovementLifecycleBar({ refreshKey }: { refreshKey: string }) {
  const location = useLocation();
  const [summary, setSummary] = useState<ImproveLifecycleSummary | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    const load = () => {
      setFailed(false);
      setLoading(true);
      loadSummary()
        .then((next) => {
          if (live) setSummary(next);
        })
        .catch((e) => {
          console.error('Could not load Improve lifecycle summary', e);
          if (live) setFailed(true);
        })
        .finally(() => {
          if (live) setLoading(false);
        });
    };
    load();
    window.addEventListener(WINDOW_EVENTS.improveLifecycleChanged, load);
    return () => {
      live = false;
      window.removeEventListener(WINDOW_EVENTS.improveLifecycleChanged, load);
    };
  }, [refreshKey]);

  const steps = lifecycleSteps(summary, failed);
  const footerSteps = lifecycleSteps(summary);
  const next = recommendedStep(footerSteps);
  const onNext = isCurrentStep(next, location.pathname, location.search);

  // The steps (each with its status), then the recommended next one; where the line is too short
  // for all of it the steps wrap whole, so no label or status is cut, and the recommendation
  // follows the last step on its line when there is room.
  return (
    <nav aria-label="Model improvement lifecycle" className="mb-3 rounded-lg border border-line bg-panel px-2 py-1.5">
      <ol className="flex flex-wrap items-center gap-x-0.5 gap-y-1">
        {steps.map((step, i) => {
          const current = isCurrentStep(step, location.pathname, location.search);
          return (
            <Fragment key={step.id}>
              {i > 0 && <li aria-hidden="true" className="h-px w-2 shrink-0 bg-line-strong" />}
              <li>
                <Link
                  to={step.link}
                  title={`${step.label}: ${step.status}`}
                  aria-current={current ? 'step' : undefined}
                  className={`flex items-center gap-1.5 rounded-md px-1.5 py-0.5 text-xs whitespace-nowrap hover:bg-hover ${current ? 'bg-accent-soft ring-1 ring-accent' : ''}`}
                >
                  {loading ? (
                    <Loader2 aria-hidden="true" className="size-3.5 shrink-0 animate-spin text-muted" />
                  ) : step.complete ? (
                    <CheckCircle2 aria-label="complete" className="size-3.5 shrink-0 text-success" />
                  ) : (
                    <Circle aria-hidden="true" className="size-3.5 shrink-0 text-subtle" />
                  )}
                  <span className="font-semibold text-fg">{step.label}</span>
                  <span className="text-muted">{step.status}</span>
                </Link>
              </li>
            </Fragment>
          );
        })}
        <li role="none" className="ml-auto pl-3">
          <p
            className="flex items-center gap-2 border-l border-line pl-3 text-xs whitespace-nowrap text-muted"
            data-testid="lifecycle-footer"
          >
            {summary === null ? (
              'Loading workflow status...'
            ) : (
              <>
                <span>
                  {onNext ? 'Current focus: ' : 'Recommended next: '}
                  <span className="font-semibold text-fg">{next.label}</span> · {next.status}
                </span>
                {!onNext && (
                  <Link to={next.link} className="font-medium text-accent-text hover:underline">
                    Continue
                  </Link>
                )}
              </>
            )}
          </p>
        </li>
      </ol>
    </nav>
  );
}
