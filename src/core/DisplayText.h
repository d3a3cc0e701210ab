#pragma once

#include <QString>

// Text that comes from outside (a model's reply, a process or file name, a line another program
// wrote) is shown as the characters it holds, never as instructions to the screen: the one place
// that decides which characters could reorder, hide or forge what surrounds them.
namespace DisplayText {

// Characters that steer the direction of the text around them (embeddings, overrides, isolates
// and the invisible direction marks). Shown as they came, a right-to-left override reverses the
// rest of the line it lands in.
bool isDirectionControl(char32_t c);

// How much of the layout the text may keep.
enum class Lines {
    single,    // one line: a name, a title
    multiple,  // a block: prose such as a model's reply
};

// Longer than any name a file system or process table gives, short enough that a hostile one
// cannot make a view shape megabytes.
inline constexpr qsizetype maxLineGraphemes = 1024;
inline constexpr qsizetype maxBlockGraphemes = 100'000;

// `foreign` as text fit to show, the same in every view (a list row, a window title, a
// notification, a chat bubble, the HUD):
// - direction controls (embeddings, overrides, isolates, marks) are shown by their number,
//   "<U+202E>", "<U+200E>" (but for the isolates below): none can reverse what follows it, and
//   none passes unseen;
// - other control characters (C0, DEL, C1) and the invisible ones (zero-width space and joiners,
//   word joiner, byte order mark, soft hyphen, fillers, tags...) are shown by their number,
//   "<U+001B>", "<U+200B>", which every font draws; a joiner between two non-ASCII letters or
//   inside an emoji, a variation selector after a non-ASCII character and a flag's tags stay, as
//   they change what is drawn;
// - on one line, line and paragraph breaks (CR LF one) and tabs become a space: the lines
//   joined; a line holding right-to-left letters is wrapped in a left-to-right isolate
//   (U+2066 .. U+2069), so it reorders only within itself (a line shown already keeps its one
//   wrap: showing it again changes nothing);
// - in a block, breaks become line feeds and tabs stay, and a left-to-right isolate closed on
//   its line is kept: a block may hold names shown as above;
// - past `maxGraphemes` graphemes (the line's or block's bound when negative) the text is cut
//   and ends in "…".
QString shown(const QString& foreign, Lines lines = Lines::single, qsizetype maxGraphemes = -1);

// `text` for a console or a log file: every control character, direction control and line or
// paragraph separator written as an escape (\n, \r, \xNN, \u{NNNN}), so one call writes one line
// that cannot move the cursor, colour the terminal or reverse what follows it.
QString escaped(const QString& text);

}  // namespace DisplayText
