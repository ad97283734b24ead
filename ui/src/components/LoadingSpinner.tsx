import { LoaderCircle } from 'lucide-react';

export function LoadingSpinner({ message = 'Loading...', compact = false }: { message?: string; compact?: boolean }) {
  return (
    <div
      role="status"
      className={`flex items-center justify-center gap-2 text-sm text-muted ${compact ? 'py-2' : 'py-12'}`}
    >
      <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
      <span>{message}</span>
    </div>
  );
}
