import { PagePlaceholder } from './PagePlaceholder';

export default function Proposals() {
  return <PagePlaceholder path="/proposals" />;
}
