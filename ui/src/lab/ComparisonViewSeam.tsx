// Where a selected comparison group is shown in place of the chat. Until the comparison view is
// built this names the group and leads back to the chat.
import { Button } from '../components/Button';

export interface ComparisonViewProps {
  groupId: number;
  onBack: () => void;
  onOpenRun: (runId: number) => void;
}

export function ComparisonView({ groupId, onBack }: ComparisonViewProps) {
  return (
    <section aria-label="Comparison" className="flex flex-col items-start gap-2 p-3">
      <h2 className="text-base font-semibold text-fg">{`Comparison Group #${groupId}`}</h2>
      <p className="text-sm text-muted">The side-by-side comparison view is not available yet.</p>
      <Button variant="secondary" onClick={onBack}>
        Back to Chat
      </Button>
    </section>
  );
}
