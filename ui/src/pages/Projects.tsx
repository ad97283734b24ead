import { PagePlaceholder } from './PagePlaceholder';

export default function Projects() {
  return <PagePlaceholder path="/projects" />;
}
