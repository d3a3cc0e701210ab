#include "ui/shell/StatusMenu.h"

#include "core/ClockText.h"
#include "core/DisplayText.h"
#include "platform/FrameSource.h"
#include "ui/QuitShortcut.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/LegibleInk.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QFontMetrics>
#include <QScreen>

namespace {

// The suspicious event's line keeps this many user-perceived characters of the event, then "…".
constexpr qsizetype suspiciousEventGraphemes = 80;

StatusMenuRow line(QString title) { return StatusMenuRow{std::move(title)}; }

// A line with a name between its bullet and what follows it (a pid, a score): when too wide
// for the screen, it loses characters from its middle, so the name's start and what follows
// the name both stay.
StatusMenuRow namedLine(QString title)
{
    StatusMenuRow row{std::move(title)};
    row.elideMode = Qt::ElideMiddle;
    return row;
}

StatusMenuRow header(QString title)
{
    StatusMenuRow row{std::move(title)};
    row.header = true;
    return row;
}

StatusMenuRow entry(QString title, StatusMenuRow::Action action, QKeySequence shortcut = {})
{
    return StatusMenuRow{std::move(title), action, std::move(shortcut)};
}

StatusMenuRow separator() { return StatusMenuRow{}; }

// A place for a line that may come and go; a hidden one keeps a title so it is never taken for
// a separator.
StatusMenuRow optionalLine(bool shown, QString title)
{
    StatusMenuRow row = line(shown ? std::move(title) : QStringLiteral("  \u2022"));
    row.visible = shown;
    return row;
}

}  // namespace

QString snoozeStateText(bool enabled, bool running, bool cameraRunning, bool keyWatchRunning)
{
    if (!enabled) return QStringLiteral("Disabled");
    if (!running) return QStringLiteral("Off");
    if (cameraRunning && keyWatchRunning) return QStringLiteral("Armed \u25CF");
    if (cameraRunning || keyWatchRunning) return QStringLiteral("Partial \u25D0");
    return QStringLiteral("Off");
}

SnoozeMenuTexts snoozeMenuTexts(const StatusMenuState& s)
{
    SnoozeMenuTexts t;
    t.header = QStringLiteral("Snooze Guard: ") +
               snoozeStateText(s.snoozeGuardEnabled, s.snoozeRunning, s.cameraRunning, s.keyWatchRunning);
    QString camera;
    if (s.cameraDenied) camera = QStringLiteral("denied / not granted");
    else if (s.cameraRunning) camera = QStringLiteral("OK");
    else if (s.cameraFailure == FrameSource::noCameraError()) camera = QStringLiteral("none");
    else if (!s.cameraFailure.isEmpty()) camera = DisplayText::shown(s.cameraFailure);
    else camera = QStringLiteral("off");
    t.camera = QStringLiteral("  Camera: ") + camera;
    QString keys;
    if (s.accessibilityDenied) keys = QStringLiteral("denied / restart after grant");
    else if (s.keyWatchRunning) keys = QStringLiteral("OK");
    else keys = QStringLiteral("off");
    t.accessibility = QStringLiteral("  Accessibility: ") + keys;
    return t;
}

QList<StatusMenuRow> statusMenuRows(const StatusMenuState& s)
{
    QList<StatusMenuRow> shown;
    for (const StatusMenuRow& row : statusMenuLayout(s))
        if (row.visible) shown << row;
    return shown;
}

QList<StatusMenuRow> statusMenuLayout(const StatusMenuState& s)
{
    using A = StatusMenuRow::Action;
    QList<StatusMenuRow> rows;
    const SnoozeMenuTexts snooze = snoozeMenuTexts(s);
    rows << header(snooze.header);
    rows << line(snooze.camera);
    rows << line(snooze.accessibility);
    rows << separator();
    rows << entry(QStringLiteral("Test Alert"), A::testSnoozeAlert, QKeySequence(Qt::CTRL | Qt::Key_T));
    rows << entry(QStringLiteral("Recheck Permissions / Restart Watch"), A::restartSnooze, QKeySequence(Qt::CTRL | Qt::Key_R));
    rows << separator();

    const qsizetype n = s.aiProcesses.size();
    rows << header(QStringLiteral("AI Shield: ") + QString::number(n) + QStringLiteral(" AI process") +
                   (n == 1 ? QString() : QStringLiteral("es")));
    for (qsizetype i = 0; i < 5; ++i) {
        if (i >= n) {
            rows << optionalLine(false, {});
            continue;
        }
        const auto& p = s.aiProcesses[i];
        rows << namedLine(QStringLiteral("  \u2022 ") + DisplayText::shown(p.name) + QStringLiteral(" (pid ") + QString::number(p.pid) + QLatin1Char(')'));
    }
    rows << optionalLine(n >= 6, QStringLiteral("  \u2022 \u2026and ") + QString::number(n - 5) + QStringLiteral(" more"));
    rows << optionalLine(s.lastSuspiciousEvent.has_value(),
                         QStringLiteral("  \u26A0 ") + DisplayText::shown(s.lastSuspiciousEvent.value_or(QString()), DisplayText::Lines::single, suspiciousEventGraphemes));
    rows << entry(QStringLiteral("Show AI Shield Log in Files"), A::revealShieldLog);
    rows << separator();

    const int64_t t = s.totalSnapshots;
    rows << header(QStringLiteral("Work Guard: ") + QString::number(t) + QStringLiteral(" snapshot") +
                   (t == 1 ? QString() : QStringLiteral("s")));
    if (s.lastSweepAt) {
        rows << line(QStringLiteral("  Last sweep: ") + ClockText::age(*s.lastSweepAt, s.now, s.use24HourTime) + QStringLiteral(" (") +
                     DisplayText::shown(s.lastTrigger.value_or(QStringLiteral("\u2014"))) + QLatin1Char(')'));
    } else {
        rows << line(QStringLiteral("  Last sweep: never"));
    }
    rows << optionalLine(s.workGuardNotice.has_value(),
                         QStringLiteral("  \u26A0 ") + DisplayText::shown(s.workGuardNotice.value_or(QString())));
    // A status line cannot be selected: the command that puts it right is copied by an entry.
    StatusMenuRow copyRemedy = entry(QStringLiteral("  Copy Command: ") + DisplayText::shown(s.workGuardRemedy.value_or(QString())),
                                     A::copyWorkGuardRemedy);
    copyRemedy.visible = s.workGuardNotice.has_value() && s.workGuardRemedy.has_value();
    rows << copyRemedy;
    for (qsizetype i = 0; i < 3; ++i) {
        if (i >= s.lastRanked.size()) {
            rows << optionalLine(false, {});
            continue;
        }
        const auto& f = s.lastRanked[i];
        rows << namedLine(QStringLiteral("  \u2022 ") + DisplayText::shown(QFileInfo(f.file.path()).fileName()) + QStringLiteral("  [score ") +
                     QString::asprintf("%.2f", f.score) + QLatin1Char(']'));
    }
    rows << entry(QStringLiteral("Snapshot Now"), A::workGuardSweepNow, QKeySequence(Qt::CTRL | Qt::Key_S));
    rows << entry(QStringLiteral("Open Recovery Browser\u2026"), A::openRecoveryBrowser,
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    rows << entry(QStringLiteral("Show Snapshots in Files"), A::revealSnapshots);
    rows << separator();
    rows << entry(s.hudVisible ? QStringLiteral("Hide Desktop HUD") : QStringLiteral("Show Desktop HUD"), A::toggleDesktopHUD,
                  QKeySequence(Qt::CTRL | Qt::Key_H));
    rows << entry(QStringLiteral("Open Dashboard"), A::openDashboard);
    // The keys the application's shortcut owner acts on in every window.
    rows << entry(QStringLiteral("Settings\u2026"), A::openSettings, QuitShortcut::settingsSequence);
    rows << entry(QStringLiteral("Quit Veltranmoor"), A::quit, QuitShortcut::sequence);
    return rows;
}

QList<StatusMenuShortcut> statusMenuShortcuts()
{
    // No state adds or takes away an entry with a key, so an empty one lists them all.
    QList<StatusMenuShortcut> out;
    for (const StatusMenuRow& row : statusMenuLayout(StatusMenuState{}))
        if (!row.shortcut.isEmpty() && row.action != StatusMenuRow::Action::none) out << StatusMenuShortcut{row.shortcut, row.action};
    return out;
}

namespace {

// A menu's title as the menu reads it: "&" marks a mnemonic, and no title here has one of its
// own, so "R&D" keeps its "&" instead of underlining the "D".
QString menuText(const QString& title) { return QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// How wide `menu` would be with `titles` for `rows`: measured by a menu of the same font and
// style holding the same entries, so the real one changes only once, to what it will show.
int menuWidth(const QMenu& menu, const QList<StatusMenuRow>& rows, const QStringList& titles)
{
    QMenu probe(const_cast<QMenu*>(&menu));  // under the menu: its style sheet applies as well
    if (menu.testAttribute(Qt::WA_SetStyle)) probe.setStyle(menu.style());
    probe.setFont(menu.font());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].visible) continue;
        if (rows[i].isSeparator()) {
            probe.addSeparator();
            continue;
        }
        QAction* action = probe.addAction(menuText(titles[i]));
        action->setShortcut(rows[i].shortcut);
    }
    return probe.sizeHint().width();
}

// The rows' titles, each cut with "…" (where its row says) until the menu, its shortcut column
// and frame included, is no wider than the screen it opens on leaves room for: one long name
// would otherwise stretch the menu across the screen and push the shortcuts off it.
QStringList fittedTitles(const QMenu& menu, const QList<StatusMenuRow>& rows)
{
    QStringList titles;
    for (const StatusMenuRow& row : rows) titles << row.title;
    const QScreen* screen = menu.screen();
    if (!screen) return titles;
    const int room = screen->availableGeometry().width();
    const QFontMetrics metrics(menu.font());
    // Each round cuts the widest titles by what the menu is still too wide by; a cut title may
    // measure a pixel wider in the menu than alone, hence a few rounds.
    for (int round = 0; round < 4; ++round) {
        const int over = menuWidth(menu, rows, titles) - room;
        if (over <= 0) break;
        int widest = 0;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].visible && !rows[i].isSeparator()) widest = std::max(widest, metrics.horizontalAdvance(titles[i]));
        const int budget = std::max(0, widest - over);
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!rows[i].isSeparator() && metrics.horizontalAdvance(titles[i]) > budget)
                titles[i] = metrics.elidedText(titles[i], rows[i].elideMode, budget);
    }
    return titles;
}

}  // namespace

void fillStatusMenu(QMenu& menu, const QList<StatusMenuRow>& rows,
                    const std::function<void(StatusMenuRow::Action)>& trigger)
{
    QList<QAction*> actions = menu.actions();
    bool sameKinds = actions.size() == rows.size();
    for (qsizetype i = 0; sameKinds && i < rows.size(); ++i)
        sameKinds = actions[i]->isSeparator() == rows[i].isSeparator() &&
                    actions[i]->data().toInt() == int(rows[i].action);
    if (!sameKinds) {
        menu.clear();
        actions.clear();
        for (const StatusMenuRow& row : rows) {
            if (row.isSeparator()) {
                actions << menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(QString());
            action->setData(int(row.action));
            if (row.action != StatusMenuRow::Action::none) {
                const StatusMenuRow::Action which = row.action;
                QObject::connect(action, &QAction::triggered, &menu, [trigger, which] { trigger(which); });
            }
            actions << action;
        }
    }
    const QStringList titles = fittedTitles(menu, rows);
    // Each property is set only when it changes: an unchanged entry announces nothing.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const StatusMenuRow& row = rows[i];
        QAction* action = actions[i];
        if (row.isSeparator()) continue;
        const QString text = menuText(titles[i]);
        if (action->text() != text) action->setText(text);
        if (action->shortcut() != row.shortcut) action->setShortcut(row.shortcut);
        // Status lines read greyed, like every line without an action.
        const bool enabled = row.action != StatusMenuRow::Action::none;
        if (action->isEnabled() != enabled) action->setEnabled(enabled);
        if (action->isVisible() != row.visible) action->setVisible(row.visible);
    }
    // The status lines are what the menu says: their greyed text is the style's own greyed
    // colour shaded until it reads on the menu, worked out from the desktop's palette as it is now.
    const QPalette desktop = QApplication::palette(&menu);
    const QList<QColor> surfaces{desktop.color(QPalette::Window), desktop.color(QPalette::Base)};
    QPalette pal = menu.palette();
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        const QColor greyed = desktop.color(QPalette::Disabled, role);
        pal.setColor(QPalette::Disabled, role,
                     inkOn(over(greyed, surfaces.first()), surfaces, LegibleInk::minimumFor(menu.font())));
    }
    if (pal != menu.palette()) menu.setPalette(pal);
}
