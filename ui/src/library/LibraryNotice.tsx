// A success line with a way to the page it concerns, closed with ✕.
import { useNavigate } from 'react-router';
import type { Notice } from './libraryHandlers';

export function LibraryNotice({ notice, onClose }: { notice: Notice | null; onClose: () => void }) {
  const navigate = useNavigate();
  if (!notice) return null;
  return (
    <div
      role="status"
      className="mx-4 mt-3 flex items-center gap-3 rounded-md border border-success-line bg-success-soft px-3 py-2 text-sm text-success"
    >
      <span className="min-w-0 flex-1">{notice.text}</span>
      <button type="button" onClick={() => navigate(notice.link.to)} className="shrink-0 font-medium underline">
        {notice.link.label}
      </button>
      <button type="button" aria-label="Close notice" onClick={onClose} className="shrink-0 px-1">
        ✕
      </button>
    </div>
  );
}
