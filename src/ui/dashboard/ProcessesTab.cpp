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

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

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
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_notice, 0, Qt::AlignVCenter);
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
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_items = makeProcessItems(this);
    auto* rows = new ProcessRow(themes, m_list);
    m_list->setItemDelegate(rows);
    m_list->setModel(m_items);
    tab->addWidget(m_list, 1);
    m_list->installEventFilter(this);
    connect(rows, &ProcessRow::requested, this, &ProcessesTab::act);
    connect(rows, &ProcessRow::pressChanged, this, [this] { releaseOrder(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid()) return;
        m_list->setCurrentIndex(index);
        openActionMenu(index.row(), m_list->viewport()->mapToGlobal(at));
    });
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
                 if (m_items->item(row).isProtected) return QStringList();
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

void ProcessesTab::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

bool ProcessesTab::holdsOrder() const
{
    return m_list->underMouse() || static_cast<ProcessRow*>(m_list->itemDelegate())->pressing() ||
           (m_menu && m_menu->isVisible());
}

void ProcessesTab::releaseOrder()
{
    if (m_sampleHeld && !holdsOrder()) scheduleRefresh();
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
    m_count->setText(ProcessListModel::countText(processes.size()));

    m_sampleHeld = holdsOrder();
    if (m_sampleHeld) {
        // Each row keeps its process, one that has gone included; only the figures are new.
        QList<ProcessInfoItem> kept = m_items->items();
        for (ProcessInfoItem& row : kept)
            if (const qsizetype at = processes.indexOf(row); at >= 0) row = processes[at];
        m_items->sync(kept);
        return;
    }
    m_items->sync(processes);
}

void ProcessesTab::act(const ProcessInfoItem& process, ProcessRow::Button button)
{
    const ProcessStatus status = process.isProtected
                                     ? ProcessStatus::failed(QStringLiteral("it is protected"))
                                     : (button == ProcessRow::Button::throttle ? m_actions->throttle(process)
                                                                               : m_actions->terminate(process));
    m_notice->show();
    m_notice->setText(ProcessListModel::outcomeText(process, button, status));
}

void ProcessesTab::openActionMenu(int row, const QPoint& globalPos)
{
    if (row < 0 || row >= m_items->rowCount()) return;
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("processActions"));
        Accessibility::exposePopup(m_menu);
        connect(m_menu, &QMenu::aboutToHide, this, [this] {
            // Hidden only after this signal: the order is let go once the menu is gone.
            QMetaObject::invokeMethod(this, [this] { releaseOrder(); }, Qt::QueuedConnection);
        });
    }
    m_menu->clear();
    // The process as the row shows it now: the menu's actions are for that one, whatever comes.
    const ProcessInfoItem process = m_items->item(row);
    if (process.isProtected) {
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
}

bool ProcessesTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Leave) {
        releaseOrder();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) return false;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (mods == Qt::NoModifier && key->key() == Qt::Key_T) {
        act(m_items->item(current.row()), ProcessRow::Button::throttle);
        return true;
    }
    if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete) {
        act(m_items->item(current.row()), ProcessRow::Button::kill);
        return true;
    }
    const bool menuKey = (mods == Qt::NoModifier && (key->key() == Qt::Key_Menu || key->key() == Qt::Key_Return ||
                                                     key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) ||
                         (mods == Qt::ShiftModifier && key->key() == Qt::Key_F10);
    if (menuKey) {
        const QRect rect = m_list->visualRect(current);
        openActionMenu(current.row(), m_list->viewport()->mapToGlobal(QPoint(rect.left() + rect.width() / 2, rect.bottom())));
        return true;
    }
    return false;
}
