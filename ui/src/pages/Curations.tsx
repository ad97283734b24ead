import { PagePlaceholder } from './PagePlaceholder';

export default function Curations() {
  return <PagePlaceholder path="/curations" />;
}
