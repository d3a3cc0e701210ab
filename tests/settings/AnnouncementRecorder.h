#pragma once

// The change events the views send, as the accessibility bus receives them. The toolkit hands
// its update handler nothing while no reader is active (always so on the offscreen platform), so
// the events are heard where the views send them.
#include "ui/accessibility/Accessibility.h"

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class AnnouncementRecorder {
public:
    struct Event {
        QPointer<QObject> object;
        QAccessible::Event type;
        QVariant value;       // a value change's value
        QString name;         // the object's name as a reader reads it when the event arrives
        QString description;  // and its description
    };

    AnnouncementRecorder()
    {
        self() = this;
        Accessibility::setAnnouncementListener([](QAccessibleEvent& e) { handle(&e); });
    }
    ~AnnouncementRecorder()
    {
        Accessibility::setAnnouncementListener({});
        self() = nullptr;
    }
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

    void clear() { m_events.clear(); }
    QList<Event> of(const QObject* object, QAccessible::Event type) const
    {
        QList<Event> out;
        for (const Event& e : m_events)
            if (e.object == object && e.type == type) out << e;
        return out;
    }
    // Every change event `object` sent, of any kind.
    qsizetype changesOf(const QObject* object) const
    {
        qsizetype n = 0;
        for (const Event& e : m_events)
            if (e.object == object) ++n;
        return n;
    }

private:
    static AnnouncementRecorder*& self()
    {
        static AnnouncementRecorder* recorder = nullptr;
        return recorder;
    }
    static void handle(QAccessibleEvent* e)
    {
        AnnouncementRecorder* r = self();
        if (!r || !e->object()) return;
        const QAccessible::Event type = e->type();
        if (type != QAccessible::ValueChanged && type != QAccessible::NameChanged && type != QAccessible::DescriptionChanged &&
            type != QAccessible::TextUpdated)
            return;
        Event out{e->object(), type, {}, {}, {}};
        if (type == QAccessible::ValueChanged) out.value = static_cast<QAccessibleValueChangeEvent*>(e)->value();
        if (QAccessibleInterface* i = e->accessibleInterface()) {
            out.name = i->text(QAccessible::Name);
            out.description = i->text(QAccessible::Description);
        }
        r->m_events << out;
    }

    QList<Event> m_events;
};
