#include "ui/FocusPlace.h"

#include <QApplication>
#include <QList>
#include <QWidget>

#include <algorithm>

namespace {

// The controls inside `host` the keyboard can reach, in the order Tab visits them.
QList<QWidget*> focusable(QWidget* host)
{
    QList<QWidget*> found;
    for (QWidget* w = host->nextInFocusChain(); w && w != host; w = w->nextInFocusChain()) {
        if (!host->isAncestorOf(w) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (!w->isEnabled() || !w->isVisibleTo(host->window())) continue;
        if (!found.contains(w)) found << w;
    }
    return found;
}

bool sameKind(const QWidget* w, const QByteArray& className, const QString& name)
{
    return className == w->metaObject()->className() && name == w->objectName();
}

}  // namespace

FocusPlace FocusPlace::inside(QWidget* host)
{
    FocusPlace place;
    QWidget* focused = QApplication::focusWidget();
    if (!host || !focused || !host->isAncestorOf(focused)) return place;
    place.m_class = focused->metaObject()->className();
    place.m_name = focused->objectName();
    const QList<QWidget*> controls = focusable(host);
    place.m_position = int(controls.indexOf(focused));
    place.m_rank = 0;
    for (QWidget* w : controls) {
        if (w == focused) break;
        if (sameKind(w, place.m_class, place.m_name)) ++place.m_rank;
    }
    return place;
}

void FocusPlace::restore(QWidget* host) const
{
    if (isEmpty() || !host) return;
    const QList<QWidget*> controls = focusable(host);
    if (controls.isEmpty()) return;
    QList<QWidget*> alike;
    for (QWidget* w : controls)
        if (sameKind(w, m_class, m_name)) alike << w;
    QWidget* target = nullptr;
    if (!alike.isEmpty()) target = alike.value(m_rank, alike.last());
    else target = controls.value(std::max(0, m_position), controls.last());
    target->setFocus(Qt::OtherFocusReason);
}
