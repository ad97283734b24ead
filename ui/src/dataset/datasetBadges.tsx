// Coloured words for a candidate's split and quality.
import { Badge, type BadgeTone } from '../memory/Badge';
import type { DatasetQuality, DatasetSplit } from './datasetTypes';

const SPLIT_TONES: Record<DatasetSplit, BadgeTone> = { train: 'green', eval: 'violet', excluded: 'grey' };
const QUALITY_TONES: Record<DatasetQuality, BadgeTone> = { reviewed: 'blue', needs_edit: 'amber', candidate: 'grey' };

// "eval_result" reads "eval result", "needs_edit" "needs edit".
export const spacedOnce = (word: string) => word.replace('_', ' ');

export const SplitBadge = ({ split }: { split: DatasetSplit }) => <Badge tone={SPLIT_TONES[split]}>{split}</Badge>;
export const QualityBadge = ({ quality }: { quality: DatasetQuality }) => (
  <Badge tone={QUALITY_TONES[quality]}>{spacedOnce(quality)}</Badge>
);
