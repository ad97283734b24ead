// Saved excerpts of messages, filtered by tag on the back end, each leading to its conversation.
import { Puzzle, X } from 'lucide-react';
import { useCallback, useEffect, useId, useState } from 'react';
import { useNavigate } from 'react-router';
import { Button } from '../components/Button';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import type { MemoryFragment, ProjectSummary } from '../lib/commands.gen';
import { FragmentList } from './FragmentList';
import { fragmentRoute } from './fragmentView';
import { listFragments } from '../lib/knowledgeApi';
import { listProjects } from '../lib/workApi';

export default function Fragments() {
  const navigate = useNavigate();
  const fieldId = useId();
  const [fragments, setFragments] = useState<MemoryFragment[]>([]);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [tagText, setTagText] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async (tagQuery: string) => {
    setLoading(true);
    try {
      const trimmed = tagQuery.trim();
      const list = await listFragments(trimmed === '' ? { projectId: null } : { projectId: null, tagQuery: trimmed });
      setFragments(list);
      setError(null);
    } catch (e) {
      console.error('Failed to load fragments:', e);
      setError('Failed to load fragments.');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    listProjects()
      .then(setProjects)
      .catch((e) => console.error('Failed to load projects:', e));
    void load('');
  }, [load]);

  const clear = () => {
    setTagText('');
    void load('');
  };

  return (
    <div className="mx-auto max-w-6xl p-4 sm:p-6">
      <PageHeader
        icon={Puzzle}
        title="Memory Fragments"
        description="Browse saved excerpts by tag and open their source conversations."
        actions={
          <div className="flex flex-wrap items-center gap-2">
            <div className="relative">
              <label htmlFor={fieldId} className="sr-only">
                Search tags
              </label>
              <input
                id={fieldId}
                value={tagText}
                disabled={loading}
                placeholder="Search tags..."
                onChange={(e) => setTagText(e.target.value)}
                onKeyDown={(e) => {
                  // Enter on a blank field loads every fragment, which the button does not offer.
                  if (e.key === 'Enter') void load(tagText);
                }}
                className="w-52 rounded-md border border-line-strong bg-panel py-2 pr-8 pl-3 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none disabled:opacity-60"
              />
              {tagText !== '' && (
                <button
                  type="button"
                  title="Clear input"
                  aria-label="Clear tag search"
                  onClick={() => setTagText('')}
                  className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded p-1 text-subtle hover:bg-hover hover:text-fg"
                >
                  <X aria-hidden="true" className="size-3.5" />
                </button>
              )}
            </div>
            <Button onClick={() => void load(tagText)} disabled={loading || tagText.trim() === ''}>
              {loading ? 'Filtering...' : 'Filter'}
            </Button>
            <Button variant="secondary" onClick={clear} disabled={loading}>
              Clear
            </Button>
          </div>
        }
      />
      {error && (
        <StatusBanner tone="error" className="mb-4">
          {error}
        </StatusBanner>
      )}
      <FragmentList fragments={fragments} showSearch onFragmentClick={(f) => navigate(fragmentRoute(f, projects))} />
    </div>
  );
}
