#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QScreen;
class QWidget;

// The one place that fits the application's top-level windows to the part of their screen that
// windows may use (the screen less its panels, in the same scaled units as the window), so a
// small screen or a large scale factor never leaves an edge, a title bar or a control beyond
// reach. One function per kind of window:
//   fit()            decorated windows (dashboard, settings, recovery): sized only; the window
//                    manager places them and draws their frame
//   keepInside()     frameless panels that place themselves (the HUD)
//   placePopup()     popups anchored at a tray icon, the pointer or a card (the status popover,
//                    the HUD card's track record)
// Platform specifics (the frame an X11 window manager reports) stay behind these.
namespace WindowFit {

// How long a window about to open waits for its window manager to tell its frame, in ms; a
// manager answers in a few, so only one that is stuck or busy makes a window wait this long.
inline constexpr int frameAnswerWait = 1500;

// The usable area of the screen `window` is on (the primary screen when it has none yet).
QRect availableArea(const QWidget& window);

// What a frame of `margins` leaves for the window's content inside `area`.
QSize contentLimit(const QRect& area, const QMargins& margins);

// The frame around `window`: none for frameless windows and popups; on X11 the extents its
// window manager reported for it (or, before that, for another of our windows), else none.
QMargins frameOf(const QWidget& window);

// A decorated window: its size `wanted` and its minimum `minimum`, each cut so that with its frame
// it fits the room it may use: the screen's area, or, while a panel registered with
// shareScreenWith() is shown, the part of the area beside it (unless that part is too narrow to
// show half the window, when the panel may cover part of it). The window manager places it (it
// is opened in the middle of that free part when it has to share; without a window manager, as
// offscreen, it is centred). On X11 its frame is asked for before it is shown (see
// whenFrameKnown); each time the window manager reports a frame for it, it is shrunk, where
// needed, to fit with that frame; and once shown, a frame or title bar its manager left outside
// that room is moved back inside.
void fit(QWidget& window, QSize wanted, QSize minimum);

// Runs `then` (the window's show) once the frame fit() asked for `window` is known, or at once
// when nothing is being asked; never later than frameAnswerWait. Never waits on the spot: `then`
// runs from the event loop when the answer comes.
void whenFrameKnown(QWidget& window, std::function<void()> then);

// Whether fit() asked for the frame of `window` and no answer has come yet.
bool framePending(const QWidget& window);

// A frameless window that places itself: cut to its screen's area and moved back inside it;
// keeps its place when it already lies inside. Cut in height, it grows by `scrollBarWidth` (the
// bar of the content it then scrolls), as far as the area allows.
void keepInside(QWidget& window, int scrollBarWidth = 0);

// Whether `origin` is a place a change of the work area moved the frameless `window` to (kept
// at its corner of what a late panel leaves): the window's owner does not take it for one its
// user chose.
bool movedForWorkArea(const QWidget& window, QPoint origin);

// The side of its anchor a popup opens on when it fits there.
enum class PopupSide { below, above };

// Where a popup of `wanted` size goes beside `anchor` (a tray icon's geometry, a card, or the
// pointer as a 1x1 rectangle when the tray tells no geometry): on the `preferred` side of it
// when it fits there, else on the side with more room; always inside `area` (so never over a
// panel the anchor lies on) and never over the anchor. Cut to the room, a popup that has to
// scroll grows by `scrollBarWidth`.
QRect popupPlacement(const QRect& anchor, const QRect& area, QSize wanted, int scrollBarWidth,
                     PopupSide preferred = PopupSide::below);

// Sizes and moves `popup` to popupPlacement() within the area of the screen under `anchor`; while
// it is open, placed so again each time that area changes.
void placePopup(QWidget& popup, const QRect& anchor, QSize wanted, int scrollBarWidth,
                PopupSide preferred = PopupSide::below);

// Registers the panel that stays on screen beside the application's windows (the HUD); nullptr
// forgets it. While it is shown, fit() keeps decorated windows out of it.
void shareScreenWith(QWidget* panel);

// The part of `area` beside `taken` (left of, right of, above or below it) that shows the most of
// a window of `wanted` size; `area` itself when `taken` lies outside it.
QRect roomBeside(const QRect& area, const QRect& taken, QSize wanted);

// Where a frameless panel at `panel` goes when it is shown over a decorated window whose frame is
// `window` (its title bar the top `titleBar` rows of it), within `area`: where it is when it
// covers none of the window; else beside the window, wholly, on the side it moves least to; else
// (the area too small for both) along the window's right edge below its title bar, where it hides
// the least of it.
QRect panelBeside(const QRect& area, const QRect& window, int titleBar, const QRect& panel);

}  // namespace WindowFit
