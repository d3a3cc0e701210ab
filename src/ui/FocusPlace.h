#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

class QWidget;

// Where the keyboard is inside a part of a window that is built again under the user (rows read
// anew from a store). Taken before the old rows go, it gives the focus afterwards to the same
// control of the new rows: the one of the same kind and name, at the same rank among those. A
// reader then stays where it was, instead of following the focus to whatever came next in the
// window when the old control was hidden.
class FocusPlace {
public:
    // The control inside `host` that has the keyboard now; an empty place when none has.
    static FocusPlace inside(QWidget* host);

    bool isEmpty() const { return m_rank < 0; }
    // Focuses the same control among what `host` holds now: of the same class and object name, the
    // one of the same rank among those, else the last of them; without any such control, the one
    // at the same position among the focusable controls (or the last). Does nothing for an empty
    // place or a host without focusable controls.
    void restore(QWidget* host) const;

private:
    QByteArray m_class;
    QString m_name;
    int m_rank = -1;      // among the host's controls of that class and name
    int m_position = -1;  // among all the host's focusable controls
};
