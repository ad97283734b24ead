import { PagePlaceholder } from './PagePlaceholder';

export default function Library() {
  return <PagePlaceholder path="/library" />;
}
