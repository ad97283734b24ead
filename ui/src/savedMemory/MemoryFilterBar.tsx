// The search box and the four filters of the Saved Memory list.
import { SearchInput } from '../components/SearchInput';
import { fieldClasses } from '../memory/formParts';
import { ITEM_SCOPES, ITEM_TYPES, type MemoryFilters } from './savedMemoryLogic';

function FilterSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: string[];
  onChange: (v: string) => void;
}) {
  return (
    <select
      aria-label={`${label} filter`}
      className={fieldClasses}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="all">{`${label}: all`}</option>
      {options.map((o) => (
        <option key={o} value={o}>
          {o}
        </option>
      ))}
    </select>
  );
}

export interface MemoryFilterBarProps {
  search: string;
  onSearch: (text: string) => void;
  filters: MemoryFilters;
  onFilters: (patch: Partial<MemoryFilters>) => void;
}

export function MemoryFilterBar({ search, onSearch, filters, onFilters }: MemoryFilterBarProps) {
  return (
    <div className="grid gap-2 sm:grid-cols-5">
      <div className="sm:col-span-5 lg:col-span-1">
        <SearchInput
          label="search memory"
          placeholder="search memory"
          value={search}
          onChange={onSearch}
          onClear={() => onSearch('')}
        />
      </div>
      <FilterSelect
        label="scope"
        value={filters.scope}
        options={ITEM_SCOPES}
        onChange={(scope) => onFilters({ scope })}
      />
      <FilterSelect label="type" value={filters.type} options={ITEM_TYPES} onChange={(type) => onFilters({ type })} />
      <FilterSelect
        label="status"
        value={filters.status}
        options={['active', 'deprecated']}
        onChange={(status) => onFilters({ status })}
      />
      <FilterSelect
        label="pin"
        value={filters.pin}
        options={['pinned', 'unpinned']}
        onChange={(pin) => onFilters({ pin })}
      />
    </div>
  );
}
