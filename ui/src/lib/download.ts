// Files the page hands to the user: a text saved under a name through the web view's download.
//
// A download starts as a navigation of the page's frame, and WebKit drops a navigation that is
// still being decided when the next one starts: of files clicked back to back only the last would
// land. So files go one at a time, each once the shell reports that the one before has begun.
import { isDesktopShell } from './invoke';

export const DOWNLOAD_STARTED_EVENT = 'quillmere:download-started';
// Only if the shell never reports a start (a download it refused) does the next file wait this long.
export const DOWNLOAD_START_TIMEOUT_MS = 10000;
// The file's data is let go a while after its download began, never while it may still be read.
export const RELEASE_AFTER_START_MS = 60000;

export { fileStem } from './fileStem';

let queue: Promise<void> = Promise.resolve();

// Resolves once the download has begun (at once outside the desktop shell).
export function downloadText(fileName: string, text: string, mediaType: string): Promise<void> {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const turn = queue.then(() => startDownload(url, fileName));
  queue = turn;
  return turn;
}

function startDownload(url: string, fileName: string): Promise<void> {
  return new Promise((resolve) => {
    const waits = isDesktopShell();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const begun = () => {
      clearTimeout(timer);
      document.removeEventListener(DOWNLOAD_STARTED_EVENT, onStarted);
      setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_START_MS);
      resolve();
    };
    const onStarted = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail === url) begun();
    };
    if (waits) {
      document.addEventListener(DOWNLOAD_STARTED_EVENT, onStarted);
      timer = setTimeout(begun, DOWNLOAD_START_TIMEOUT_MS);
    }
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    if (!waits) setTimeout(begun, 0);
  });
}
