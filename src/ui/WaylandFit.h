#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Window sizing where the compositor alone places windows (Wayland): a client cannot learn or
// set its position, and the output's "available" area is the whole output, because compositors
// do not tell clients where their panels are. So only the size is chosen: small enough that the
// window, with the decorations it draws itself, fits the output less a panel's room wherever
// the compositor puts it.
namespace WaylandFit {

// The room left for a panel, dock or top bar the compositor does not report, on each axis: the
// usual desktop panels and bars are 24 to 48 px thick, on any edge.
inline constexpr int panelReserve = 48;

// The decorations a window draws itself, until it has them: a title bar and thin borders.
// Compositors that draw the frame themselves report none; this room is kept for their title bar.
inline constexpr QMargins assumedDecorations{4, 32, 4, 4};

// Whether windows of this process are placed by a Wayland compositor.
bool applies();

// The content size a window may take on an output of `output` with `decorations` around it,
// after the panel's room is left free.
QSize contentLimit(QSize output, QMargins decorations);

// The decorations around `window`: the platform's once it has them, else assumedDecorations.
QMargins decorationsOf(const QWidget& window);

// Sizes `window` to `wanted` and its minimum to `minimum`, each cut to what its output leaves;
// places nothing. Each time the window is shown, the size is cut again with its real decorations.
void fit(QWidget& window, QSize wanted, QSize minimum);

// Cuts a window's size (and minimum) to what its output leaves with its decorations. Cut in
// height, it grows by `scrollBarWidth` (the bar of the content it then scrolls), as far as that
// room allows.
void keepInside(QWidget& window, int scrollBarWidth = 0);

// `wanted` cut to `limit`; cut in height, it first grows by `scrollBarWidth`.
QSize cutToRoom(QSize wanted, QSize limit, int scrollBarWidth);

// Gives a window that has no size of its own to choose (a popover) one size, its content's cut
// to what its output leaves, as both its minimum and its maximum: tiling compositors float such
// a window at that size instead of stretching it over a tile.
void fixSize(QWidget& window, QSize wanted, int scrollBarWidth);

}  // namespace WaylandFit
