#pragma once

#include <QStringList>
#include <QVariant>

#include <functional>

class QAbstractItemView;
class QAccessibleEvent;
class QWidget;

// What a screen reader finds in the application's own views. The painted views draw their
// figures themselves, so Qt has nothing to tell a reader about them: each kind of view gets an
// interface here, fed from what the view shows.
namespace Accessibility {

// Registers the views' interfaces. Call once, before the first window is built (the toolkit
// keeps the first interface it hands out for an object).
void install();

// A popup stays out of the application's accessible children in Qt; one given here is listed
// among them while it is shown.
void exposePopup(QWidget* popup);

// A text `view` paints itself (a headline, a prompt), put in the tree where it is painted: a child
// that draws nothing and takes no input, read as `read` says. The view places it over its text
// and hides it while the text is not painted.
QWidget* spokenText(QWidget* view, std::function<QString()> read);

// A view that draws a chart of its own: read as a chart called `name`, described by what it
// shows now. Call before the view is first shown (the toolkit keeps the first interface it hands
// out for an object).
void readAsChart(QWidget* view, std::function<QString()> name, std::function<QString()> description);

// What a reader is told of the rows of a list its delegate paints, and what it may do with them.
struct RowReading {
    std::function<QString(int row)> name;
    std::function<QString(int row)> description;
    // The row's actions, by the names a reader speaks; none for a row that offers none.
    std::function<QStringList(int row)> actions;
    // The key that runs `action` on the selected row, if any.
    std::function<QString(int row, const QString& action)> key;
    std::function<void(int row, const QString& action)> act;
};

// A list whose delegate paints its rows: each row an item a reader can stop on, named and
// described as `reading` says, selected where the view's current row is, with its own actions
// (not the bare "Toggle" the toolkit gives every cell). A row whose reading changes is told as
// announce() tells a view. Call once the view has its model, before it is first shown (the
// toolkit keeps the first interface it hands out for an object).
void readRows(QAbstractItemView* view, RowReading reading);

// A list Qt reads by itself (its model's rows as cells): a reader that comes to it (by Tab, or
// back from a question) hears its current row, not only the list. Call once.
void tellCurrentRowOnFocus(QAbstractItemView* view);

// Drawing that carries nothing to read (an icon beside its label, a veil, a frame): left out of
// its parent's accessible children.
void markDecoration(QWidget* widget);
bool isDecoration(const QWidget* widget);

// Tells a reader that what `view` exposes (its name, description, value or text) has changed.
// A reader keeps what it read and relies on these events, so every view whose reading changes
// calls this where it takes the new reading. Each change is told once: nothing when the view
// reads as it did when it was last announced, and nothing while its window is not shown.
void announce(QWidget* view);

// Tells a reader `text` at once, said as a notification of `view`'s window, wherever the focus
// is. A reader speaks the changes of the focused object only: what a line shows apart from the
// focus (the outcome of a key pressed in a list, a list held still) is said through here as
// well, and said again when asked again with the same words. Nothing while `view` is not shown.
void sayNow(QWidget* view, const QString& text);

// While `window` holds the keyboard for itself (the Snooze Guard alert and blackout), a reader
// hears of nothing else: announce() tells nothing about views of other windows (their change is
// told once the hold ends), and the toolkit's own events about other windows (a window shown or
// activated, a focus moved) are not passed on. nullptr ends the hold.
void holdAttention(QWidget* window);
QWidget* attentionHolder();

// The toolkit hands an event on only while a reader is active (an update handler installed in
// the toolkit is not asked either, on a platform without a bridge such as the offscreen one); a
// listener set here hears every event announce() sends all the same, for a test.
void setAnnouncementListener(std::function<void(QAccessibleEvent&)> listener);

}  // namespace Accessibility
