// A label made safe as a file name stem: runs of anything but ASCII letters, digits, "_" and "-"
// become one "-", then lower case. Kept apart from the download code, which needs the window.
export function fileStem(label: string): string {
  return label.replace(/[^A-Za-z0-9_-]+/g, '-').toLowerCase();
}
