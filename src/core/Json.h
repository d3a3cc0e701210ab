#pragma once

#include "core/Result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <functional>
#include <optional>

class QIODevice;

namespace Json {

// Strict field reader for one JSON object. A missing required field or a value of the wrong
// type marks the decoder failed; optional fields accept absence and null.
class Decoder {
public:
    explicit Decoder(const QJsonObject& object) : m_object(object) {}

    QString string(const QString& key);
    double number(const QString& key);
    qint64 integer(const QString& key);  // a JSON number without fraction
    bool boolean(const QString& key);
    QDateTime date(const QString& key);  // seconds since 2001-01-01 UTC
    QUuid uuid(const QString& key);      // hyphenated text
    QJsonArray array(const QString& key);
    QJsonObject object(const QString& key);

    std::optional<QString> optString(const QString& key);
    std::optional<double> optNumber(const QString& key);
    std::optional<qint64> optInteger(const QString& key);
    std::optional<bool> optBoolean(const QString& key);
    std::optional<QDateTime> optDate(const QString& key);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

private:
    std::optional<QJsonValue> required(const QString& key);
    std::optional<QJsonValue> optional(const QString& key);

    QJsonObject m_object;
    bool m_ok = true;
};

bool isInteger(const QJsonValue& value);

// Reads and parses a whole stored file through FileSafety::readStoredFile; nullopt when it is
// missing, unreadable, not a regular file, larger than `maxBytes` (each store's own bound on
// what it holds) or not JSON. A refused file is said on the console.
std::optional<QJsonDocument> readFile(const QString& path, qint64 maxBytes);

// The application's own files (settings, history, learned state, the autostart entry, an
// export), written through FileSafety::writeAtomically at their folder: a reader meets the old
// file or the new one, never a torn one, and a write that fails leaves the old file as it was.
// The folder is made when missing and, unless the user chose it, held to FileSafety::ownFolder's
// rule before anything is written in it; a regular file that stands under the name keeps its
// mode. A link under the name is replaced by the new file and what it led to is never written
// (said once on the console, as the link is gone after). The file is synced before it takes the
// name, the folder after.
struct WriteOptions {
    // 0600 whatever the file had: for a file that may hold a secret.
    bool ownerOnly = false;
    // The folder sync is left to the caller, who writes several files in one folder and then
    // calls FileSafety::syncFolder once.
    bool deferFolderSync = false;
    // A link under the name that leads to a regular file of the user's own is written through:
    // the file at the link's end is replaced in its own folder and the link stays. For the
    // settings file, which users keep in a dotfiles folder linked into place; a link to anything
    // else (a FIFO, a device, a folder, another user's file, nothing) is replaced as any other.
    bool mayWriteThroughOwnLink = false;
    // The folder is one the user picked (an export's destination): made and used as it stands,
    // links and all. Every other folder is one of the application's own and goes through
    // FileSafety::ownFolder before anything is written.
    bool folderChosenByUser = false;
};
Status writeFile(const QString& path, const QByteArray& bytes, const WriteOptions& options = {});
// The same, with the content streamed into `out` by `fill` (a long document written as it is
// made). A failure `fill` returns, or a write to `out` that failed, leaves the old file.
Status writeFile(const QString& path, const std::function<Status(QIODevice& out)>& fill, const WriteOptions& options = {});

// Whether `name` is what a stop mid-save leaves beside one of our files: a save's temporary,
// "<name>.json." and six ASCII letters, or "<name>.json.tmp" of the writer before it.
bool isSaveTemporary(const QByteArray& name);

// Start-up: removes what a stop mid-save left in `folder` (isSaveTemporary; one may hold a copy
// of the settings with the API key). Returns how many.
int removeTemporarySiblings(const QString& folder);

QJsonValue dateValue(const QDateTime& time);

}  // namespace Json
