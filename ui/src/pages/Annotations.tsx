import { PagePlaceholder } from './PagePlaceholder';

export default function Annotations() {
  return <PagePlaceholder path="/annotations" />;
}
