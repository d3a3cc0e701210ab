#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Clock times as the Time setting (use24HourTime) asks for them, in every window that shows one:
// "23:20" or "11:20 PM". The locale still words the date; the hour follows the user's choice,
// which may differ from the locale's own habit.
namespace ClockText {

// "23:20" / "11:20 PM"; with seconds "23:20:05" / "11:20:05 PM".
QString time(const QTime& time, bool use24Hour, bool withSeconds = false);
// "14 Dec 2026, 01:03" / "14 Dec 2026, 1:03 AM": the local date with the month abbreviated.
QString dateAndTime(const QDateTime& when, bool use24Hour, bool withSeconds = false, const QLocale& locale = QLocale());

// How long ago `date` was at `now`, in whole seconds, minutes, hours or days ("59s ago",
// "1m ago"). A date ahead of `now` (a file stamped by a clock that runs ahead, this computer's
// clock set back) is no age: it reads as itself, dateAndTime without seconds.
QString age(const QDateTime& date, const QDateTime& now, bool use24Hour);

}  // namespace ClockText
