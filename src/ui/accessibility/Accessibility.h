#pragma once

#include <QVariant>

#include <functional>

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

// Drawing that carries nothing to read (an icon beside its label, a veil, a frame): left out of
// its parent's accessible children.
void markDecoration(QWidget* widget);
bool isDecoration(const QWidget* widget);

// Tells a reader that `view`'s figure is now `value` (its name follows it); nothing while its
// window is not shown.
void announceValue(QWidget* view, const QVariant& value);
// Tells a reader that what `view` reads as (a drawn pane's text) has changed; nothing while its
// window is not shown.
void announceName(QWidget* view);

// Qt hands an announcement on only while a reader is active; a listener set here hears every
// one announceValue() makes all the same (for a test, which has no reader).
void setAnnouncementListener(std::function<void(const QAccessibleEvent&)> listener);

}  // namespace Accessibility
