import { PagePlaceholder } from './PagePlaceholder';

export default function TrainingDataset() {
  return <PagePlaceholder path="/dataset" />;
}
