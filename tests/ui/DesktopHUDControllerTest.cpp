#include "core/UserDefaults.h"
#include "ui/shell/DesktopHUDController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Content of a given preferred size with a close button, as the HUD's own has.
struct Content {
    QSize hint{300, 400};
    int built = 0;
    std::function<void()> close;

    std::function<QWidget*(std::function<void()>)> factory()
    {
        return [this](std::function<void()> onClose) -> QWidget* {
            ++built;
            close = std::move(onClose);
            struct Fixed : QWidget {
                QSize h;
                QSize sizeHint() const override { return h; }
            };
            auto* w = new Fixed;
            w->h = hint;
            return w;
        };
    }
};

struct Rig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    Content content;
    std::unique_ptr<DesktopHUDController> hud =
        std::make_unique<DesktopHUDController>(DesktopHUDDeps{.defaults = defaults, .makeContent = content.factory()});
};

}  // namespace

TEST(DesktopHUDController, PlacementOfANewPanel)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect available(0, 32, 1920, 1048);  // a top panel of 32
    const QSize size(340, 520);
    const struct {
        std::optional<QString> saved;
        QPoint expected;
    } cases[] = {
        {QStringLiteral("{200, 150}"), {200, 150}},
        {QStringLiteral("{2000.5, 900}"), {2001, 900}},                    // on the second screen
        {QStringLiteral("{3200, 10}"), {1920 - 340 - 24, 32 + 24}},        // right edge of the last screen: outside
        {QStringLiteral("{1919, 1079}"), {1919, 1079}},                    // last pixel inside
        {QStringLiteral("{100, 1080}"), {1920 - 340 - 24, 32 + 24}},       // bottom edge: outside
        {QStringLiteral("{-5, 10}"), {1920 - 340 - 24, 32 + 24}},          // a disconnected display on the left
        {QStringLiteral("garbage"), {0, 0}},                               // reads as (0, 0), on the primary display
        {std::nullopt, {1920 - 340 - 24, 32 + 24}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopHUDController::placement(c.saved, screens, available, size), c.expected)
            << c.saved.value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_EQ(DesktopHUDController::placement(std::nullopt, {}, std::nullopt, size), QPoint(0, 0));
}

TEST(DesktopHUDController, OriginTextRoundTrips)
{
    const struct {
        QPointF point;
        QString text;
    } cases[] = {{{200, 150}, QStringLiteral("{200, 150}")},
                 {{-12.5, 0}, QStringLiteral("{-12.5, 0}")},
                 {{1e6, 3}, QStringLiteral("{1e+06, 3}")}};
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopHUDController::originText(c.point), c.text);
        EXPECT_EQ(DesktopHUDController::parseOrigin(c.text), c.point) << c.text.toStdString();
    }
    EXPECT_EQ(DesktopHUDController::parseOrigin(QStringLiteral("{7}")), QPointF(7, 0));
    EXPECT_EQ(DesktopHUDController::parseOrigin(QStringLiteral("{1e999, 4}")), QPointF(0, 4));
}

TEST(DesktopHUDController, OnePanelForLifeKeptInPlaceAndEveryMoveRemembered)
{
    Rig r;
    EXPECT_EQ(r.hud->panel(), nullptr);
    EXPECT_FALSE(r.hud->isPanelVisible());
    r.hud->show();
    ASSERT_NE(r.hud->panel(), nullptr);
    QWidget* first = r.hud->panel();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->size(), QSize(300, 400));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(first->windowType(), Qt::Tool);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(first->pos(), QPoint(available.right() + 1 - 300 - 24, available.top() + 24));
    EXPECT_FALSE(r.defaults.getString(DesktopHUDController::frameKey).has_value()) << "placing stores nothing";

    first->move(40, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.defaults.getString(DesktopHUDController::frameKey).has_value(); }, 30000));
    EXPECT_EQ(r.defaults.getString(DesktopHUDController::frameKey), QStringLiteral("{40, 60}"));

    r.hud->toggle();
    EXPECT_FALSE(r.hud->isPanelVisible());
    r.hud->show();
    r.hud->show();
    EXPECT_EQ(r.hud->panel(), first);
    EXPECT_EQ(r.content.built, 1);
    EXPECT_EQ(first->pos(), QPoint(40, 60));

    // A restart reopens it where it was left, and a later move is still remembered.
    r.hud = std::make_unique<DesktopHUDController>(DesktopHUDDeps{.defaults = r.defaults, .makeContent = r.content.factory()});
    r.hud->show();
    EXPECT_EQ(r.hud->panel()->pos(), QPoint(40, 60));
    r.hud->panel()->move(70, 80);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return r.defaults.getString(DesktopHUDController::frameKey) == QStringLiteral("{70, 80}"); }, 2000));
}

TEST(DesktopHUDController, WhoStoresTheLaunchFlag)
{
    Rig r;
    r.defaults.setBool(DesktopHUDController::showOnLaunchKey, true);
    r.hud->show();
    // The HUD's own close button hides it and leaves the flag alone, as show and toggle do.
    ASSERT_TRUE(r.content.close);
    r.content.close();
    EXPECT_FALSE(r.hud->isPanelVisible());
    r.hud->toggle();
    EXPECT_TRUE(r.hud->isPanelVisible());
    r.hud->hide();
    EXPECT_EQ(r.defaults.getBool(DesktopHUDController::showOnLaunchKey), true);
}

TEST(DesktopHUDController, ContentWithoutASizeGivesTheDefaultPanel)
{
    Rig r;
    r.content.hint = QSize(0, 0);
    r.hud->show();
    EXPECT_EQ(r.hud->panel()->size(), QSize(340, 520));
}

namespace {

// A mouse event at `global` on the panel, as the window system delivers it.
void sendMouse(QWidget* panel, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(panel->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(panel, &event);
}

}  // namespace

// The background drags the panel only once the pointer has gone the drag distance with the
// button held; a press and release in place (or a wobble under the distance) leaves it and its
// stored place alone; after the release the pointer drags nothing.
TEST(DesktopHUDController, OnlyADragMovesThePanel)
{
    Rig r;
    r.defaults.setString(DesktopHUDController::frameKey, QStringLiteral("{200, 150}"));
    r.hud->show();
    QWidget* panel = r.hud->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_EQ(panel->pos(), QPoint(200, 150));
    const QPoint grip = panel->mapToGlobal(QPoint(150, 200));
    const int under = QApplication::startDragDistance() - 1;

    sendMouse(panel, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, grip + QPoint(under, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel->pos(), QPoint(200, 150)) << "moved before the drag distance";
    sendMouse(panel, QEvent::MouseButtonRelease, grip + QPoint(under, 0), Qt::LeftButton, Qt::NoButton);
    sendMouse(panel, QEvent::MouseMove, grip + QPoint(120, 90), Qt::NoButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->pos(), QPoint(200, 150)) << "the pointer took the panel along after a click";
    EXPECT_EQ(r.defaults.getString(DesktopHUDController::frameKey), QStringLiteral("{200, 150}"));

    // A drag: the panel follows the pointer while the button is held, and stays at the release.
    sendMouse(panel, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, grip + QPoint(-30, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, grip + QPoint(-60, 40), Qt::NoButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, grip + QPoint(-60, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), QPoint(140, 190));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return r.defaults.getString(DesktopHUDController::frameKey) == QStringLiteral("{140, 190}"); }, 5000))
        << r.defaults.getString(DesktopHUDController::frameKey).value_or(QString()).toStdString();
    sendMouse(panel, QEvent::MouseMove, grip + QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), QPoint(140, 190)) << "the drag went on after the release";
}

// Dragged up by a grip low in the panel, its top stops at the screen's top; a place above the
// screen, however the panel got there, is never stored.
TEST(DesktopHUDController, APlaceAboveTheScreenIsNeverStored)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(DesktopHUDPanel::dragPlace(QPoint(200, 150), QPoint(10, -400), screen), QPoint(210, screen.top()));
    EXPECT_EQ(DesktopHUDPanel::dragPlace(QPoint(200, 150), QPoint(10, -100), screen), QPoint(210, 50));

    Rig r;
    r.defaults.setString(DesktopHUDController::frameKey, QStringLiteral("{200, 150}"));
    r.hud->show();
    QWidget* panel = r.hud->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QPoint grip = panel->mapToGlobal(QPoint(150, 300));
    sendMouse(panel, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, QPoint(grip.x() + 20, screen.top() + 2), Qt::NoButton, Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, QPoint(grip.x() + 20, screen.top() + 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), QPoint(220, screen.top()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return r.defaults.getString(DesktopHUDController::frameKey) ==
                   DesktopHUDController::originText(QPoint(220, screen.top()));
        },
        5000))
        << r.defaults.getString(DesktopHUDController::frameKey).value_or(QString()).toStdString();

    // Put above the screen from outside (a window manager's move): not remembered.
    panel->move(802, -209);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.defaults.getString(DesktopHUDController::frameKey), DesktopHUDController::originText(QPoint(220, screen.top())));
}
