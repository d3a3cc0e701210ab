#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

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

}  // namespace ReturnKey
