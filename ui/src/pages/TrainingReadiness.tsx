import { PagePlaceholder } from './PagePlaceholder';

export default function TrainingReadiness() {
  return <PagePlaceholder path="/training" />;
}
