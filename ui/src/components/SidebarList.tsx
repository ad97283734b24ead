// The list panel of projects, threads or evidence sets: search, collapse, create, and per-item
// rename, delete and the host's extra actions.
import { ChevronDown, ChevronRight, Plus } from 'lucide-react';
import { useDeferredValue, useId, useMemo, useState, type ReactNode } from 'react';
import { ActionsMenu, type ActionsMenuItem } from './ActionsMenu';
import { Button } from './Button';
import { ConfirmDialog } from './ConfirmDialog';
import { InlineError } from './FormField';
import { Modal } from './Modal';
import { SearchInput } from './SearchInput';
import { TextInputModal } from './TextInputModal';
import { VirtualList } from './VirtualList';
import { useGuardedCall } from '../lib/useGuardedCall';
import { filterByKeys, itemCountLabel, nameKeys, singularOf } from './sidebarListView';

export interface SidebarListItem {
  id: number;
  name: string;
}

export type SidebarMenuEntry = ActionsMenuItem;

export interface SidebarEmptyState {
  icon: string;
  title: string;
  description: string;
}

export interface SidebarCreate {
  label: string;
  initialValue: string;
  description: string;
  onCreate: (name: string) => Promise<unknown> | unknown;
}

export interface SidebarListProps<T extends SidebarListItem> {
  title: string;
  items: readonly T[];
  selectedId?: number | null;
  onSelect: (item: T) => void;
  emptyState: SidebarEmptyState;
  create?: SidebarCreate;
  // A page whose create dialog asks for more than a name opens its own.
  onOpenCreate?: () => void;
  onImport?: () => void;
  onRename: (item: T, name: string) => Promise<unknown> | unknown;
  onDelete: (item: T) => Promise<unknown> | unknown;
  extraMenuEntries?: (item: T) => SidebarMenuEntry[];
  // A second line under each name (a thread's date and size), made as its row is shown: a list of
  // tens of thousands would spend seconds on lines nobody scrolls to.
  detail?: (item: T) => string;
  // What deleting the item removes, shown in its confirmation.
  deleteDetail?: (item: T) => ReactNode;
  footer?: ReactNode;
}

export function SidebarList<T extends SidebarListItem>({
  title,
  items,
  selectedId = null,
  onSelect,
  emptyState,
  create,
  onOpenCreate,
  onImport,
  onRename,
  onDelete,
  extraMenuEntries,
  detail,
  deleteDetail,
  footer,
}: SidebarListProps<T>) {
  const singular = singularOf(title);
  const renameId = useId();
  const detailId = useId();
  const [collapsed, setCollapsed] = useState(false);
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const [createBusy, setCreateBusy] = useState(false);
  const [renaming, setRenaming] = useState<T | null>(null);
  const [renameText, setRenameText] = useState('');
  const [deleting, setDeleting] = useState<T | null>(null);
  // The rename and delete dialogs, one open at a time, share the busy flag and the error line.
  const { busy: dialogBusy, error: dialogError, setError: setDialogError, run: runDialog } = useGuardedCall();
  // Typing stays responsive on long lists: the filter and the rows follow the text a moment later.
  const query = useDeferredValue(search);
  const keys = useMemo(() => nameKeys(items), [items]);
  const shown = useMemo(() => filterByKeys(items, keys, query), [items, keys, query]);

  const confirmCreate = async (name: string) => {
    if (!create) return;
    setCreateBusy(true);
    try {
      await create.onCreate(name);
      setCreating(false);
    } finally {
      setCreateBusy(false);
    }
  };

  // A failure keeps the dialog open with what was typed; the page shows its own message too.
  const confirmRename = async () => {
    const trimmed = renameText.trim();
    const item = renaming;
    if (!item || dialogBusy || trimmed === '') return;
    if (await runDialog(async () => onRename(item, trimmed))) setRenaming(null);
  };

  const confirmDelete = async () => {
    const item = deleting;
    if (!item || dialogBusy) return;
    if (await runDialog(async () => onDelete(item))) setDeleting(null);
  };

  const menuFor = (item: T): SidebarMenuEntry[] => [
    {
      label: 'Rename',
      onClick: () => {
        setRenameText(item.name);
        setDialogError(null);
        setRenaming(item);
      },
    },
    ...(extraMenuEntries?.(item) ?? []),
    {
      label: 'Delete',
      tone: 'danger' as const,
      onClick: () => {
        setDialogError(null);
        setDeleting(item);
      },
    },
  ];

  return (
    <section aria-label={title} className="flex min-h-0 flex-col rounded-lg border border-line bg-panel">
      <div className="flex items-center justify-between gap-2 border-b border-line px-3 py-2">
        <div className="min-w-0">
          <h2 className="truncate text-sm font-semibold text-fg">{title}</h2>
          <p className="text-xs text-subtle">{itemCountLabel(shown.length)}</p>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {onImport && (
            <button
              type="button"
              aria-label="Import AI export"
              title="Import AI export"
              onClick={onImport}
              className="rounded px-1.5 py-1 hover:bg-hover"
            >
              📥
            </button>
          )}
          <button
            type="button"
            aria-label={`${collapsed ? 'Expand' : 'Collapse'} ${title}`}
            title={`${collapsed ? 'Expand' : 'Collapse'} ${title}`}
            onClick={() => setCollapsed((was) => !was)}
            className="rounded p-1 text-subtle hover:bg-hover hover:text-fg"
          >
            {collapsed ? (
              <ChevronRight aria-hidden="true" className="size-4" />
            ) : (
              <ChevronDown aria-hidden="true" className="size-4" />
            )}
          </button>
        </div>
      </div>
      {!collapsed && (
        <div className="flex min-h-0 flex-1 flex-col gap-2 p-2">
          <SearchInput label={`Search ${title}`} placeholder="Search..." value={search} onChange={setSearch} />
          {(create || onOpenCreate) && (
            <Button
              variant="secondary"
              onClick={() => (onOpenCreate ? onOpenCreate() : setCreating(true))}
              className="w-full"
            >
              <Plus aria-hidden="true" className="size-4" />
              {`New ${singular}`}
            </Button>
          )}
          {shown.length === 0 ? (
            <div className="flex flex-col items-center gap-1 px-3 py-6 text-center">
              {query === '' && (
                <span aria-hidden="true" className="text-2xl">
                  {emptyState.icon}
                </span>
              )}
              <p className="text-sm font-medium text-fg">{query === '' ? emptyState.title : 'No results'}</p>
              <p className="text-xs text-muted">
                {query === '' ? emptyState.description : `No items match "${query}"`}
              </p>
            </div>
          ) : (
            <VirtualList
              as="ul"
              className="min-h-0 flex-1 overflow-y-auto"
              items={shown}
              getKey={(item) => item.id}
              revealKey={selectedId}
              resetKey={query}
              estimateSize={detail ? 48 : 32}
              gap={2}
              itemClassName="group flex items-center gap-1 rounded-md pr-1 hover:bg-hover"
              renderItem={(item) => {
                const line = detail?.(item);
                return (
                  <>
                    <button
                      type="button"
                      aria-current={item.id === selectedId ? 'true' : undefined}
                      aria-label={line ? item.name : undefined}
                      aria-describedby={line ? `${detailId}-${item.id}` : undefined}
                      onClick={() => onSelect(item)}
                      className={`min-w-0 flex-1 rounded-md px-2.5 py-1.5 text-left text-sm ${item.id === selectedId ? 'bg-accent-soft font-medium text-accent-text' : 'text-fg'}`}
                    >
                      <span className="block truncate">{item.name}</span>
                      {line && (
                        <span id={`${detailId}-${item.id}`} className="block truncate text-xs font-normal text-subtle">
                          {line}
                        </span>
                      )}
                    </button>
                    <span className="shrink-0 opacity-0 group-hover:opacity-100 focus-within:opacity-100 has-[[aria-expanded=true]]:opacity-100">
                      <ActionsMenu items={menuFor(item)} />
                    </span>
                  </>
                );
              }}
            />
          )}
          {footer}
        </div>
      )}

      {create && (
        <TextInputModal
          isOpen={creating}
          title={`Create ${singular}`}
          label={create.label}
          description={create.description}
          initialValue={create.initialValue}
          confirmLabel="Create"
          busy={createBusy}
          onClose={() => setCreating(false)}
          onConfirm={confirmCreate}
        />
      )}

      <Modal
        isOpen={renaming !== null}
        onClose={() => setRenaming(null)}
        title={`Rename ${singular}`}
        size="sm"
        footer={
          <>
            <Button variant="secondary" onClick={() => setRenaming(null)} disabled={dialogBusy}>
              Cancel
            </Button>
            <Button onClick={confirmRename} disabled={dialogBusy || renameText.trim() === ''}>
              {dialogBusy ? 'Saving…' : 'Save'}
            </Button>
          </>
        }
      >
        <label htmlFor={renameId} className="sr-only">
          New name
        </label>
        <input
          id={renameId}
          data-autofocus="true"
          value={renameText}
          placeholder="Enter new name..."
          onChange={(e) => setRenameText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void confirmRename();
          }}
          className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
        />
        <InlineError message={dialogError} className="mt-2" />
      </Modal>

      <ConfirmDialog
        open={deleting !== null}
        title={`Delete ${singular}?`}
        description={
          <>
            {`This will permanently delete "${deleting?.name ?? ''}".`}
            {deleting && deleteDetail?.(deleting)}
            <InlineError message={dialogError} className="mt-2" />
          </>
        }
        destructive
        confirmText={dialogBusy ? 'Deleting…' : 'Delete'}
        busy={dialogBusy}
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
