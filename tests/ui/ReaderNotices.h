#pragma once

// What a screen reader speaks of its own accord, wherever its focus is: a notification (an
// object of the Notification role), by its name, each time the toolkit shows it. The toolkit
// tells a reader of an object coming to show where it sends the object its show event, so the
// show events are heard here, as the toolkit sends them, whoever asked for the showing (the
// announcer's own words, or its window shown again).
#include "ui/accessibility/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

class ReaderNotices : public QObject {
public:
    ReaderNotices()
    {
        // The announcer speaks only while a reader listens: this one.
        Accessibility::install();
        Accessibility::setAnnouncementListener([](QAccessibleEvent&) {});
        qApp->installEventFilter(this);
    }
    ~ReaderNotices() override
    {
        qApp->removeEventFilter(this);
        Accessibility::setAnnouncementListener({});
    }

    QStringList heard;

    // The notifications of `window` a reader finds showing in its tree now.
    static QStringList showingIn(QWidget* window)
    {
        QStringList out;
        collect(QAccessible::queryAccessibleInterface(window), out);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A spontaneous show (a window mapped again by the window manager) tells a reader nothing.
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType()) return false;
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(watched);
        if (shown && shown->role() == QAccessible::Notification) heard << shown->text(QAccessible::Name);
        return false;
    }

private:
    static void collect(QAccessibleInterface* iface, QStringList& out)
    {
        if (!iface) return;
        if (iface->role() == QAccessible::Notification && !iface->state().invisible) out << iface->text(QAccessible::Name);
        for (int i = 0; i < iface->childCount(); ++i) collect(iface->child(i), out);
    }
};
