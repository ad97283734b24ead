import { useEffect, useState } from 'react';
import { copyText } from '../lib/clipboard';

const COPIED_FOR_MS = 900;

export function CopyButton({ text, title }: { text: string | null | undefined; title: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      title={title}
      disabled={!text}
      onClick={async () => {
        if (text && (await copyText(text))) setCopied(true);
      }}
      className="rounded-md border border-line px-2 py-1 text-xs text-muted hover:bg-hover hover:text-fg disabled:cursor-not-allowed disabled:opacity-50"
    >
      {copied ? '✅ Copied' : '📋 Copy'}
    </button>
  );
}
