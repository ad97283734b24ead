// Local calendar days from the date fields ("YYYY-MM-DD"): a day runs from local midnight to
// 23:59:59.999 local time.
function parseDay(text: string): [number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  return m ? [Number(m[1]), Number(m[2]) - 1, Number(m[3])] : null;
}

export function localDayStart(text: string): number | null {
  const day = parseDay(text);
  return day ? new Date(day[0], day[1], day[2], 0, 0, 0, 0).getTime() : null;
}

export function localDayEnd(text: string): number | null {
  const day = parseDay(text);
  return day ? new Date(day[0], day[1], day[2], 23, 59, 59, 999).getTime() : null;
}

// Whether a time lies inside the optional from/to days; an unreadable time is outside any bound.
export function withinDays(time: number, from: string, to: string): boolean {
  const start = localDayStart(from);
  const end = localDayEnd(to);
  if (start !== null && !(time >= start)) return false;
  if (end !== null && !(time <= end)) return false;
  return true;
}
