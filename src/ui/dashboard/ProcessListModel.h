#pragma once

#include "core/Models.h"
#include "platform/ProcessControl.h"
#include "ui/dashboard/NamedColor.h"

#include <QString>

// What the Processes tab shows for the published process list, no display needed.
namespace ProcessListModel {

// "N processes": the count has no singular form.
QString countText(qsizetype count);

struct Row {
    QString pidText;
    QString name;
    bool showsShield = false;  // protected: a shield before the name, a lock instead of buttons
    QString cpuText;
    NamedColor cpuColor = NamedColor::green;
    QString memoryText;
    QString statusText;
    NamedColor statusColor = NamedColor::green;
    bool highlighted = false;  // the faint red background of a runaway
    bool hasButtons = true;
};
Row row(const ProcessInfoItem& process);

// Red above 80 %, yellow above 50 %, green otherwise.
NamedColor cpuColor(double cpuUsage);

inline const QString throttleHelp = QStringLiteral("Throttle process");
inline const QString killHelp = QStringLiteral("Kill process");

// What a row offers, by mouse, key, menu and to a reader; the names are the buttons' help texts.
enum class Action { throttle, kill };
QString actionName(Action action);
// The keys that run them on the selected row, as a reader and the menu name them.
inline const QString throttleKey = QStringLiteral("T");
inline const QString killKey = QStringLiteral("Delete");
// What a row says beyond its figures (its tooltip, and to a reader): its keys, or why it has none.
QString rowHelp(const ProcessInfoItem& process);
// "name, CPU 12 percent, memory 30 MB, status Normal", and ", protected" where it is.
QString spokenText(const ProcessInfoItem& process);
// What the user is told after asking for `action` on `process` as the row showed it.
QString outcomeText(const ProcessInfoItem& process, Action action, const ProcessStatus& status);

}  // namespace ProcessListModel
