// Adds a durable entry to an editable thread, as the user or as the assistant.
import { useId, useState } from 'react';
import { Button } from '../components/Button';

export interface ThreadEntryComposerProps {
  disabled?: boolean;
  onAppend: (role: string, content: string) => Promise<unknown>;
}

export function ThreadEntryComposer({ disabled = false, onAppend }: ThreadEntryComposerProps) {
  const roleId = useId();
  const [role, setRole] = useState('user');
  const [text, setText] = useState('');
  const [adding, setAdding] = useState(false);

  const add = async () => {
    const trimmed = text.trim();
    if (adding || disabled || trimmed === '') return;
    setAdding(true);
    try {
      await onAppend(role, trimmed);
      setText('');
    } catch {
      // the page shows what failed; the text stays for another try
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="flex flex-col gap-2 border-t border-line bg-panel p-3 sm:flex-row sm:items-end">
      <label htmlFor={roleId} className="sr-only">
        Thread entry role
      </label>
      <select
        id={roleId}
        aria-label="Thread entry role"
        value={role}
        onChange={(e) => setRole(e.target.value)}
        className="rounded-md border border-line-strong bg-panel px-2 py-2 text-sm text-fg focus:border-accent focus:outline-none"
      >
        <option value="user">User</option>
        <option value="assistant">Assistant</option>
      </select>
      <textarea
        aria-label="Add data to thread"
        value={text}
        rows={2}
        placeholder="Add durable project/thread data..."
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void add();
          }
        }}
        className="min-h-10 flex-1 resize-y rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
      />
      <Button onClick={add} disabled={adding || disabled || text.trim() === ''}>
        {adding ? 'Adding...' : 'Add'}
      </Button>
    </div>
  );
}
