#include "core/ClockText.h"

namespace ClockText {

QString time(const QTime& time, bool use24Hour, bool withSeconds)
{
    // The C locale: "AM" and "PM" as the rest of the windows word them, whatever the locale's
    // own day-period names.
    const QLocale c = QLocale::c();
    if (use24Hour) return c.toString(time, withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    return c.toString(time, withSeconds ? QStringLiteral("h:mm:ss AP") : QStringLiteral("h:mm AP"));
}

QString dateAndTime(const QDateTime& when, bool use24Hour, bool withSeconds, const QLocale& locale)
{
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
           time(local.time(), use24Hour, withSeconds);
}

QString age(const QDateTime& date, const QDateTime& now, bool use24Hour)
{
    const qint64 ms = date.msecsTo(now);
    // Within a second ahead is the same moment read by two clocks; more is a date of its own.
    if (ms <= -1000) return dateAndTime(date, use24Hour);
    const qint64 s = ms / 1000;
    if (s < 60) return QString::number(s) + QStringLiteral("s ago");
    if (s < 3600) return QString::number(s / 60) + QStringLiteral("m ago");
    if (s < 86400) return QString::number(s / 3600) + QStringLiteral("h ago");
    return QString::number(s / 86400) + QStringLiteral("d ago");
}

}  // namespace ClockText
