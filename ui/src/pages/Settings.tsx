import { PagePlaceholder } from './PagePlaceholder';

export default function Settings() {
  return <PagePlaceholder path="/settings" />;
}
