#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The desktop's names for the user's folders: $XDG_CONFIG_HOME/user-dirs.dirs, lines such as
// XDG_DOWNLOAD_DIR="$HOME/Downloads" that a shell would source. The one reader and parser of it
// in the application; pure functions, so every layer may call them.
namespace UserDirs {

// The folder `key` (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR, XDG_DOWNLOAD_DIR) names in the file's
// text `text`, "$HOME" taken as `home`. As in a shell, the last line for a key counts. Nothing
// when the key is absent or its value is not an absolute path. The home folder itself is what
// the desktop writes for a folder switched off; it is given as it is, for the caller to decide.
std::optional<QString> parse(const QByteArray& text, const QString& key, const QString& home);

// The file at `path` through the stored-file reader: a FIFO, a device or a huge file under its
// name reads as no file (said on the console, once for each path and reason); never blocks.
QByteArray readFile(const QString& path);

// What a folder switched off (set to the home itself) stands for to the caller.
enum class SwitchedOff { home, defaultFolder };

// The folder `key` names in $XDG_CONFIG_HOME/user-dirs.dirs, else `defaultName` in the home.
QString folder(const QString& key, const QString& defaultName, SwitchedOff switchedOff);

}  // namespace UserDirs
