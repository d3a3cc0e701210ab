// The words said to a screen reader apart from its focus (the outcome of a key, a list held
// still) come to show once: the dashboard hidden and shown again, or minimised and restored,
// says nothing again, and the same words asked again are said again.
#include "DashboardRig.h"
#include "ReaderNotices.h"

#include "ui/accessibility/Accessibility.h"
#include "ui/dashboard/DetailedView.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(ReaderAnnouncer, TheDashboardSaysItsWordsOnceWhateverBecomesOfItsWindow)
{
    ReaderNotices reader;
    dashboard_rig::Rig rig;
    DetailedView view(rig.env());
    view.resize(DetailedView::defaultWindowSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    dashboard_rig::settle();

    const QString words = QStringLiteral("Throttled renderer (pid 4242).");
    // Said from a view inside the window, as the tabs say what their keys did.
    Accessibility::sayNow(view.tabView(), words);
    EXPECT_EQ(reader.heard, QStringList{words});

    const struct {
        const char* how;
        void (*away)(QWidget&);
        void (*back)(QWidget&);
    } comings[] = {
        {"hidden and shown", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
        {"closed and shown", [](QWidget& w) { w.close(); }, [](QWidget& w) { w.show(); }},
        {"minimised and restored", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
    };
    for (const auto& c : comings) {
        SCOPED_TRACE(c.how);
        c.away(view);
        dashboard_rig::settle();
        c.back(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        dashboard_rig::settle();
        EXPECT_EQ(reader.heard, QStringList{words});
        EXPECT_TRUE(ReaderNotices::showingIn(&view).isEmpty()) << ReaderNotices::showingIn(&view).join(u'|').toStdString();
    }

    // Asked again, the same words are said again, once.
    Accessibility::sayNow(view.tabView(), words);
    EXPECT_EQ(reader.heard, (QStringList{words, words}));
    // Nothing is said while the window is away.
    view.hide();
    Accessibility::sayNow(view.tabView(), QStringLiteral("unseen"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    dashboard_rig::settle();
    EXPECT_EQ(reader.heard, (QStringList{words, words}));
}

}  // namespace
