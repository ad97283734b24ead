import { Search, X } from 'lucide-react';
import { useId } from 'react';

export interface SearchInputProps {
  label?: string;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
  onClear?: () => void;
}

export function SearchInput({
  label = 'Search',
  placeholder = 'Search...',
  value,
  onChange,
  onClear,
}: SearchInputProps) {
  const id = useId();
  return (
    <div className="relative">
      <label htmlFor={id} className="sr-only">
        {label}
      </label>
      <Search
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-subtle"
      />
      <input
        id={id}
        type="search"
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        // The field's own clear button stands in for the web view's.
        className="w-full rounded-md [&::-webkit-search-cancel-button]:hidden border border-line-strong bg-panel py-2 pr-8 pl-8 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
      />
      {value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          onClick={() => (onClear ? onClear() : onChange(''))}
          className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded p-1 text-subtle hover:bg-hover hover:text-fg"
        >
          <X aria-hidden="true" className="size-3.5" />
        </button>
      )}
    </div>
  );
}
