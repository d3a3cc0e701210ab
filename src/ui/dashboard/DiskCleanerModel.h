#pragma once

#include "core/Models.h"
#include "core/Trash.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>

// The Disk tab's texts and which of its content states shows, from the cleaner's published
// state and the view's own selection.
class AppSettings;

namespace DiskCleanerModel {

enum class Content { prompt, scanning, cleaning, clean, results };

Content content(bool isScanning, bool isCleaning, bool hasScanned, bool resultsEmpty);

// "79 GB free on disk": the size in the unit the Storage setting names.
QString freeSpaceText(uint64_t freeBytes, const AppSettings& settings);
// Sizes of the listed targets whose id is selected; ids no longer listed add nothing.
uint64_t selectedBytes(const QList<CleanupTarget>& results, const QSet<QUuid>& selected);
QString selectionButtonText(qsizetype selectedCount, qsizetype listedCount);
// Every size below is written in the unit the Storage setting names, as freeSpaceText's.
QString cleanButtonText(uint64_t selectedBytes, const AppSettings& settings);
QString confirmMessage(uint64_t selectedBytes, const AppSettings& settings);
QString canFreeText(uint64_t reclaimableBytes, const AppSettings& settings);
QString selectedText(uint64_t selectedBytes, const AppSettings& settings);
// What the last clean actually moved into the Trash: the space returns when the Trash is emptied.
QString freedText(uint64_t bytesMoved, const AppSettings& settings);
// The line a clean ends with, in the tab and in History: what moved and, where entries stayed,
// of how much that was promised and why: the Trash's disk had no room for a copy of them
// (`noRoom`), or `otherFailures` entries could not be moved (the first one's `otherReason`).
QString cleanOutcomeText(uint64_t bytesMoved, uint64_t promised, const std::optional<Trash::NoRoom>& noRoom,
                         int otherFailures, const QString& otherReason, const AppSettings& settings);
// The warning a listed row gives beforehand when its entries cannot land in the Trash.
QString cannotLandText(const Trash::NoRoom& room, const AppSettings& settings);
// The Trash is measured and listed but never cleaned here: it is emptied from the file manager.
bool isSelectable(const CleanupTarget& target);
qsizetype selectableCount(const QList<CleanupTarget>& results);
// What a clean here can free: the listed targets that can be selected (never the Trash).
uint64_t cleanableBytes(const QList<CleanupTarget>& results);

inline const QString title = QStringLiteral("DISK CLEANUP");
inline const QString scanningText = QStringLiteral("Scanning directories...");
inline const QString cleaningText = QStringLiteral("Moving to the Trash...");
inline const QString promptText = QStringLiteral("Scan your disk to find cleanable cache and temporary files.");
inline const QString scanNow = QStringLiteral("Scan Now");
inline const QString cleanTitle = QStringLiteral("Your disk is clean!");
inline const QString cleanHint = QStringLiteral("No significant cache or temp files found.");
inline const QString rescan = QStringLiteral("Re-scan");
inline const QString confirmTitle = QStringLiteral("Confirm Cleanup");
inline const QString trashNote = QStringLiteral("Empty the Trash from the file manager to free this space");

}  // namespace DiskCleanerModel
