#include "ui/QuitShortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>

QuitShortcut::QuitShortcut(std::function<void()> quit, std::function<bool()> locked, QObject* parent)
    : QObject(parent), m_locked(std::move(locked))
{
    add(sequence, std::move(quit));
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitShortcut::~QuitShortcut()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void QuitShortcut::add(const QKeySequence& keys, std::function<void()> action)
{
    if (keys.isEmpty()) return;
    m_bindings.append(Binding{keys[0], std::move(action)});
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        for (const Binding& binding : std::as_const(m_bindings)) {
            if (key->key() != binding.keys.key() || modifiers != binding.keys.keyboardModifiers()) continue;
            const bool locked = m_locked && m_locked();
            if (!locked && !key->isAutoRepeat() && binding.action)
                QMetaObject::invokeMethod(this, binding.action, Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
