#include "core/Log.h"

#include "core/DisplayText.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex g_mutex;
std::function<void(const QString&)> g_sink;
}  // namespace

namespace Log {

QString escapeControls(const QString& text) { return DisplayText::escaped(text); }

void line(const QString& text)
{
    const QString safe = escapeControls(text);
    QMutexLocker lock(&g_mutex);
    if (g_sink) {
        g_sink(safe);
        return;
    }
    const QByteArray bytes = safe.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setSink(std::function<void(const QString&)> sink)
{
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

}  // namespace Log
