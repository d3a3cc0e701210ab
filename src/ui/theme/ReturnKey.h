#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

// Return and Enter act on the themed buttons as Space does. QAbstractButton takes Space alone
// (Return is a dialog's default button's); the application's buttons are pressed by either, as
// the keyboard users of a desktop expect.
namespace ReturnKey {

// Return or Enter, with no modifier but the keypad's.
inline bool isPlain(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// Presses `button` for a plain Return or Enter (once per press, not while the key repeats) and
// says the key was taken; any other key is left to the button.
inline bool press(QAbstractButton& button, const QKeyEvent* key)
{
    if (!isPlain(key)) return false;
    if (!key->isAutoRepeat() && button.isEnabled()) button.click();
    return true;
}

// The same for buttons of the toolkit's own (a QPushButton outside a dialog takes Space alone):
// installed as an event filter on each, Return and Enter press it.
class Presses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        return button && press(*button, static_cast<QKeyEvent*>(event));
    }
};

}  // namespace ReturnKey
