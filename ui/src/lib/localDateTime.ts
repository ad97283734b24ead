// Times from the back end shown in the user's local form. A text that does not parse is shown as
// stored, so nothing the back end wrote is hidden behind "Invalid Date".
export function formatLocalDateTime(text: string | null | undefined, fallback = 'Never'): string {
  if (text === null || text === undefined || text === '') return fallback;
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return text;
  return time.toLocaleString();
}
