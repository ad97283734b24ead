import { PagePlaceholder } from './PagePlaceholder';

export default function Evals() {
  return <PagePlaceholder path="/evals" />;
}
