#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes, and a user's folders hold names that are not UTF-8 (an old
// archive's Latin-1 names). QFile::encodeName/decodeName turn every such byte into U+FFFD, so
// a name read from a folder no longer opens the file it came from, and two names can become
// one. Qt offers no lossless mapping, hence this one: a byte that is not part of valid UTF-8 is
// carried as the lone low surrogate U+DC80 + byte (the mapping Python calls "surrogateescape").
// Valid UTF-8 never decodes to a surrogate, so decode then encode gives back the same bytes,
// and a name that is valid UTF-8 is the same QString it always was.
namespace FileName {

QString decode(const QByteArray& bytes);
QByteArray encode(const QString& name);

// Whether `name` holds bytes that are not UTF-8 (carried as escapes).
bool hasRawBytes(const QString& name);

}  // namespace FileName
