// Files the page hands to the user: a text saved under a name through the web view's download.

// A label made safe as a file name stem: runs of anything but ASCII letters, digits, "_" and "-"
// become one "-", then lower case.
export function fileStem(label: string): string {
  return label.replace(/[^A-Za-z0-9_-]+/g, '-').toLowerCase();
}

export function downloadText(fileName: string, text: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
