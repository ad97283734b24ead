// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DOWNLOAD_START_TIMEOUT_MS, DOWNLOAD_STARTED_EVENT, downloadText, RELEASE_AFTER_START_MS } from './download';
import { isDesktopShell } from './invoke';

vi.mock('./invoke', () => ({ isDesktopShell: vi.fn(() => true) }));

let clicks: Array<{ href: string; name: string }>;
let revoked: string[];

beforeEach(() => {
  clicks = [];
  revoked = [];
  let next = 0;
  URL.createObjectURL = vi.fn(() => `blob:app://localhost/file-${++next}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ href: this.href, name: this.download });
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.mocked(isDesktopShell).mockReturnValue(true);
});

const started = (url: string) => document.dispatchEvent(new CustomEvent(DOWNLOAD_STARTED_EVENT, { detail: url }));
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('downloadText', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('in the desktop shell starts each file of a burst only once the shell reports the one before begun', async () => {
    const done = ['a.jsonl', 'b.jsonl', 'c.txt'].map((name) => downloadText(name, `text of ${name}`, 'text/plain'));
    await settle();
    expect(clicks).toEqual([{ href: 'blob:app://localhost/file-1', name: 'a.jsonl' }]);
    started('blob:app://localhost/file-3'); // another file's start does not count
    await settle();
    expect(clicks).toHaveLength(1);
    started('blob:app://localhost/file-1');
    await settle();
    expect(clicks.map((c) => c.name)).toEqual(['a.jsonl', 'b.jsonl']);
    started('blob:app://localhost/file-2');
    await settle();
    started('blob:app://localhost/file-3');
    await Promise.all(done);
    expect(clicks.map((c) => c.name)).toEqual(['a.jsonl', 'b.jsonl', 'c.txt']);
    expect(document.querySelectorAll('a[download]')).toHaveLength(0);
    // The data stays readable a good while after each start, then is let go.
    expect(revoked).toEqual([]);
    await vi.advanceTimersByTimeAsync(RELEASE_AFTER_START_MS);
    expect(revoked.sort()).toEqual([
      'blob:app://localhost/file-1',
      'blob:app://localhost/file-2',
      'blob:app://localhost/file-3',
    ]);
  });

  it('goes on after a while when the shell never reports a start', async () => {
    const done = [
      downloadText('refused.json', '{}', 'application/json'),
      downloadText('next.json', '{}', 'application/json'),
    ];
    await vi.advanceTimersByTimeAsync(DOWNLOAD_START_TIMEOUT_MS - 1);
    expect(clicks.map((c) => c.name)).toEqual(['refused.json']);
    await vi.advanceTimersByTimeAsync(1);
    expect(clicks.map((c) => c.name)).toEqual(['refused.json', 'next.json']);
    started(clicks[1].href);
    await Promise.all(done);
  });

  it('outside the desktop shell hands the files over one right after the other', async () => {
    vi.mocked(isDesktopShell).mockReturnValue(false);
    const done = ['x.txt', 'y.txt'].map((name) => downloadText(name, name, 'text/plain'));
    await vi.runAllTimersAsync();
    await Promise.all(done);
    expect(clicks.map((c) => c.name)).toEqual(['x.txt', 'y.txt']);
  });
});
