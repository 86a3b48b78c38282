// Dates and times written the way the interface's language writes them, whatever the web
// view's own locale is.
import { getLocale } from './i18n';

/** A stored moment (milliseconds) as a local date and time. */
export function localDateTime(ms: number, locale: string = getLocale()): string {
  return new Date(ms).toLocaleString(locale);
}

/** The local time of day of a moment, now unless given. */
export function localTimeOfDay(date: Date = new Date(), locale: string = getLocale()): string {
  return date.toLocaleTimeString(locale);
}
