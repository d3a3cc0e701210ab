#pragma once

#include "ui/dashboard/DashboardEnvironment.h"
#include "ui/dashboard/DashboardTab.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class IconTextRow;
class ProfileLabelView;
class SidebarButton;
class TextView;
class VRAXConnectedBadge;

class QLabel;
class QMenu;

// A link of the sidebar's status footer: a small symbol and word, grey like the lines beside it.
class FooterLink : public QAbstractButton {
    Q_OBJECT
public:
    FooterLink(const QString& symbol, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString m_symbol;
};

// The sidebar's Quit.
class QuitLink : public FooterLink {
    Q_OBJECT
public:
    explicit QuitLink(QWidget* parent = nullptr);
};

// The dashboard's left column, always on "#18181c" whatever the palette: the application mark
// and name, the remote-control badge, the profile pill, one button per tab, the monitoring
// status and the maker's line.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static inline const QString backgroundHex = QStringLiteral("#18181c");

    explicit Sidebar(const DashboardEnvironment& env, QWidget* parent = nullptr);

    // Marks `tab` as the selected one.
    void setSelectedTab(DashboardTab tab);
    // Reads the managers and shows what they publish now.
    void refresh();

    const QList<SidebarButton*>& buttons() const { return m_buttons; }
    SidebarButton* button(DashboardTab tab) const;
    VRAXConnectedBadge* vraxBadge() const { return m_vrax; }
    ProfileLabelView* profilePill() const { return m_pill; }
    IconTextRow* monitoringRow() const { return m_monitoring; }
    TextView* personalityRow() const { return m_personality; }
    TextView* actionsRow() const { return m_actions; }
    QAbstractButton* quitButton() const { return m_quit; }
    // The recovery browser's entry, and the one that opens the status menu's entries here (null
    // without the environment's status menu).
    QAbstractButton* recoveryButton() const { return m_recovery; }
    QAbstractButton* guardsButton() const { return m_guards; }
    // The status menu as the guards' entry last opened it (null before).
    QMenu* guardsMenu() const { return m_guardsMenu; }
    // What keeps Work Guard from keeping snapshots, and the entry that copies the command that
    // puts it right; hidden while there is nothing to say (null without Work Guard).
    QLabel* workGuardNotice() const { return m_workGuardNotice; }
    QAbstractButton* copyRemedyButton() const { return m_copyRemedy; }

Q_SIGNALS:
    void tabClicked(DashboardTab tab);
    void quitClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void openGuardsMenu();

    DashboardEnvironment m_env;
    DashboardTab m_selected = DashboardTab::overview;
    QList<SidebarButton*> m_buttons;
    VRAXConnectedBadge* m_vrax;
    ProfileLabelView* m_pill;
    IconTextRow* m_monitoring;
    TextView* m_personality;
    TextView* m_actions;
    TextView* m_maker;
    QuitLink* m_quit;
    FooterLink* m_recovery = nullptr;
    FooterLink* m_guards = nullptr;
    QMenu* m_guardsMenu = nullptr;
    QLabel* m_workGuardNotice = nullptr;
    FooterLink* m_copyRemedy = nullptr;
};
