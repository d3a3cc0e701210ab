#include "ui/dashboard/ProcessListModel.h"

#include "core/CFormat.h"
#include "core/DisplayText.h"

#include <cmath>

namespace ProcessListModel {

QString countText(qsizetype count)
{
    return cformat("%lld", static_cast<long long>(count)) + (count == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
}

NamedColor cpuColor(double cpuUsage)
{
    if (cpuUsage > 80) return NamedColor::red;
    if (cpuUsage > 50) return NamedColor::yellow;
    return NamedColor::green;
}

Row row(const ProcessInfoItem& process)
{
    return Row{
        .pidText = cformat("%d", process.pid),
        .name = process.name,
        .showsShield = process.isProtected,
        .cpuText = cformat("%.1f%%", process.cpuUsage),
        .cpuColor = cpuColor(process.cpuUsage),
        .memoryText = cformat("%.0f MB", process.memoryMB),
        .statusText = process.isRunaway ? QStringLiteral("High") : QStringLiteral("Normal"),
        .statusColor = process.isRunaway ? NamedColor::red : NamedColor::green,
        .highlighted = process.isRunaway,
        .hasButtons = !process.isProtected,
    };
}

QString actionName(Action action) { return action == Action::throttle ? throttleHelp : killHelp; }

QString rowHelp(const ProcessInfoItem& process)
{
    if (process.isProtected) return QStringLiteral("Protected: not throttled or killed from here");
    return QStringLiteral("%1 throttles, %2 kills, the Menu key lists both").arg(throttleKey, killKey);
}

QString spokenText(const ProcessInfoItem& process)
{
    return QStringLiteral("%1, CPU %2 percent, memory %3 MB, status %4%5")
        .arg(DisplayText::shown(process.name))
        .arg(std::lround(process.cpuUsage))
        .arg(std::lround(process.memoryMB))
        .arg(process.isRunaway ? QStringLiteral("High") : QStringLiteral("Normal"))
        .arg(process.isProtected ? QStringLiteral(", protected") : QString());
}

QString outcomeText(const ProcessInfoItem& process, Action action, const ProcessStatus& status)
{
    const QString who = QStringLiteral("%1 (pid %2)").arg(DisplayText::shown(process.name)).arg(process.pid);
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
