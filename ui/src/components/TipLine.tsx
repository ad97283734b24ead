import { Lightbulb } from 'lucide-react';

// A hint the user can dismiss, compact: its text wraps rather than being cut.
export function TipLine({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div
      role="status"
      className="flex items-center gap-2 rounded-md border border-info-line bg-info-soft px-2.5 py-1 text-xs text-info"
    >
      <Lightbulb aria-hidden="true" className="size-3.5 shrink-0" />
      <span className="min-w-0 flex-1">{text}</span>
      <button type="button" className="shrink-0 font-medium hover:underline" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
