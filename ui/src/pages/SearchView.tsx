import { PagePlaceholder } from './PagePlaceholder';

export default function SearchView() {
  return <PagePlaceholder path="/search" />;
}
