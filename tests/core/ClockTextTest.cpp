// Clock times as the Time setting asks for them, and ages that never run below zero.
#include "core/ClockText.h"

#include <gtest/gtest.h>

namespace {

// Local times, so the texts read the same in every zone the suite runs in.
const QDateTime now(QDate(2026, 12, 13), QTime(23, 20, 5), Qt::LocalTime);

}  // namespace

TEST(ClockText, TimesFollowTheSetting)
{
    const struct {
        QTime time;
        bool use24Hour, withSeconds;
        const char* text;
    } cases[] = {
        {QTime(23, 20, 5), true, false, "23:20"},     {QTime(23, 20, 5), false, false, "11:20 PM"},
        {QTime(0, 0, 30), true, true, "00:00:30"},    {QTime(0, 0, 30), false, true, "12:00:30 AM"},
        {QTime(12, 5), false, false, "12:05 PM"},     {QTime(1, 3), true, false, "01:03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockText::time(c.time, c.use24Hour, c.withSeconds), QString::fromUtf8(c.text)) << c.text;
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime at(QDate(2026, 12, 14), QTime(1, 3, 9), Qt::LocalTime);
    EXPECT_EQ(ClockText::dateAndTime(at, true, false, english), QStringLiteral("14 Dec 2026, 01:03"));
    EXPECT_EQ(ClockText::dateAndTime(at, false, true, english), QStringLiteral("14 Dec 2026, 1:03:09 AM"));
}

// An age cut toward zero in whole units; a date ahead of the clock reads as its date and time,
// never as a negative age.
TEST(ClockText, AgesBehindTheClockAndDatesAheadOfIt)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const struct {
        qint64 msAgo;
        bool use24Hour;
        const char* text;
    } cases[] = {
        {0, true, "0s ago"},
        {59'999, true, "59s ago"},
        {60'000, true, "1m ago"},
        {3'599'000, true, "59m ago"},
        {3'600'000, true, "1h ago"},
        {86'399'000, true, "23h ago"},
        {86'400'000, true, "1d ago"},
        {10 * 86'400'000LL, true, "10d ago"},
        {-500, true, "0s ago"},  // the same moment read by two clocks
        {-5'000, true, "13 Dec 2026, 23:20"},
        {-6870'000, true, "14 Dec 2026, 01:14"},  // a file stamped by a clock 6870 s ahead
        {-6870'000, false, "14 Dec 2026, 1:14 AM"},
        {-400LL * 86'400'000, true, "17 Jan 2028, 23:20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockText::age(now.addMSecs(-c.msAgo), now, c.use24Hour), QString::fromUtf8(c.text)) << c.msAgo;
}
