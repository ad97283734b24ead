import { Lightbulb } from 'lucide-react';

// A hint the user can dismiss, on one compact line: the text cut to fit, in full as its tooltip.
export function TipLine({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div
      role="status"
      className="flex items-center gap-2 rounded-md border border-info-line bg-info-soft px-2.5 py-1 text-xs text-info"
    >
      <Lightbulb aria-hidden="true" className="size-3.5 shrink-0" />
      <span title={text} className="min-w-0 flex-1 truncate">
        {text}
      </span>
      <button type="button" className="shrink-0 font-medium hover:underline" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}
