import { StickyNote } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useNavigate } from 'react-router';
import type { AnnotationRow } from '../lib/commands.gen';
import { annotationRoute, targetLabel } from './annotationText';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { fieldClass } from '../components/FormField';
import { PageHeader } from '../components/PageHeader';
import { SearchInput } from '../components/SearchInput';
import { StatusBanner } from '../components/StatusBanner';
import { activateOnKey } from '../lib/keyActivation';
import { listAnnotationsGlobal } from '../lib/knowledgeApi';
import { listProjects } from '../lib/workApi';
import { formatLocalDateTime } from '../lib/time';
import { useWorkStore } from '../stores/workStore';

const TARGET_CHOICES: Array<[string, string]> = [
  ['', 'All targets'],
  ['project', 'project'],
  ['thread', 'thread'],
  ['message', 'message'],
  ['curation', 'evidence set'],
  ['curation_item', 'evidence item'],
];

interface Filters {
  q: string;
  tags: string;
  kind: string;
  target: string;
}

export default function Annotations() {
  const navigate = useNavigate();
  const projects = useWorkStore((s) => s.projects);
  const setProjects = useWorkStore((s) => s.setProjects);
  const [filters, setFilters] = useState<Filters>({ q: '', tags: '', kind: 'annotation', target: '' });
  const [rows, setRows] = useState<AnnotationRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const ids = { tags: useId(), kind: useId(), target: useId() };

  const load = async (f: Filters) => {
    setLoading(true);
    setFailed(false);
    try {
      setRows(
        await listAnnotationsGlobal({
          kind: f.kind || null,
          target_type: f.target || null,
          q: f.q.trim() || null,
          tags: f.tags.trim() || null,
          limit: 200,
          offset: 0,
        }),
      );
    } catch (e) {
      console.error('Failed to load annotations:', e);
      setRows([]);
      setFailed(true);
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load(filters);
    // Where an annotation leads depends on its project's origin.
    listProjects()
      .then(setProjects)
      .catch((e) => console.error('Failed to load projects:', e));
    // Opening only: the filters apply on Refresh.
  }, []);

  const activate = (row: AnnotationRow) => {
    const to = annotationRoute(row, projects);
    if (to) navigate(to);
  };

  const set = (key: keyof Filters) => (value: string) => setFilters((was) => ({ ...was, [key]: value }));

  return (
    <div className="mx-auto max-w-5xl p-4 sm:p-6">
      <PageHeader
        icon={StickyNote}
        title="Annotations"
        description="Browse notes attached to projects, threads, messages, and evidence sets."
      />

      <div className="grid grid-cols-1 gap-2 rounded-lg border border-line bg-panel p-3 sm:grid-cols-2 lg:flex lg:items-center">
        <div className="min-w-0 sm:col-span-2 lg:flex-1">
          <SearchInput
            label="Search annotations"
            placeholder="Search title/note/tags…"
            value={filters.q}
            onChange={set('q')}
          />
        </div>
        <label htmlFor={ids.tags} className="sr-only">
          Filter annotation tags
        </label>
        <input
          id={ids.tags}
          className={`${fieldClass} lg:w-44`}
          placeholder="tags: comma, separated"
          value={filters.tags}
          onChange={(e) => set('tags')(e.target.value)}
        />
        <label htmlFor={ids.kind} className="sr-only">
          Filter annotation kind
        </label>
        <select
          id={ids.kind}
          className={`${fieldClass} lg:w-36`}
          value={filters.kind}
          onChange={(e) => set('kind')(e.target.value)}
        >
          <option value="">All kinds</option>
          <option value="annotation">annotation</option>
          <option value="fragment">fragment</option>
        </select>
        <label htmlFor={ids.target} className="sr-only">
          Filter annotation target
        </label>
        <select
          id={ids.target}
          className={`${fieldClass} lg:w-40`}
          value={filters.target}
          onChange={(e) => set('target')(e.target.value)}
        >
          {TARGET_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <Button variant="secondary" disabled={loading} onClick={() => void load(filters)}>
          {loading ? 'Loading…' : 'Refresh'}
        </Button>
      </div>

      {failed && (
        <StatusBanner tone="error" className="mt-4">
          <span className="flex flex-wrap items-center gap-3">
            Failed to load annotations.
            <Button variant="secondary" className="px-2 py-0.5 text-xs" onClick={() => void load(filters)}>
              Retry
            </Button>
          </span>
        </StatusBanner>
      )}

      <ul className="mt-4 space-y-2">
        {rows.map((row) => (
          <li key={row.id}>
            <div
              role="button"
              tabIndex={0}
              data-testid="annotation-entry"
              onClick={() => activate(row)}
              onKeyDown={activateOnKey(() => activate(row))}
              className="cursor-pointer rounded-lg border border-line bg-panel p-3 hover:border-line-strong focus:border-accent focus:outline-none"
            >
              <div className="flex flex-wrap items-baseline justify-between gap-2">
                <h2 className="text-sm font-semibold">{row.title}</h2>
                <span className="text-xs text-subtle">{formatLocalDateTime(row.created_at)}</span>
              </div>
              <p className="mt-0.5 text-xs text-muted">
                {targetLabel(row.target_type)} #{row.target_id} • {row.kind}
              </p>
              {row.tags && <p className="mt-1 text-xs text-accent-text">{row.tags}</p>}
              {row.note && <p className="mt-1 line-clamp-3 text-sm whitespace-pre-line text-muted">{row.note}</p>}
            </div>
          </li>
        ))}
      </ul>
      {rows.length === 0 && !loading && !failed && (
        <div className="mt-4">
          <EmptyState
            icon={StickyNote}
            title="No annotations found"
            description="Try changing the search text, tags, kind, or target filters."
          />
        </div>
      )}
    </div>
  );
}
