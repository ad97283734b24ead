import { PagePlaceholder } from './PagePlaceholder';

export default function Fragments() {
  return <PagePlaceholder path="/fragments" />;
}
