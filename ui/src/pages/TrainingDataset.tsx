// Stand-in for the dataset builder until it exists: it already opens the releases dialog from its
// "Releases" button and from panel=releases, as the lifecycle strip links to it.
import { useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { DatasetReleasesDialog } from '../releases/DatasetReleasesDialog';
import { PagePlaceholder } from './PagePlaceholder';

const RELEASES_PANEL = 'releases';

export default function TrainingDataset() {
  const [params, setParams] = useSearchParams();
  const open = params.get('panel') === RELEASES_PANEL;
  const setPanel = (on: boolean) =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        if (on) next.set('panel', RELEASES_PANEL);
        else next.delete('panel');
        return next;
      },
      { replace: !on },
    );
  return (
    <PagePlaceholder path="/dataset">
      <Button variant="secondary" onClick={() => setPanel(true)}>
        Releases
      </Button>
      <DatasetReleasesDialog isOpen={open} onClose={() => setPanel(false)} />
    </PagePlaceholder>
  );
}
