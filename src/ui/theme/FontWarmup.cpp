#include "ui/theme/FontWarmup.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QThreadPool>

#include <atomic>

namespace FontWarmup {

void start()
{
    static std::atomic<bool> started{false};
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || started.exchange(true)) return;
    // Copies made here: the application's font may be replaced on this thread meanwhile.
    const QList<QFont> fonts{QGuiApplication::font(), QFontDatabase::systemFont(QFontDatabase::FixedFont)};
    QThreadPool::globalInstance()->start([fonts] {
        (void)QFontDatabase::families();
        // Letters of the scripts names and replies come in most (a process or file name, a
        // model's answer) beyond the families' own: measuring them sorts each family's fallbacks.
        static const QString scripts = QStringLiteral(
            "Aa \u00E9 \u0416 \u03A9 \u05D3 \u0639 \u0915 \u0E01 \u4E2D \u3042 \uAC00 \u2026 \u25B8");
        for (const QFont& font : fonts) (void)QFontMetricsF(font).horizontalAdvance(scripts);
    });
}

}  // namespace FontWarmup
