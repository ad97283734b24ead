// The training experiments of an approved release: the form that plans one, and per experiment its
// package (downloaded as its files) and its outcome panel.
import { Button } from '../components/Button';
import type { TrainingExperimentRow, TrainingSnapshotRow } from '../lib/commands.gen';
import { downloadText, fileStem } from '../lib/download';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { ExperimentForm } from './ExperimentForm';
import { ExperimentOutcomePanel } from './ExperimentOutcomePanel';

export interface ReleaseExperimentsProps {
  release: TrainingSnapshotRow;
  experiments: TrainingExperimentRow[];
  busy: boolean;
  run: (work: () => Promise<void>) => Promise<unknown>;
  reload: () => Promise<void>;
  // Kept by the dialog, so that a reload leaves the open panel open.
  openExperiment: string | null;
  setOpenExperiment: (id: string | null) => void;
}

export function ReleaseExperiments({
  release,
  experiments,
  busy,
  run,
  reload,
  openExperiment,
  setOpenExperiment,
}: ReleaseExperimentsProps) {
  const preparePackage = (x: TrainingExperimentRow) =>
    run(async () => {
      const pkg = await ImproveLifecycle.preparePackage(x.experiment_id);
      const stem = fileStem(x.name);
      const json = 'application/json';
      downloadText(`${stem}-manifest.json`, pkg.manifest_json, json);
      downloadText(`${stem}-training-config.json`, pkg.config_json, json);
      downloadText(`${stem}-dataset-snapshot.json`, pkg.dataset_json, json);
      downloadText(`${stem}-dataset-report.json`, pkg.report_json, json);
      downloadText(`${stem}-train.jsonl`, pkg.train_jsonl, 'application/jsonl');
      downloadText(`${stem}-eval.jsonl`, pkg.eval_jsonl, 'application/jsonl');
      downloadText(`${stem}-launch-command.txt`, `${pkg.launch_command}\n`, 'text/plain');
      await reload();
    });

  const shownExperiment = experiments.find((x) => x.experiment_id === openExperiment) ?? null;

  return (
    <div className="space-y-2">
      <h4 className="font-semibold">Training experiments</h4>
      {release.status !== 'approved' ? (
        <p className="text-xs text-muted">Approve this release before creating a training experiment.</p>
      ) : (
        <ExperimentForm release={release} busy={busy} run={run} onCreated={reload} />
      )}
      <ul className="space-y-2">
        {experiments.map((x) => (
          <li
            key={x.experiment_id}
            className="rounded-md border border-line p-2"
            data-testid={`experiment-${x.experiment_id}`}
          >
            <div className="flex flex-wrap items-center justify-between gap-2">
              <div className="min-w-0">
                <p className="font-medium">{x.name}</p>
                <p className="text-xs text-muted">{`${x.base_model} · ${x.recipe.toUpperCase()} · ${x.status}`}</p>
              </div>
              <div className="flex gap-2">
                <Button variant="secondary" disabled={busy} onClick={() => void preparePackage(x)}>
                  {x.status === 'packaged' ? 'Re-export package' : 'Prepare package'}
                </Button>
                <Button
                  variant="secondary"
                  onClick={() => setOpenExperiment(openExperiment === x.experiment_id ? null : x.experiment_id)}
                >
                  {openExperiment === x.experiment_id ? 'Close' : 'Manage'}
                </Button>
              </div>
            </div>
          </li>
        ))}
      </ul>
      {shownExperiment && <ExperimentOutcomePanel experiment={shownExperiment} onChanged={reload} />}
    </div>
  );
}
