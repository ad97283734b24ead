import { PagePlaceholder } from './PagePlaceholder';

export default function SavedMemory() {
  return <PagePlaceholder path="/memory" />;
}
