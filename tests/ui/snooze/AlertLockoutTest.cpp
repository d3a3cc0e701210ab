// While the alert or the blackout is up, only its dismissal shortcut acts: Ctrl+Q and every
// other shortcut of the application do nothing, wherever the key lands.
#include "SnoozeRig.h"

#include "ui/QuitShortcut.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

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
