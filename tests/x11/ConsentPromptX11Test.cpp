// The first-start sharing question on a real X server (Xvfb of the test's own), asked the way the
// application asks it: over the dashboard, from the turn of the loop after the dashboard was
// shown. What the server holds in the box's window must be its question and buttons, and Enter
// typed on the keyboard must answer it.
#include "VirtualDisplay.h"

#include "services/TelemetryCollector.h"
#include "ui/shell/ConsentPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

QMessageBox* shownPrompt()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("consentPrompt") && w->isVisible())
            if (auto* box = qobject_cast<QMessageBox*>(w)) return box;
    return nullptr;
}

// The box's window as the X server holds it (read back from the server, not rendered again by
// the test).
QImage onServer(QWidget& window)
{
    QScreen* screen = window.screen();
    return screen ? screen->grabWindow(window.winId()).toImage() : QImage();
}

// How many colours a part of the picture has: a part drawn with its words or a button's face has
// many; a part left unpainted has one.
int coloursIn(const QImage& picture, const QRect& part)
{
    QSet<QRgb> colours;
    const QRect inside = part & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) colours.insert(picture.pixel(x, y) | 0xff000000u);
    return int(colours.size());
}

// Where `child` lies in the picture of its window.
QRect partOf(const QWidget& window, const QWidget& child, const QImage& picture)
{
    const qreal ratio = picture.width() / qreal(std::max(1, window.width()));
    const QRect logical(child.mapTo(&window, QPoint(0, 0)), child.size());
    return QRect(logical.topLeft() * ratio, logical.size() * ratio);
}

struct Seen {
    bool shown = false;
    bool painted = false;
    QString why;
};

}  // namespace

class ConsentPromptX11 : public ::testing::TestWithParam<bool> {};

// Asked while a dark window as large as the dashboard lies under the whole box, in both regions
// (which changes which button Enter presses).
TEST_P(ConsentPromptX11, IsDrawnOverTheDashboardAndEnterAnswersIt)
{
    if (!VirtualDisplay::current()) GTEST_SKIP() << "Xvfb could not start";
    const bool euRegion = GetParam();
    const TelemetryCollector::ConsentQuestion question = TelemetryCollector::consentQuestion(euRegion);

    QWidget dashboard;
    dashboard.setWindowTitle(QStringLiteral("dashboard"));
    QPalette dark = dashboard.palette();
    dark.setColor(QPalette::Window, QColor(10, 14, 31));
    dashboard.setPalette(dark);
    dashboard.setAutoFillBackground(true);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dashboard.setGeometry(screen->availableGeometry().adjusted(0, 0, -40, -20));
    dashboard.show();

    Seen seen;
    // Looks at the box from inside its own loop, once the server shows its window; then types
    // Enter as a user would.
    QTimer watch;
    watch.setInterval(50);
    const QDeadlineTimer deadline(30000);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = shownPrompt();
        if (!box) {
            if (deadline.hasExpired()) watch.stop();
            return;
        }
        seen.shown = true;
        if (!box->windowHandle() || !box->windowHandle()->isExposed() || QApplication::activeWindow() != box) {
            if (deadline.hasExpired()) {
                watch.stop();
                box->reject();
            }
            return;
        }
        const QImage picture = onServer(*box);
        auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* details = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        bool drawn = !picture.isNull() && text && details;
        QString why = picture.isNull() ? QStringLiteral("no picture of the window") : QString();
        if (drawn) {
            const int inText = coloursIn(picture, partOf(*box, *text, picture));
            const int inDetails = coloursIn(picture, partOf(*box, *details, picture));
            why = QStringLiteral("question %1 colours, details %2").arg(inText).arg(inDetails);
            drawn = inText > 2 && inDetails > 2;
            for (QAbstractButton* button : box->buttons()) {
                const int inButton = coloursIn(picture, partOf(*box, *button, picture));
                why += QStringLiteral(", \"%1\" %2").arg(button->text()).arg(inButton);
                drawn = drawn && inButton > 2;
            }
        }
        seen.why = why;
        if (!drawn && !deadline.hasExpired()) return;
        seen.painted = drawn;
        watch.stop();
        // Typed on the server's keyboard, into the window that has the focus.
        if (xdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0) box->reject();
    });

    std::optional<std::optional<bool>> answer;
    QTimer::singleShot(0, [&] {
        watch.start();
        answer = askConsent(question);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));

    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.painted) << seen.why.toStdString();
    // Enter presses the default: sharing on outside the region where it starts off.
    EXPECT_EQ(*answer, std::optional<bool>(!euRegion)) << seen.why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Regions, ConsentPromptX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "sharingStartsOff" : "sharingStartsOn"; });
