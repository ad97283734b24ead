import { FirstRunChecklist } from '../onboarding/FirstRunChecklist';
import { PagePlaceholder } from './PagePlaceholder';

export default function Dashboard() {
  return (
    <>
      <PagePlaceholder path="/" />
      <div className="mx-auto max-w-5xl px-4 sm:px-6">
        <FirstRunChecklist />
      </div>
    </>
  );
}
