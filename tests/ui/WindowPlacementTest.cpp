// Where windows go that the application places itself. The status popover beside its anchor:
// the icon's geometry (an XEmbed tray) or the pointer that clicked it (a StatusNotifierItem tray
// tells no geometry); whichever it is, the popover lies inside the work area, so never over the
// panel the icon sits on, and never over the anchor. And the room a window opens in beside the
// HUD, and where the HUD goes when shown over a window.
#include "ui/WindowFit.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

TEST(PopupPlacement, InsideTheWorkAreaBesideItsAnchorAndNeverOverIt)
{
    const QRect screen(0, 0, 1366, 768);
    const QRect underTopPanel(0, 32, 1366, 736);     // a 32 px panel along the top
    const QRect aboveBottomPanel(0, 0, 1366, 736);   // a 32 px panel along the bottom
    const QRect besideLeftPanel(48, 0, 1318, 768);   // a 48 px panel along the left
    const struct {
        const char* what;
        QRect area;
        QRect anchor;
        QSize wanted;
        QRect expected;
        WindowFit::PopupSide side = WindowFit::PopupSide::below;
    } cases[] = {
        // No panel reserves room: below the icon, cut to the room left and widened by the bar.
        {"icon at the top, short screen", screen, QRect(1300, 0, 24, 24), QSize(340, 776), QRect(1014, 26, 352, 742)},
        {"icon at the bottom", screen, QRect(600, 744, 24, 24), QSize(340, 500), QRect(441, 242, 340, 500)},
        {"icon at the bottom, short screen", screen, QRect(600, 744, 24, 24), QSize(340, 776), QRect(435, 0, 352, 742)},
        {"pointer near the left edge", screen, QRect(5, 100, 1, 1), QSize(340, 500), QRect(0, 103, 340, 500)},
        // The icon's geometry on a panel that reserves its room.
        {"icon on a top panel", underTopPanel, QRect(1300, 4, 24, 24), QSize(340, 500), QRect(1026, 32, 340, 500)},
        {"icon on a bottom panel", aboveBottomPanel, QRect(600, 740, 24, 24), QSize(340, 500), QRect(441, 236, 340, 500)},
        // The pointer on the panel: the popover starts at the work area's edge, not at the pointer.
        {"pointer on a top panel", underTopPanel, QRect(1300, 10, 1, 1), QSize(340, 500), QRect(1026, 32, 340, 500)},
        {"pointer on a top panel, short screen", underTopPanel, QRect(700, 1, 1, 1), QSize(340, 776),
         QRect(524, 32, 352, 736)},
        {"pointer on a bottom panel", aboveBottomPanel, QRect(600, 760, 1, 1), QSize(340, 500), QRect(430, 236, 340, 500)},
        {"pointer on a bottom panel, short screen", aboveBottomPanel, QRect(600, 740, 1, 1), QSize(340, 776),
         QRect(424, 0, 352, 736)},
        {"pointer on a left panel", besideLeftPanel, QRect(20, 300, 1, 1), QSize(340, 300), QRect(48, 303, 340, 300)},
        // A card's popup that opens above it: there when it fits, else below.
        {"card with room above", screen, QRect(1000, 400, 340, 120), QSize(260, 200), QRect(1039, 198, 260, 200),
         WindowFit::PopupSide::above},
        {"card near the top of the area", underTopPanel, QRect(1000, 60, 340, 120), QSize(260, 200),
         QRect(1039, 182, 260, 200), WindowFit::PopupSide::above},
    };
    for (const auto& c : cases) {
        const QRect placed = WindowFit::popupPlacement(c.anchor, c.area, c.wanted, 12, c.side);
        EXPECT_EQ(text(placed), text(c.expected)) << c.what;
        EXPECT_TRUE(c.area.contains(placed)) << c.what << ": " << text(placed) << " outside " << text(c.area);
        EXPECT_FALSE(placed.intersects(c.anchor)) << c.what << ": " << text(placed);
    }
}

TEST(RoomBeside, TheSideOfThePanelThatShowsMostOfTheWindow)
{
    const QRect area(0, 0, 1366, 768);
    const struct {
        const char* what;
        QRect taken;
        QSize wanted;
        QRect expected;
    } cases[] = {
        {"top right, as the HUD opens", QRect(1002, 24, 340, 520), QSize(1102, 768), QRect(0, 0, 1002, 768)},
        {"top left", QRect(24, 24, 340, 520), QSize(1102, 768), QRect(364, 0, 1002, 768)},
        {"along the top", QRect(0, 0, 1366, 200), QSize(1100, 750), QRect(0, 200, 1366, 568)},
        {"bottom middle", QRect(400, 600, 566, 168), QSize(900, 560), QRect(0, 0, 1366, 600)},
        {"partly off the area: only its part inside counts", QRect(1200, -100, 400, 300), QSize(1000, 700),
         QRect(0, 0, 1200, 768)},
        {"off the area", QRect(1400, 0, 300, 300), QSize(1100, 750), area},
    };
    for (const auto& c : cases) {
        const QRect room = WindowFit::roomBeside(area, c.taken, c.wanted);
        EXPECT_EQ(text(room), text(c.expected)) << c.what;
        EXPECT_TRUE(area.contains(room)) << c.what;
        if (c.expected != area) EXPECT_FALSE(room.intersects(c.taken)) << c.what;
    }
}

// The HUD shown over an open dashboard: left where it covers none of it; else moved beside it,
// whole, by the shortest way; else, the screen too small for both, along the dashboard's right
// edge below its title bar. Never over the title bar, always inside the work area.
TEST(PanelBeside, OffTheWindowWhereThereIsRoomElseAlongItsRightEdgeBelowTheTitleBar)
{
    const QRect area(0, 48, 1366, 720);  // a 48 px panel along the top
    const QSize hud(340, 520);
    const struct {
        const char* what;
        QRect window;
        int titleBar;
        QPoint at;
        QRect expected;
    } cases[] = {
        {"beside it already", QRect(0, 48, 700, 500), 24, QPoint(1002, 72), QRect(1002, 72, 340, 520)},
        {"over its title bar, room on the right", QRect(300, 48, 600, 400), 24, QPoint(700, 60), QRect(900, 60, 340, 520)},
        {"room on both sides, the left one nearer", QRect(500, 48, 500, 400), 24, QPoint(420, 100), QRect(160, 100, 340, 520)},
        {"room below only", QRect(0, 48, 1366, 150), 30, QPoint(1002, 72), QRect(1002, 198, 340, 520)},
        {"no room: the right edge below a 30 px title bar", QRect(0, 48, 1366, 720), 30, QPoint(1002, 72),
         QRect(1026, 78, 340, 520)},
        {"no room, the window partly off the area", QRect(-20, 30, 1400, 740), 40, QPoint(24, 72), QRect(1026, 70, 340, 520)},
    };
    for (const auto& c : cases) {
        const QRect placed = WindowFit::panelBeside(area, c.window, c.titleBar, QRect(c.at, hud));
        EXPECT_EQ(text(placed), text(c.expected)) << c.what;
        EXPECT_TRUE(area.contains(placed)) << c.what << ": " << text(placed) << " outside " << text(area);
        const QRect titleBar(c.window.topLeft(), QSize(c.window.width(), c.titleBar));
        EXPECT_FALSE(placed.intersects(titleBar)) << c.what << ": " << text(placed) << " over the title bar " << text(titleBar);
    }
}

// A window opens beside the shown panel when the room there shows at least half of it; a sliver
// is no place for it, and it takes the whole area, the panel over part of it.
TEST(SharedScreen, AWindowOpensBesideThePanelUnlessOnlyASliverIsLeft)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // An eighth of the area's width free, on its right.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.setGeometry(area.left(), area.top(), area.width() - area.width() / 8, area.height());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    WindowFit::shareScreenWith(&panel);

    QWidget narrow;
    WindowFit::fit(narrow, QSize(area.width() / 10, area.height() / 2), QSize());
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    EXPECT_TRUE(area.contains(narrow.frameGeometry())) << text(narrow.frameGeometry());
    EXPECT_FALSE(narrow.frameGeometry().intersects(panel.geometry())) << text(narrow.frameGeometry());

    QWidget wide;
    WindowFit::fit(wide, QSize(area.width(), area.height() / 2), QSize());
    EXPECT_EQ(wide.width(), WindowFit::contentLimit(area, WindowFit::frameOf(wide)).width()) << "opened in a sliver";
    WindowFit::shareScreenWith(nullptr);
}
