// While the alert or the blackout is up, only its dismissal shortcut acts: Ctrl+Q and every
// other shortcut of the application do nothing, wherever the key lands.
#include "SnoozeRig.h"

#include "ui/QuitShortcut.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace {

struct NoVerdicts final : BlackoutVerdictSource {
    void ask(const QString&, const QString&, Completion) override {}
};

// Where a key may land: the alert's own focused widget, or another window of ours.
QWidget* alertTarget(const AlertRig& t)
{
    QWidget* window = t.window->window();
    return window && window->focusWidget() ? window->focusWidget() : t.window->content();
}

}  // namespace

TEST(AlertLockout, OnlyTheDismissalShortcutActsWhileTheAlertIsUp)
{
    NoVerdicts verdicts;
    AlertRig t(verdicts);
    int quits = 0;
    QuitShortcut quit([&] { ++quits; }, [&] { return t.window->isShowing(); });

    // The dashboard: a text field and an application-wide shortcut of its own.
    QWidget dashboard;
    auto* field = new QLineEdit(&dashboard);
    (new QVBoxLayout(&dashboard))->addWidget(field);
    int refreshes = 0;
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &dashboard);
    refresh->setContext(Qt::ApplicationShortcut);
    QObject::connect(refresh, &QShortcut::activated, [&] { ++refreshes; });
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));

    for (const int level : {2, 5}) {
        SCOPED_TRACE(level);
        t.guard.level = level;
        t.window->show(QStringLiteral("Key A held"), level);
        ASSERT_TRUE(t.window->isShowing());
        QWidget* alert = t.window->window();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));

        for (QWidget* target : {alertTarget(t), static_cast<QWidget*>(field)}) {
            for (const Qt::Key key : {Qt::Key_Q, Qt::Key_R}) {
                QTest::keyClick(target, key, Qt::ControlModifier);
                QCoreApplication::processEvents();
            }
            QTest::keyClick(dashboard.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 0) << "Ctrl+Q quit under the alert";
        EXPECT_EQ(refreshes, 0) << "an application shortcut acted under the alert";
        EXPECT_TRUE(t.window->isShowing());
        EXPECT_TRUE(alert->isVisible());
        EXPECT_TRUE(dashboard.isVisible());
        EXPECT_TRUE(field->text().isEmpty());

        // The dismissal shortcut still acts: once below the blackout, three times at it.
        for (int press = 0; press < (level >= 5 ? 3 : 1); ++press) {
            QTest::keyClick(alertTarget(t), Qt::Key_9, Qt::MetaModifier | Qt::ShiftModifier);
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(t.window->isShowing());
    }

    // With the alert gone, both act again.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(quits, 1);
}

// Closing is no way out either: while the alert or the blackout is up no window of ours closes,
// asked by the window system or by a call; a popup and a widget inside a window still close, as
// they do when focus moves. Once the alert is dismissed, windows close again.
TEST(AlertLockout, NoWindowClosesWhileTheAlertIsUp)
{
    NoVerdicts verdicts;
    AlertRig t(verdicts);
    QWidget dashboard;
    auto* banner = new QLabel(QStringLiteral("banner"), &dashboard);
    QDialog dialog;
    dashboard.show();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    for (const int level : {1, 5}) {
        SCOPED_TRACE(level);
        t.guard.level = level;
        t.window->show(QStringLiteral("Eyes closed"), level);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window->window()));
        // The window system's request comes to the native window, as a window manager's does.
        EXPECT_FALSE(dashboard.windowHandle()->close());
        EXPECT_FALSE(dashboard.close());
        EXPECT_FALSE(dialog.windowHandle()->close());
        EXPECT_FALSE(dialog.close());
        EXPECT_TRUE(dashboard.isVisible());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(t.window->window()->close()) << "the alert closes only by its dismissal";

        QMenu menu;
        menu.addAction(QStringLiteral("Refresh"));
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        EXPECT_TRUE(menu.close());
        EXPECT_TRUE(banner->isVisible());
        EXPECT_TRUE(banner->close());
        banner->show();

        t.window->dismiss();
    }
    EXPECT_TRUE(dialog.windowHandle()->close());
    EXPECT_TRUE(dashboard.close());
    EXPECT_FALSE(dashboard.isVisible());
}
