#include "ui/dashboard/ProcessListModel.h"

#include "core/CFormat.h"
#include "core/DisplayText.h"

#include <cmath>

namespace ProcessListModel {

QString countText(const Count& count, const QLocale& locale)
{
    const auto number = [&](qsizetype n) { return locale.toString(qlonglong(n)); };
    // More than the list holds: the list is the busiest of them.
    QString busiest = count.total > count.busiest
                          ? QStringLiteral("%1 of %2 processes").arg(number(count.busiest), number(count.total))
                          : number(count.busiest) + (count.busiest == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
    const qsizetype beyond = count.rows - count.busiest;
    if (beyond == 1 && count.selectedBeyond) return busiest + QStringLiteral(", and the selected one");
    if (beyond <= 0) return busiest;
    // Rows held in place that the sample no longer ranks among the busiest (ended, or quieter).
    return QStringLiteral("%1 shown: %2, %3 held").arg(number(count.rows), busiest, number(beyond));
}

NamedColor cpuColor(double cpuUsage)
{
    if (cpuUsage > 80) return NamedColor::red;
    if (cpuUsage > 50) return NamedColor::yellow;
    return NamedColor::green;
}

namespace {

QString statusWord(const ShownProcess& process)
{
    switch (process.mark) {
    case Mark::ended: return QStringLiteral("Ended");
    case Mark::joined: return QStringLiteral("New");
    case Mark::kept: return QStringLiteral("Selected");
    case Mark::listed: break;
    }
    return process.isRunaway ? QStringLiteral("High") : QStringLiteral("Normal");
}

NamedColor statusColor(const ShownProcess& process)
{
    switch (process.mark) {
    case Mark::ended: return NamedColor::gray;
    case Mark::joined: return NamedColor::blue;
    case Mark::kept: return NamedColor::cyan;
    case Mark::listed: break;
    }
    return process.isRunaway ? NamedColor::red : NamedColor::green;
}

}  // namespace

Row row(const ShownProcess& process)
{
    return Row{
        .pidText = cformat("%d", process.pid),
        .name = process.name,
        .showsShield = process.isProtected,
        .cpuText = cformat("%.1f%%", process.cpuUsage),
        .cpuColor = cpuColor(process.cpuUsage),
        .memoryText = cformat("%.0f MB", process.memoryMB),
        .statusText = statusWord(process),
        .statusColor = statusColor(process),
        .highlighted = process.isRunaway && process.mark != Mark::ended,
        .hasButtons = process.offersActions(),
        .showsLock = process.isProtected,
    };
}

QString actionName(Action action) { return action == Action::throttle ? throttleHelp : killHelp; }

QString rowHelp(const ShownProcess& process)
{
    if (process.isProtected) return QStringLiteral("Protected: not throttled or killed from here");
    if (process.mark == Mark::ended) return QStringLiteral("Ended: nothing to throttle or kill");
    const QString keys = QStringLiteral("%1 throttles, %2 kills, the Menu key lists both").arg(throttleKey, killKey);
    if (process.mark == Mark::kept) return QStringLiteral("Not among the busiest, listed while it is selected; ") + keys;
    return keys;
}

QString spokenText(const ShownProcess& process)
{
    return QStringLiteral("%1, pid %2, CPU %3 percent, memory %4 MB, status %5%6")
        .arg(DisplayText::shown(process.name))
        .arg(process.pid)
        .arg(std::lround(process.cpuUsage))
        .arg(std::lround(process.memoryMB))
        .arg(statusWord(process))
        .arg(process.isProtected ? QStringLiteral(", protected") : QString());
}

QString processLabel(const ProcessInfoItem& process)
{
    return QStringLiteral("%1 (pid %2)").arg(DisplayText::shown(process.name)).arg(process.pid);
}

namespace {
QString who(const ProcessInfoItem& process) { return processLabel(process); }
}  // namespace

QString noLongerListedText(const ProcessInfoItem& process)
{
    return who(process) + QStringLiteral(" is no longer listed; nothing is selected.");
}

QString pidReusedText(const ProcessInfoItem& process)
{
    return QStringLiteral("%1 has ended; the row with pid %2 is a new process. Nothing is selected.")
        .arg(who(process))
        .arg(process.pid);
}

QString killQuestion(const ProcessInfoItem& process)
{
    return QStringLiteral("Kill %1? It is asked to quit, and stopped by force if it has not a few seconds later; "
                          "what it has not saved is lost.")
        .arg(who(process));
}

QString outcomeText(const ProcessInfoItem& process, Action action, const ProcessStatus& status)
{
    const QString who = ProcessListModel::who(process);
    switch (status.kind()) {
    case ProcessStatus::Kind::done:
        return action == Action::throttle ? QStringLiteral("Throttled %1.").arg(who) : QStringLiteral("Killing %1.").arg(who);
    case ProcessStatus::Kind::exited:
        // Its pid may be another process's by now, which is left alone.
        return who + QStringLiteral(" has already exited; nothing was done.");
    case ProcessStatus::Kind::otherUser:
    case ProcessStatus::Kind::failed:
        break;
    }
    return QStringLiteral("%1 was not %2: %3.")
        .arg(who, action == Action::throttle ? QStringLiteral("throttled") : QStringLiteral("killed"), status.error());
}

}  // namespace ProcessListModel
