// The one place the interface reads and shows stored times. The back end keeps every time in UTC,
// in several forms: "2026-02-23T15:05:00.123Z", "…+00:00", SQLite's "2026-02-23 15:05:00" and, from
// exports, ISO text with more fraction digits. `new Date(text)` reads the zone-less forms as local
// time, so never parse a stored time with it; use these:
//
//   storedTimeMs(text)                   milliseconds since 1970 (UTC), or NaN when unreadable
//   formatLocalDateTime(text, fallback)  "2/23/2026, 10:05:00 AM" in the user's zone
//   formatLocalDate(text, fallback)      "2/23/2026"
//   formatShortDate(text)                "Feb 23, 2026"       (en-US, user's zone)
//   formatShortTime(text)                "10:05 AM"
//   formatShortDateTime(text)            "Feb 23, 2026 10:05 AM"
//   nowUtcText()                         "2026-02-23T15:05:00.123Z", the form to store or hand on
//
// The formatters show `fallback` (default "Never") for no time and the text itself when it does not
// read as a time, so nothing stored hides behind "Invalid Date".

type StoredTime = string | null | undefined;

// Date, optional time (with "T" or a blank), optional fraction of any length, optional zone.
const STORED_FORM =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

export function storedTimeMs(text: StoredTime): number {
  if (typeof text !== 'string') return NaN;
  const trimmed = text.trim();
  const m = STORED_FORM.exec(trimmed);
  if (!m) return trimmed === '' ? NaN : Date.parse(trimmed);
  const [, y, mo, d, h = '0', mi = '0', s = '0', fraction = '', zone] = m;
  const ms = Number(fraction.padEnd(3, '0').slice(0, 3));
  const utc = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
  // Date.UTC rolls 2026-02-30 over into March; a stored text naming no real day is not a time.
  const check = new Date(utc);
  if (check.getUTCMonth() !== Number(mo) - 1 || check.getUTCDate() !== Number(d)) return NaN;
  return utc - zoneOffsetMs(zone);
}

function zoneOffsetMs(zone: string | undefined): number {
  if (!zone || zone.toUpperCase() === 'Z') return 0;
  const digits = zone.slice(1).replace(':', '');
  const minutes = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2) || '0');
  return (zone[0] === '-' ? -1 : 1) * minutes * 60_000;
}

function shown(text: StoredTime, fallback: string, format: (at: Date) => string): string {
  if (text === null || text === undefined || text === '') return fallback;
  const ms = storedTimeMs(text);
  return Number.isNaN(ms) ? text : format(new Date(ms));
}

// One formatter of each kind for the page's life: `toLocale…String` builds a new one per call, which
// costs more than the formatting and adds up to seconds over a list of tens of thousands of threads.
// The options are those the `toLocale…String` forms imply, so the texts are the same.
function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): (at: Date) => string {
  let made: Intl.DateTimeFormat | null = null;
  return (at) => (made ??= new Intl.DateTimeFormat(locale, options)).format(at);
}
const NUMERIC_DATE = { year: 'numeric', month: 'numeric', day: 'numeric' } as const;
const localDateTime = formatter(undefined, { ...NUMERIC_DATE, hour: 'numeric', minute: 'numeric', second: 'numeric' });
const localDate = formatter(undefined, NUMERIC_DATE);
const shortDate = formatter('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
const shortTime = formatter('en-US', { hour: 'numeric', minute: '2-digit' });

export const formatLocalDateTime = (text: StoredTime, fallback = 'Never') => shown(text, fallback, localDateTime);

export const formatLocalDate = (text: StoredTime, fallback = 'Never') => shown(text, fallback, localDate);

export const formatShortDate = (text: StoredTime, fallback = 'Never') => shown(text, fallback, shortDate);

export const formatShortTime = (text: StoredTime, fallback = 'Never') => shown(text, fallback, shortTime);

export const formatShortDateTime = (text: StoredTime, fallback = 'Never') =>
  shown(text, fallback, (at) => `${formatShortDate(at.toISOString())} ${formatShortTime(at.toISOString())}`);

export const nowUtcText = () => new Date().toISOString();
