import { afterEach, describe, expect, it } from 'vitest';
import { localDateTime, localTimeOfDay } from './dateTime';
import { setLocale } from './i18n';

afterEach(() => setLocale('zh-CN'));

// 2026-12-31 16:37:17 in the local time zone, whatever it is.
const moment = new Date(2026, 11, 31, 16, 37, 17);

describe('dates and times in the interface language', () => {
  it.each([
    ['zh-CN', '2026/12/31 16:37:17', '16:37:17'],
    ['en-US', '12/31/2026, 4:37:17 PM', '4:37:17 PM'],
  ])('%s writes %j and %j', (locale, dateTime, time) => {
    setLocale(locale);
    expect(localDateTime(moment.getTime()).replace(/\u202f/g, ' ')).toBe(dateTime);
    expect(localTimeOfDay(moment).replace(/\u202f/g, ' ')).toBe(time);
  });
});
