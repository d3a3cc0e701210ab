#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

// Images a widget drew for itself at one look, size and pixel ratio, the last few kept. A panel
// whose height goes back and forth between a few values (a line of text that comes and goes, a
// card shown and hidden) copies what it drew before instead of drawing its background afresh.
class LookCache {
public:
    // The image for `look` at `size` (logical) and `dpr`: the kept one, or a new transparent
    // image of that size handed to `draw` first.
    const QImage& image(const QString& look, QSize size, qreal dpr, const std::function<void(QImage&)>& draw);
    void clear() { m_entries.clear(); }

    // How many images every cache of this process has drawn so far.
    static long drawn();

    static constexpr qsizetype kept = 4;

private:
    struct Entry {
        QString look;
        QSize size;
        qreal dpr;
        QImage image;
    };
    QList<Entry> m_entries;  // the most recently used first
};
