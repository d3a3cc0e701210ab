#include "ui/theme/LookCache.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {
std::atomic<long> g_drawn{0};

QImage drawn(QSize size, qreal dpr, const std::function<void(QImage&)>& draw)
{
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (!image.isNull()) draw(image);
    g_drawn.fetch_add(1, std::memory_order_relaxed);
    return image;
}
}  // namespace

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
    if (m_pending.image.isValid() && m_pending.size == size && m_pending.dpr == dpr && m_pending.look == look) {
        // Waits for the pool's thread when it is still drawing: a wait, not work on this thread.
        QImage ready = m_pending.image.result();
        m_pending = {};
        return keep(look, size, dpr, std::move(ready));
    }
    return keep(look, size, dpr, ::drawn(size, dpr, draw));
}

void LookCache::prepare(const QString& look, QSize size, qreal dpr, std::function<void(QImage&)> draw)
{
    if (size.isEmpty()) return;
    for (const Entry& e : std::as_const(m_entries))
        if (e.size == size && e.dpr == dpr && e.look == look) return;
    if (m_pending.image.isValid() && m_pending.size == size && m_pending.dpr == dpr && m_pending.look == look) return;
    // A replaced image still being drawn finishes on its own: it holds nothing of this cache.
    m_pending = Pending{look, size, dpr,
                        QtConcurrent::run([size, dpr, draw = std::move(draw)] { return ::drawn(size, dpr, draw); })};
}

const QImage& LookCache::keep(const QString& look, QSize size, qreal dpr, QImage image)
{
    m_entries.prepend(Entry{look, size, dpr, std::move(image)});
    if (m_entries.size() > kept) m_entries.removeLast();
    return m_entries.first().image;
}
