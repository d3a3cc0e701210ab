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

// `foreign` as text fit to show, the same in every view (a list row, a window title, a
// notification, a chat bubble):
// - C0 controls and DEL are shown as their control pictures (U+2400.., U+2421) and C1 controls
//   as "<U+0085>", so nothing reaches the screen as a control;
// - on one line (a name), a line feed is shown as ⏎, a line or paragraph separator too, a
//   carriage return and a tab as their pictures, and a direction control as "<U+202E>": what a
//   name holds stays in sight, and two names that differ only in one never look alike;
// - in a block (prose such as a model's reply), line feeds, carriage returns and line or
//   paragraph separators become line breaks (CR LF one), tabs stay, and direction controls are
//   dropped: a reply in a right-to-left script carries marks of its own, and without them
//   nothing can reorder what surrounds it.
QString shown(const QString& foreign, Lines lines = Lines::single);

// `text` for a console or a log file: every control character, direction control and line or
// paragraph separator written as an escape (\n, \r, \xNN, \u{NNNN}), so one call writes one line
// that cannot move the cursor, colour the terminal or reverse what follows it.
QString escaped(const QString& text);

}  // namespace DisplayText
