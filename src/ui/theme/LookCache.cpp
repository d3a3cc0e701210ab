#include "ui/theme/LookCache.h"

#include <atomic>

namespace {
std::atomic<long> g_drawn{0};
}

long LookCache::drawn() { return g_drawn.load(std::memory_order_relaxed); }

const QImage& LookCache::image(const QString& look, QSize size, qreal dpr, const std::function<void(QImage&)>& draw)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.size == size && e.dpr == dpr && e.look == look) {
            if (i > 0) m_entries.move(i, 0);
            return m_entries.first().image;
        }
    }
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (!image.isNull()) draw(image);
    g_drawn.fetch_add(1, std::memory_order_relaxed);
    m_entries.prepend(Entry{look, size, dpr, std::move(image)});
    if (m_entries.size() > kept) m_entries.removeLast();
    return m_entries.first().image;
}
