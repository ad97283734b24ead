// The frame's line for the last save a dialog made: what it was and a link to where it is listed.
import { Link } from 'react-router';
import { useNoticeStore } from '../stores/noticeStore';

export function SavedNoticeBar() {
  const notice = useNoticeStore((s) => s.notice);
  const clear = useNoticeStore((s) => s.clearNotice);
  if (!notice) return null;
  return (
    <div
      role="status"
      className="fixed right-4 bottom-4 z-40 flex max-w-[calc(100vw-2rem)] items-center gap-3 rounded-md border border-success-line bg-success-soft px-3 py-2 text-sm text-success shadow-lg sm:max-w-md"
    >
      <span className="min-w-0 flex-1 break-words">{notice.text}</span>
      <Link to={notice.link.to} onClick={clear} className="shrink-0 font-medium underline">
        {notice.link.label}
      </Link>
      <button type="button" aria-label="Close notice" onClick={clear} className="shrink-0 px-1">
        ✕
      </button>
    </div>
  );
}
