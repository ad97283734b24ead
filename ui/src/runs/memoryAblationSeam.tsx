// Where the memory-ablation comparison plugs into the drawer's Memory tab. Until the Lab's
// ablation is built these render nothing, so the tab shows the trace alone.
import type { RunRow } from '../lib/runApi';
import type { TraceEntry } from './runDetailView';

export interface MemoryAblationProps {
  run: RunRow;
  // Called once an ablation ends, so the drawer reloads its group.
  onAblationDone: () => void;
}

export function MemoryInfluenceBox(_props: MemoryAblationProps) {
  return null;
}

export function CompareWithoutMemoryButton(_props: MemoryAblationProps & { entry: TraceEntry }) {
  return null;
}
