#include "ui/dashboard/ProcessesTab.h"

#include "monitoring/PerformanceMonitor.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/Divider.h"
#include "ui/dashboard/ProcessActions.h"
#include "ui/dashboard/ProcessListModel.h"
#include "ui/dashboard/TextView.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/theme/ColorHex.h"
#include "ui/theme/ThemeManager.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

ProcessesTab::ProcessesTab(const DashboardEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("processesTab"));
    ThemeManager& themes = env.themeManager;
    // Counts and column titles are secondary text: the palette's dim role.
    const QPalette::ColorRole dim = QPalette::PlaceholderText;
    m_actions = new ProcessActions(env.processes.control, env.processes.stopper, env.processes.incidents, env.monitor,
                                   env.processes.clock, this);
    auto* tab = new QVBoxLayout(this);
    tab->setContentsMargins(0, 0, 0, 0);
    tab->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    m_title = new TextView(QStringLiteral("RUNNING PROCESSES"),
                           DashboardStyle::tracked(DashboardStyle::mono(11, QFont::Bold), 1.5),
                           themes.current().accent, this);
    m_count = new TextView(QString(), DashboardStyle::font(11), dim, this);
    m_notice = new TextView(QString(), DashboardStyle::font(11), QPalette::BrightText, this);
    m_notice->setObjectName(QStringLiteral("processNotice"));
    m_notice->setElides(true);
    m_notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Shown once there is something to say: an empty text would be a silent stop for a reader.
    m_notice->hide();
    m_held = new TextView(QString(), DashboardStyle::font(11), dim, this);
    m_held->setObjectName(QStringLiteral("processOrderHeld"));
    m_held->setElides(true);
    m_held->hide();
    // The two share the room between the title and the count, cut only when it runs out (an
    // elided text's ignored width would leave them none beside a stretch).
    for (TextView* text : {m_held, m_notice}) text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addSpacing(16);
    header->addWidget(m_held, 1, Qt::AlignVCenter);
    header->addSpacing(16);
    header->addWidget(m_notice, 1, Qt::AlignVCenter);
    header->addSpacing(16);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    tab->addLayout(header);

    m_columns = new QWidget(this);
    m_columns->setObjectName(QStringLiteral("processColumnHeaders"));
    m_columns->setAutoFillBackground(true);
    // The column titles' strip is the palette's raised surface.
    const auto paintColumns = [this] {
        QPalette columnsPalette = m_columns->palette();
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
            columnsPalette.setColor(role, m_env.themeManager.current().surfaceElevated);
        m_columns->setPalette(columnsPalette);
    };
    paintColumns();
    connect(&m_env.themeManager, &ThemeManager::currentChanged, m_columns, paintColumns);
    auto* columns = new QHBoxLayout(m_columns);
    // The rows below lose the width of their always-shown scroll bar; the titles keep in line.
    columns->setContentsMargins(16, 8, 16 + style()->pixelMetric(QStyle::PM_ScrollBarExtent), 8);
    columns->setSpacing(0);
    const QFont columnFont = DashboardStyle::mono(10, QFont::Bold);
    struct Column {
        const char* title;
        int width;  // 0: takes the rest
        Qt::Alignment alignment;
    };
    for (const Column& c : {Column{"PID", 60, Qt::AlignLeft}, Column{"Process", 0, Qt::AlignLeft},
                            Column{"CPU %", 80, Qt::AlignRight}, Column{"Memory", 80, Qt::AlignRight},
                            Column{"Status", 80, Qt::AlignHCenter}, Column{"Action", 80, Qt::AlignHCenter}}) {
        auto* text = new TextView(QString::fromLatin1(c.title), columnFont, dim, m_columns);
        text->setElides(true);
        text->setAlignment(c.alignment | Qt::AlignVCenter);
        // Not the elided text's ignored policy: the box layout would stack such columns.
        if (c.width > 0) {
            text->setFixedWidth(c.width);
            text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        } else {
            text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        columns->addWidget(text, c.width > 0 ? 0 : 1);
    }
    tab->addWidget(m_columns);
    tab->addWidget(new Divider(themes, Qt::Horizontal, 1.0, this));

    m_list = DashboardStyle::recordListView(this);
    m_list->setObjectName(QStringLiteral("processList"));
    m_list->setAccessibleName(QStringLiteral("Running processes"));
    m_list->setUniformItemSizes(true);
    // The keyboard selects a row with the arrows; its keys and menu act on it.
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Menu requests are told apart by where they come from (see eventFilter): a click asks for
    // the row under the pointer, a key for the selected process.
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_items = makeProcessItems(this);
    auto* rows = new ProcessRow(themes, m_list);
    m_list->setItemDelegate(rows);
    m_list->setModel(m_items);
    // What the user selects (by keys, or a click on a row) is that process until they select
    // another; the rows moving under it with a new sample are not a choice.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_syncing) return;
        if (!current.isValid()) {
            choose(std::nullopt);
            return;
        }
        choose(m_items->item(current.row()));
        m_lost.reset();
    });
    tab->addWidget(m_list, 1);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(rows, &ProcessRow::requested, this, &ProcessesTab::act);
    connect(rows, &ProcessRow::pressChanged, this, [this] { releaseOrder(); });
    using Action = ProcessListModel::Action;
    const auto actionOf = [](const QString& name) {
        return name == ProcessListModel::actionName(Action::kill) ? Action::kill : Action::throttle;
    };
    Accessibility::readRows(
        m_list,
        {.name = [this](int row) { return ProcessListModel::spokenText(m_items->item(row)); },
         .description = [this](int row) { return ProcessListModel::rowHelp(m_items->item(row)); },
         .actions =
             [this](int row) {
                 if (!m_items->item(row).offersActions()) return QStringList();
                 return QStringList{ProcessListModel::actionName(Action::throttle), ProcessListModel::actionName(Action::kill)};
             },
         .key = [actionOf](int, const QString& action) {
             return actionOf(action) == Action::kill ? ProcessListModel::killKey : ProcessListModel::throttleKey;
         },
         .act = [this, actionOf](int row, const QString& action) { act(m_items->item(row), actionOf(action)); }});

    connect(&env.monitor, &PerformanceMonitor::topProcessesChanged, this, [this] { scheduleRefresh(); });
    connect(&themes, &ThemeManager::currentChanged, this, [this] {
        m_title->setColor(m_env.themeManager.current().accent);
        m_list->viewport()->update();
    });
    refresh();
}

ProcessesTab::~ProcessesTab()
{
    // The monitor outlives the window.
    m_env.monitor.followProcess(std::nullopt);
}

void ProcessesTab::choose(const std::optional<ProcessInfoItem>& process)
{
    m_chosen = process;
    // Each sample reports it wherever it ranks, so that it stays listed with its figures.
    m_env.monitor.followProcess(process ? std::optional(ProcessIdentity{process->pid, process->startTime}) : std::nullopt);
}

void ProcessesTab::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

bool ProcessesTab::holdsOrder() const
{
    return m_list->underMouse() || static_cast<ProcessRow*>(m_list->itemDelegate())->pressing() ||
           (m_menu && m_menu->isVisible()) || m_confirm;
}

void ProcessesTab::releaseOrder()
{
    showHold();
    if (m_sampleHeld && !holdsOrder()) scheduleRefresh();
}

void ProcessesTab::showHold()
{
    // Said once as the hold begins (a reader hears the change), not again at every sample.
    const bool held = holdsOrder();
    if (held == m_held->isVisible()) return;
    m_held->setVisible(held);
    m_held->setText(held ? ProcessListModel::heldText : QString());
    // A reader hears it wherever its focus is; not over a menu or question that holds the order
    // while it is open, which the reader is hearing instead.
    if (held && !(m_menu && m_menu->isVisible()) && !m_confirm) Accessibility::sayNow(this, ProcessListModel::heldText);
}

bool ProcessesTab::hasEnded(const ProcessInfoItem& process) const
{
    // Opened by the identity the row showed: a pid that now names another process is "exited".
    const OpenedProcess opened = m_env.processes.control.openProcess({process.pid, process.startTime}, ProcessOwner::anyUser);
    if (opened) return !opened.handle->isRunning();
    return opened.status.kind() == ProcessStatus::Kind::exited;
}

void ProcessesTab::say(const QString& text)
{
    // Shown before the text changes: a reader is told of a change of what is on screen.
    m_notice->show();
    m_notice->setText(text);
    // Said as well: a reader speaks the changes of the focused row only, and the same words
    // said again when a key asks again.
    Accessibility::sayNow(this, text);
}

std::optional<ShownProcess> ProcessesTab::keptChosen() const
{
    using Mark = ProcessListModel::Mark;
    if (!m_chosen) return std::nullopt;
    // As the sample read it, when it was following this one.
    if (const std::optional<ProcessInfoItem> followed = m_env.monitor.followedProcess(); followed && *followed == *m_chosen)
        return ShownProcess(*followed, Mark::kept);
    // A sample taken before it was followed: kept as its row last showed it while it runs.
    if (hasEnded(*m_chosen)) return std::nullopt;
    const int row = m_items->rowOf(*m_chosen);
    return ShownProcess(row >= 0 ? ProcessInfoItem(m_items->item(row)) : *m_chosen, Mark::kept);
}

QString ProcessesTab::lostText() const
{
    // A row with its pid is another process now: the words say so rather than "not listed"
    // beside a row that shows that very pid.
    for (const ShownProcess& p : m_items->items())
        if (p.pid == m_lost->pid) return ProcessListModel::pidReusedText(*m_lost);
    return ProcessListModel::noLongerListedText(*m_lost);
}

void ProcessesTab::refresh()
{
    m_refreshQueued = false;
    QList<ProcessInfoItem> processes = m_env.monitor.topProcesses();
    // The application itself: throttling it would slow what watches the machine, and killing it
    // is refused anyway; its row says so rather than offering either.
    const auto self = int32_t(QCoreApplication::applicationPid());
    for (ProcessInfoItem& p : processes)
        if (p.pid == self) p.isProtected = true;

    using Mark = ProcessListModel::Mark;
    m_sampleHeld = holdsOrder();
    showHold();
    QList<ShownProcess> shown;
    // The selected process, when the sample does not rank it among the busiest: it stays listed
    // while it runs, so the keys can still reach it.
    const bool chosenRanked = m_chosen && processes.contains(*m_chosen);
    const std::optional<ShownProcess> kept = m_chosen && !chosenRanked ? keptChosen() : std::nullopt;
    if (m_sampleHeld) {
        // Each row keeps its process, one that has left the sample included, and takes its new
        // figures; one that ended says so. The newcomers to the busiest come below, marked.
        shown = m_items->items();
        for (ShownProcess& row : shown) {
            if (const qsizetype at = processes.indexOf(row); at >= 0) {
                row = ShownProcess(processes[at], row.mark == Mark::kept ? Mark::listed : row.mark);
            } else if (m_chosen && row == *m_chosen) {
                row = kept ? *kept : ShownProcess(row, Mark::ended);
            } else if (row.mark != Mark::ended && hasEnded(row)) {
                row.mark = Mark::ended;
            } else if (row.mark == Mark::kept) {
                row.mark = Mark::listed;
            }
        }
        for (const ProcessInfoItem& p : std::as_const(processes))
            if (m_items->rowOf(p) < 0) shown.append(ShownProcess(p, Mark::joined));
        if (kept && m_items->rowOf(*kept) < 0) shown.append(*kept);
    } else {
        shown.reserve(processes.size() + 1);
        for (const ProcessInfoItem& p : std::as_const(processes)) shown.append(p);
        if (kept) shown.append(*kept);
    }
    for (ShownProcess& p : shown)
        if (p.pid == self) p.isProtected = true;
    const qsizetype beyond = std::count_if(shown.cbegin(), shown.cend(), [&](const ShownProcess& p) { return !processes.contains(p); });
    m_count->setText(ProcessListModel::countText({.rows = shown.size(),
                                                  .busiest = shown.size() - beyond,
                                                  .total = m_env.monitor.processCount(),
                                                  .selectedBeyond = kept.has_value()}));

    // The selected process keeps the selection wherever its row goes. When it is gone, the
    // selection is taken away before the rows change, so that the view never moves it onto a
    // neighbour (which a key pressed next would act on).
    const bool chosenStays = m_chosen && std::any_of(shown.cbegin(), shown.cend(),
                                                     [&](const ShownProcess& p) { return p == *m_chosen; });
    m_syncing = true;
    if (m_chosen && !chosenStays) m_list->selectionModel()->clear();
    m_items->sync(shown);
    if (chosenStays) {
        const QModelIndex at = m_items->index(m_items->rowOf(*m_chosen));
        if (m_list->currentIndex() != at) m_list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    } else if (m_list->currentIndex().isValid()) {
        m_list->selectionModel()->clear();
    }
    m_syncing = false;
    if (m_chosen && !chosenStays) {
        m_lost = m_chosen;
        choose(std::nullopt);
        say(lostText());
    }
}

void ProcessesTab::act(const ProcessInfoItem& process, ProcessRow::Button button)
{
    // A row shown ended offers nothing; whatever asks for it, nothing is done.
    if (const int row = m_items->rowOf(process); row >= 0 && m_items->item(row).mark == ProcessListModel::Mark::ended) {
        say(ProcessListModel::outcomeText(process, button, ProcessStatus::exited()));
        return;
    }
    if (button != ProcessRow::Button::kill || process.isProtected) {
        run(process, button);
        return;
    }
    // One question at a time: a second kill asked while one is open is not queued behind it.
    if (m_confirm) return;
    m_confirm = new QMessageBox(QMessageBox::Warning, ProcessListModel::killQuestionTitle,
                                ProcessListModel::killQuestion(process), QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("confirmKill"));
    m_confirm->addButton(QMessageBox::Cancel);
    QPushButton* kill = m_confirm->addButton(ProcessListModel::killAnswer, QMessageBox::DestructiveRole);
    // Enter or Space pressed on, from the key that asked, answers no.
    m_confirm->setDefaultButton(qobject_cast<QPushButton*>(m_confirm->button(QMessageBox::Cancel)));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirm, &QMessageBox::finished, this, [this, kill, process] {
        const bool confirmed = m_confirm && m_confirm->clickedButton() == kill;
        m_confirm = nullptr;
        releaseOrder();
        // The process the question named, by its pid and start time: one that ended meanwhile is
        // left alone, its pid's next owner too.
        if (confirmed) run(process, ProcessRow::Button::kill);
    });
    m_confirm->open();
    showHold();
}

void ProcessesTab::run(const ProcessInfoItem& process, ProcessRow::Button button)
{
    const ProcessStatus status = process.isProtected
                                     ? ProcessStatus::failed(QStringLiteral("it is protected"))
                                     : (button == ProcessRow::Button::throttle ? m_actions->throttle(process)
                                                                               : m_actions->terminate(process));
    say(ProcessListModel::outcomeText(process, button, status));
}

void ProcessesTab::openActionMenu(int row, const QPoint& globalPos, bool fromKeyboard)
{
    if (row < 0 || row >= m_items->rowCount()) return;
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("processActions"));
        Accessibility::exposePopup(m_menu);
        connect(m_menu, &QMenu::aboutToShow, this, [this] {
            // Shown only after this signal.
            QMetaObject::invokeMethod(this, [this] { showHold(); }, Qt::QueuedConnection);
        });
        connect(m_menu, &QMenu::aboutToHide, this, [this] {
            // The key that came with the event that opened it went to the menu.
            m_menuKeyAnswered = false;
            // Hidden only after this signal: the order is let go once the menu is gone.
            QMetaObject::invokeMethod(this, [this] { releaseOrder(); }, Qt::QueuedConnection);
        });
    }
    m_menu->clear();
    // The process as the row shows it now: the menu's actions are for that one, whatever comes.
    const ShownProcess process = m_items->item(row);
    // Named at its head, so that nobody chooses an action without knowing for whom; a reader
    // hears it as the menu's name.
    const QString title = ProcessListModel::processLabel(process);
    m_menu->setTitle(title);
    m_menu->setWindowTitle(title);
    m_menu->setAccessibleName(title);
    m_menu->addAction(title)->setEnabled(false);
    if (!process.offersActions()) {
        m_menu->addAction(ProcessListModel::rowHelp(process))->setEnabled(false);
    } else {
        for (ProcessRow::Button button : {ProcessRow::Button::throttle, ProcessRow::Button::kill}) {
            QAction* action = m_menu->addAction(ProcessListModel::actionName(button));
            action->setShortcut(QKeySequence::fromString(
                button == ProcessRow::Button::throttle ? ProcessListModel::throttleKey : ProcessListModel::killKey));
            action->setShortcutContext(Qt::WidgetShortcut);
            connect(action, &QAction::triggered, this, [this, process, button] { act(process, button); });
        }
    }
    m_menu->popup(globalPos);
    // Opened by a key, it opens on its first action, as a keyboard's menus do: the keys go on
    // from there, and a reader hears where the menu opened at once rather than at the first Down.
    if (fromKeyboard) {
        for (QAction* action : m_menu->actions()) {
            if (action->isEnabled() && !action->isSeparator()) {
                m_menu->setActiveAction(action);
                break;
            }
        }
    }
}

void ProcessesTab::keyboardMenu()
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        // Nothing is selected: no menu, for no row, whatever lies at some point of the list.
        say(m_lost ? lostText() : ProcessListModel::nothingSelectedText);
        return;
    }
    const QRect rect = m_list->visualRect(current);
    openActionMenu(current.row(), m_list->viewport()->mapToGlobal(QPoint(rect.left() + rect.width() / 2, rect.bottom())),
                   true);
}

bool ProcessesTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu && (watched == m_list || watched == m_list->viewport())) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        // A click asks for the row under the pointer; a key (the Menu key, Shift+F10, however
        // the platform tells of it) for the selected process alone, never for a row at the
        // event's point.
        if (request->reason() == QContextMenuEvent::Mouse) {
            const QModelIndex index = watched == m_list->viewport() ? m_list->indexAt(request->pos()) : QModelIndex();
            if (index.isValid()) {
                m_list->setCurrentIndex(index);
                openActionMenu(index.row(), request->globalPos());
            }
        } else {
            keyboardMenu();
            // The X server's Menu key comes as this event and then as the key itself: one press,
            // one answer.
            m_menuKeyAnswered = request->reason() == QContextMenuEvent::Keyboard;
        }
        request->accept();
        return true;
    }
    if (watched != m_list) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Enter) {
        showHold();
        return false;
    }
    if (event->type() == QEvent::Leave) {
        releaseOrder();
        return false;
    }
    if (event->type() == QEvent::KeyRelease) m_menuKeyAnswered = false;
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (std::exchange(m_menuKeyAnswered, false) && key->key() == Qt::Key_Menu) return true;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    const bool throttleKey = mods == Qt::NoModifier && key->key() == Qt::Key_T;
    const bool killKey = mods == Qt::NoModifier && key->key() == Qt::Key_Delete;
    const bool menuKey = (mods == Qt::NoModifier && (key->key() == Qt::Key_Menu || key->key() == Qt::Key_Return ||
                                                     key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) ||
                         (mods == Qt::ShiftModifier && key->key() == Qt::Key_F10);
    // The keys that ask for a menu whatever is selected: with nothing selected they say so.
    const bool contextKey = (mods == Qt::NoModifier && key->key() == Qt::Key_Menu) ||
                            (mods == Qt::ShiftModifier && key->key() == Qt::Key_F10);
    if (!throttleKey && !killKey && !menuKey) return false;
    if (contextKey) {
        keyboardMenu();
        return true;
    }
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        // The selected process left the list: its keys act on nothing, and say why.
        if (!m_lost) return false;
        say(lostText());
        return true;
    }
    if (throttleKey || killKey) {
        act(m_items->item(current.row()), throttleKey ? ProcessRow::Button::throttle : ProcessRow::Button::kill);
        return true;
    }
    // Enter and Space.
    keyboardMenu();
    return true;
}
