import { FirstRunChecklist } from '../onboarding/FirstRunChecklist';
import { PagePlaceholder } from './PagePlaceholder';

export default function Dashboard() {
  return (
    <PagePlaceholder path="/">
      <FirstRunChecklist />
    </PagePlaceholder>
  );
}
