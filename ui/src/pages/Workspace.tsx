import { PagePlaceholder } from './PagePlaceholder';

export default function Workspace() {
  return <PagePlaceholder path="/lab" />;
}
