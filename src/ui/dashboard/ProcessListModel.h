#pragma once

#include "core/Models.h"
#include "platform/ProcessControl.h"
#include "ui/dashboard/NamedColor.h"

#include <QLocale>
#include <QString>

// What the Processes tab shows for the published process list, no display needed.
namespace ProcessListModel {

// What the list shows, for its count.
struct Count {
    qsizetype rows = 0;     // rows shown
    qsizetype busiest = 0;  // of them, the busiest of the latest sample
    qsizetype total = 0;    // processes the sample read; 0: not known
    // The one row beyond the busiest is the selected process, kept listed.
    bool selectedBeyond = false;
};
// "N processes", or "30 of 2,100 processes" when the sample read more processes than it lists,
// ", and the selected one" after it for the selected process kept beyond the busiest; while
// more rows are held, "41 shown: 30 of 51 processes, 11 held". The figures grouped as `locale`
// writes them.
QString countText(const Count& count, const QLocale& locale = QLocale());

// Where a row stands: a process listed as the samples rank it; one that joined the busiest
// since the order was held (shown below the held rows); one that ended since (shown, with
// nothing to offer); the selected process, kept listed while it runs though it is not among the
// busiest (shown below them).
enum class Mark { listed, joined, ended, kept };

}  // namespace ProcessListModel

// A process as the list shows it: as the sample gave it, with where it stands in a held list.
struct ShownProcess : ProcessInfoItem {
    ShownProcess() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a sampled process is shown as listed.
    ShownProcess(const ProcessInfoItem& process, ProcessListModel::Mark mark = ProcessListModel::Mark::listed)
        : ProcessInfoItem(process), mark(mark)
    {
    }
    ProcessListModel::Mark mark = ProcessListModel::Mark::listed;
    // Throttle and kill are offered: not protected, and not ended.
    bool offersActions() const { return !isProtected && mark != ProcessListModel::Mark::ended; }
};

namespace ProcessListModel {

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
    bool showsLock = false;  // protected: the lock where the buttons would be
};
Row row(const ShownProcess& process);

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
QString rowHelp(const ShownProcess& process);
// "name, pid 4242, CPU 12 percent, memory 30 MB, status Normal", and ", protected" where it
// is: two processes of one name read apart.
QString spokenText(const ShownProcess& process);
// Said when the process the keyboard had selected has left the list, and again when a key asks
// for an action on it: its keys do nothing.
QString noLongerListedText(const ProcessInfoItem& process);
// Said instead when its pid is listed again, for another process (the pid was given anew).
QString pidReusedText(const ProcessInfoItem& process);
// Said when a key asks for the menu with no process selected (and none left the list).
inline const QString nothingSelectedText = QStringLiteral("Nothing is selected; the arrow keys select a process.");
// "name (pid 4242)": whom a menu, question or outcome is about.
QString processLabel(const ProcessInfoItem& process);
// Said in the header while the rows keep their order.
inline const QString heldText = QStringLiteral("Order held; new processes join below");
// The question a kill asks first, by every hand, and its two answers.
inline const QString killQuestionTitle = QStringLiteral("Kill process?");
QString killQuestion(const ProcessInfoItem& process);
inline const QString killAnswer = QStringLiteral("Kill");
// What the user is told after asking for `action` on `process` as the row showed it.
QString outcomeText(const ProcessInfoItem& process, Action action, const ProcessStatus& status);

}  // namespace ProcessListModel
