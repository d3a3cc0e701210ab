#include "ui/dashboard/Sidebar.h"

#include "core/AppSettings.h"
#include "core/DisplayText.h"
#include "guards/WorkGuard.h"
#include "monitoring/PerformanceMonitor.h"
#include "optimisation/AIEngine.h"
#include "optimisation/PerformanceProfileManager.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/Divider.h"
#include "ui/dashboard/IconTextRow.h"
#include "ui/dashboard/ImageView.h"
#include "ui/dashboard/NamedColor.h"
#include "ui/dashboard/ProfileLabelView.h"
#include "ui/dashboard/SidebarButton.h"
#include "ui/dashboard/SidebarModel.h"
#include "ui/dashboard/TextView.h"
#include "ui/dashboard/VRAXConnectedBadge.h"
#include "ui/theme/ColorHex.h"
#include "ui/theme/FocusRing.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/SymbolIcon.h"
#include "ui/theme/ThemeManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

FooterLink::FooterLink(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize FooterLink::sizeHint() const
{
    const QFontMetrics fm(DashboardStyle::font(10, QFont::Medium));
    return {12 + 4 + fm.horizontalAdvance(text()) + 2, std::max(fm.height(), 12) + 2};
}

void FooterLink::keyPressEvent(QKeyEvent* e)
{
    // Enter acts as Space does, as on every other entry of the sidebar.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void FooterLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dim at rest like the lines beside it; bright under the pointer or the keyboard.
    const QFont font = DashboardStyle::font(10, QFont::Medium);
    const QColor ink = LegibleInk::ofRole(this, underMouse() || hasFocus() ? QPalette::BrightText : QPalette::PlaceholderText, font);
    SymbolIcon::paint(p, QRectF(0, (height() - 12) / 2.0, 12, 12), m_symbol, ink);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QuitLink::QuitLink(QWidget* parent) : FooterLink(QStringLiteral("xmark.circle"), QStringLiteral("Quit"), parent)
{
    setObjectName(QStringLiteral("quit"));
    setToolTip(QStringLiteral("Quit Veltranmoor (Ctrl+Q)"));
    setAccessibleName(QStringLiteral("Quit Veltranmoor"));
}

Sidebar::Sidebar(const DashboardEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(SidebarModel::width);
    // The sidebar is dark whatever the palette, so its text roles are its own: white for what is
    // chosen or pointed at, grey for the rest. Its views draw in these roles.
    QPalette own = palette();
    own.setColor(QPalette::BrightText, Qt::white);
    own.setColor(QPalette::PlaceholderText, namedColor(NamedColor::gray));
    setPalette(own);
    FocusRing::paintedOn(this, colorFromHex(backgroundHex));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 20, 0, 20);
    header->setSpacing(8);
    header->addWidget(new ImageView(QStringLiteral("VeltranmoorMark"), {140, 140}, 1.0, this), 0, Qt::AlignHCenter);
    header->addWidget(new TextView(SidebarModel::applicationName, DashboardStyle::font(14, QFont::Bold), Qt::white, this),
                      0, Qt::AlignHCenter);
    m_vrax = new VRAXConnectedBadge(colorFromHex(u"#00d4ff"), this);
    header->addWidget(m_vrax, 0, Qt::AlignHCenter);
    m_pill = new ProfileLabelView({9, 10, QFont::Medium}, true, this);
    header->addWidget(m_pill, 0, Qt::AlignHCenter);
    column->addLayout(header);

    column->addWidget(new Divider(env.themeManager, Qt::Horizontal, 1.0, this));

    auto* tabs = new QVBoxLayout;
    tabs->setContentsMargins(12, 16, 12, 0);
    tabs->setSpacing(4);
    for (DashboardTab tab : DashboardTabs::all) {
        auto* button = new SidebarButton(DashboardTabs::icon(tab), DashboardTabs::rawValue(tab), this);
        button->setObjectName(QStringLiteral("tab:") + DashboardTabs::rawValue(tab));
        connect(button, &QAbstractButton::clicked, this, [this, tab] { Q_EMIT tabClicked(tab); });
        tabs->addWidget(button);
        m_buttons.append(button);
    }
    column->addLayout(tabs);
    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(6);
    const QColor gray = namedColor(NamedColor::gray);
    m_monitoring = new IconTextRow(QStringLiteral("circle.fill"), 6, DashboardStyle::font(10), gray, 6, this);
    m_monitoring->setTextRole(QPalette::PlaceholderText);
    m_personality = new TextView(QString(), DashboardStyle::mono(9), withOpacity(namedColor(NamedColor::cyan), 0.7), this);
    m_personality->setElides(true);
    m_actions = new TextView(QString(), DashboardStyle::mono(10), QPalette::PlaceholderText, this);
    footer->addWidget(m_monitoring);
    footer->addWidget(m_personality);
    // What the tray's menu offers is offered here too: a desktop without a tray (or a user who
    // never opens it) still finds the recovery browser and every guard's action.
    if (env.statusMenuAction && env.statusMenuRows) {
        auto* guardRow = new QHBoxLayout;
        guardRow->setContentsMargins(0, 0, 0, 0);
        guardRow->setSpacing(12);
        m_recovery = new FooterLink(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Recovery"), this);
        m_recovery->setObjectName(QStringLiteral("recovery"));
        m_recovery->setAccessibleName(QStringLiteral("Open Recovery Browser"));
        m_recovery->setToolTip(QStringLiteral("Work Guard \u2014 Recovery: restore an earlier version of a work file "
                                              "(Ctrl+Shift+R)"));
        connect(m_recovery, &QAbstractButton::clicked, this, [this] {
            m_env.statusMenuAction(StatusMenuRow::Action::openRecoveryBrowser);
        });
        m_guards = new FooterLink(QStringLiteral("shield.lefthalf.filled"), QStringLiteral("Guards"), this);
        m_guards->setObjectName(QStringLiteral("guards"));
        m_guards->setAccessibleName(QStringLiteral("Guards and shortcuts"));
        m_guards->setToolTip(QStringLiteral("Snooze Guard, AI Shield, Work Guard and the desktop HUD: the tray menu's "
                                            "entries, with their keys"));
        connect(m_guards, &QAbstractButton::clicked, this, &Sidebar::openGuardsMenu);
        guardRow->addWidget(m_recovery);
        guardRow->addWidget(m_guards);
        guardRow->addStretch(1);
        footer->addLayout(guardRow);
    }
    // Work Guard's trouble, said where its Recovery entry stands, as selectable text (a keyboard
    // user tabs to it and selects with Shift and the arrows), with the command that puts it
    // right one click or key away.
    if (env.workGuard) {
        m_workGuardNotice = new QLabel(this);
        m_workGuardNotice->setObjectName(QStringLiteral("workGuardNotice"));
        m_workGuardNotice->setTextFormat(Qt::PlainText);
        m_workGuardNotice->setWordWrap(true);
        m_workGuardNotice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_workGuardNotice->setFocusPolicy(Qt::StrongFocus);
        m_workGuardNotice->setFont(DashboardStyle::mono(9));
        QPalette warning = m_workGuardNotice->palette();
        warning.setColor(QPalette::WindowText, namedColor(NamedColor::orange));
        m_workGuardNotice->setPalette(warning);
        m_workGuardNotice->hide();
        footer->addWidget(m_workGuardNotice);
        m_copyRemedy = new FooterLink(QStringLiteral("terminal"), QStringLiteral("Copy Command"), this);
        m_copyRemedy->setObjectName(QStringLiteral("copyWorkGuardRemedy"));
        m_copyRemedy->hide();
        connect(m_copyRemedy, &QAbstractButton::clicked, this, [this] {
            if (const auto remedy = m_env.workGuard->storeRemedy()) QGuiApplication::clipboard()->setText(*remedy);
        });
        footer->addWidget(m_copyRemedy);
        connect(env.workGuard, &WorkGuard::changed, this, [this] { refresh(); });
    }
    // Quitting is always within reach here, whether or not the desktop shows a tray.
    auto* lastRow = new QHBoxLayout;
    lastRow->setContentsMargins(0, 0, 0, 0);
    lastRow->addWidget(m_actions, 1);
    m_quit = new QuitLink(this);
    connect(m_quit, &QAbstractButton::clicked, this, &Sidebar::quitClicked);
    lastRow->addWidget(m_quit);
    footer->addLayout(lastRow);
    column->addLayout(footer);

    auto* logo = new QHBoxLayout;
    logo->setContentsMargins(0, 0, 0, 12);
    logo->setSpacing(7);
    logo->addStretch(1);
    logo->addWidget(new ImageView(QStringLiteral("MakerLogo"), {26, 26}, 0.85, this), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_maker = new TextView(SidebarModel::makerName, DashboardStyle::tracked(DashboardStyle::mono(8, QFont::Bold), 2),
                           Qt::white, this);
    lines->addWidget(m_maker);
    lines->addWidget(new TextView(SidebarModel::productAddress, DashboardStyle::mono(8), QPalette::PlaceholderText, this));
    logo->addLayout(lines);
    logo->addStretch(1);
    column->addLayout(logo);

    auto later = [this] { refresh(); };
    connect(&env.monitor, &PerformanceMonitor::isMonitoringChanged, this, later);
    connect(&env.monitor, &PerformanceMonitor::actionHistoryChanged, this, later);
    connect(&env.aiEngine, &AIEngine::changed, this, later);
    connect(&env.profileManager, &PerformanceProfileManager::activeProfileChanged, this, later);
    connect(&env.themeManager, &ThemeManager::currentChanged, this, later);
    connect(&env.settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("vraxIntegrationEnabled")) refresh();
    });
    refresh();
}

void Sidebar::openGuardsMenu()
{
    if (!m_guards) return;
    if (!m_guardsMenu) {
        m_guardsMenu = new QMenu(this);
        m_guardsMenu->setObjectName(QStringLiteral("guardsMenu"));
        m_guardsMenu->setAccessibleName(m_guards->accessibleName());
    }
    // Filled from live state at each opening, as the tray's menu is. The dashboard itself is
    // open already, and Quit stands beside this entry.
    QList<StatusMenuRow> rows = m_env.statusMenuRows();
    for (StatusMenuRow& row : rows)
        if (row.action == StatusMenuRow::Action::openDashboard || row.action == StatusMenuRow::Action::quit) row.visible = false;
    QPointer<Sidebar> self(this);
    fillStatusMenu(*m_guardsMenu, rows, [self](StatusMenuRow::Action action) {
        // Queued: an action may open or close windows, which must not happen inside the menu.
        if (self)
            QMetaObject::invokeMethod(self, [self, action] { if (self) self->m_env.statusMenuAction(action); }, Qt::QueuedConnection);
    });
    m_guardsMenu->popup(m_guards->mapToGlobal(QPoint(0, m_guards->height() + 2)));
}

SidebarButton* Sidebar::button(DashboardTab tab) const
{
    return m_buttons.value(qsizetype(tab));
}

void Sidebar::setSelectedTab(DashboardTab tab)
{
    m_selected = tab;
    refresh();
}

void Sidebar::refresh()
{
    const PaletteTheme& theme = m_env.themeManager.current();
    const QList<SidebarModel::TabButton> rows = SidebarModel::tabList(m_selected, m_env.aiEngine.insights().size());
    for (qsizetype i = 0; i < rows.size() && i < m_buttons.size(); ++i) {
        m_buttons[i]->setSelected(rows[i].isSelected);
        m_buttons[i]->setAccentColor(theme.accent);
        m_buttons[i]->setBadge(rows[i].badge);
    }
    m_vrax->setVisible(m_env.settings.vraxIntegrationEnabled());
    m_pill->setStyle(ProfileStyle::of(m_env.profileManager.activeProfile()));

    const SidebarModel::StatusFooter footer = SidebarModel::statusFooter(
        m_env.monitor.isMonitoring(), m_env.aiEngine.systemPersonality(), m_env.monitor.actionHistory().size());
    m_monitoring->setSymbolColor(namedColor(footer.dot));
    m_monitoring->setText(footer.monitoringText);
    m_personality->setText(footer.personalityText);
    m_actions->setText(footer.actionsText);
    m_maker->setColor(withOpacity(theme.accent, 0.6));

    if (m_workGuardNotice) {
        const std::optional<QString> notice = m_env.workGuard->storeNotice();
        const std::optional<QString> remedy = m_env.workGuard->storeRemedy();
        const QString text = notice ? QStringLiteral("\u26A0 Work Guard: ") + DisplayText::shown(*notice) : QString();
        if (m_workGuardNotice->text() != text) {
            m_workGuardNotice->setText(text);
            m_workGuardNotice->setAccessibleName(text);
        }
        m_workGuardNotice->setVisible(notice.has_value());
        const bool copy = notice && remedy;
        if (copy) {
            m_copyRemedy->setToolTip(QStringLiteral("Copy \u201C") + *remedy + QStringLiteral("\u201D to paste in a terminal"));
            m_copyRemedy->setAccessibleName(QStringLiteral("Copy the command ") + *remedy);
        }
        m_copyRemedy->setVisible(copy);
    }
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colorFromHex(backgroundHex));
}
