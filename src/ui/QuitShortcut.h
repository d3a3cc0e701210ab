#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>

// The application's one owner of its keyboard shortcuts. Ctrl+Q quits from every window of the
// application: the dashboard, the settings window, the popover, the HUD, the recovery window and
// any dialog; further application shortcuts (Ctrl+, for Settings) are added with add() and reach
// every window the same way. It watches the key presses of the whole application, so no window
// needs a menu of its own for them. While `locked` answers true (the Snooze Guard alert or
// blackout is up, and only its dismissal shortcut may act) each of these key presses is taken
// and does nothing.
class QuitShortcut final : public QObject {
    Q_OBJECT
public:
    static inline const QKeySequence sequence{Qt::CTRL | Qt::Key_Q};
    static inline const QKeySequence settingsSequence{Qt::CTRL | Qt::Key_Comma};
    // Brings the keyboard to the desktop HUD.
    static inline const QKeySequence hudSequence{Qt::CTRL | Qt::SHIFT | Qt::Key_H};

    // `quit` runs once the key press has been handled, on the main loop.
    explicit QuitShortcut(std::function<void()> quit, std::function<bool()> locked = {}, QObject* parent = nullptr);
    ~QuitShortcut() override;

    // One more application shortcut (one key with its modifiers); `action` runs on the main
    // loop once the key press has been handled.
    void add(const QKeySequence& sequence, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        QKeyCombination keys;
        std::function<void()> action;
    };
    QList<Binding> m_bindings;
    std::function<bool()> m_locked;
};
