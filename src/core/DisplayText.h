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
    single,    // one line: line breaks and tabs are shown, not followed
    multiple,  // a block: line and paragraph breaks and tabs are kept
};

// `foreign` as text fit to show: direction controls are dropped; C0 controls (and DEL) are shown
// as their visible control pictures (U+2400..), C1 controls as U+FFFD; line and paragraph
// separators (U+2028, U+2029) and carriage returns become line breaks in a block and a visible
// newline symbol on one line.
QString shown(const QString& foreign, Lines lines = Lines::single);

// `text` for a console or a log file: every control character, direction control and line or
// paragraph separator written as an escape (\n, \r, \xNN, \u{NNNN}), so one call writes one line
// that cannot move the cursor, colour the terminal or reverse what follows it.
QString escaped(const QString& text);

}  // namespace DisplayText
