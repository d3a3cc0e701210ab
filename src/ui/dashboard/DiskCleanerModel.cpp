#include "ui/dashboard/DiskCleanerModel.h"

#include "core/AppSettings.h"
#include "core/CFormat.h"

#include <algorithm>

namespace DiskCleanerModel {

Content content(bool isScanning, bool isCleaning, bool hasScanned, bool resultsEmpty)
{
    if (isScanning) return Content::scanning;
    if (isCleaning) return Content::cleaning;
    if (!hasScanned) return Content::prompt;
    return resultsEmpty ? Content::clean : Content::results;
}

QString freeSpaceText(uint64_t freeBytes, const AppSettings& settings)
{
    return settings.formatStorageSize(double(freeBytes), true) + QStringLiteral(" free on disk");
}

uint64_t selectedBytes(const QList<CleanupTarget>& results, const QSet<QUuid>& selected)
{
    uint64_t sum = 0;
    for (const CleanupTarget& t : results)
        if (selected.contains(t.id)) sum += t.sizeBytes;
    return sum;
}

QString selectionButtonText(qsizetype selectedCount, qsizetype listedCount)
{
    return selectedCount == listedCount ? QStringLiteral("Deselect All") : QStringLiteral("Select All");
}

QString cleanButtonText(uint64_t bytes, const AppSettings& settings)
{
    return QStringLiteral("Clean Selected (") + settings.formatStorageSize(double(bytes), true) + QStringLiteral(")");
}

QString confirmMessage(uint64_t bytes, const AppSettings& settings)
{
    // Items go to the Trash, so the message says so rather than promising a permanent delete.
    return QStringLiteral("This will move ") + settings.formatStorageSize(double(bytes), true) +
           QStringLiteral(" of cache and temporary files to the Trash.");
}

QString canFreeText(uint64_t bytes, const AppSettings& settings)
{
    return QStringLiteral("Can free: ") + settings.formatStorageSize(double(bytes), true);
}
QString selectedText(uint64_t bytes, const AppSettings& settings)
{
    return QStringLiteral("Selected: ") + settings.formatStorageSize(double(bytes), true);
}
QString freedText(uint64_t bytes, const AppSettings& settings)
{
    return QStringLiteral("Moved ") + settings.formatStorageSize(double(bytes), true) + QStringLiteral(" to the Trash");
}

QString cleanOutcomeText(uint64_t bytesMoved, uint64_t promised, const std::optional<Trash::NoRoom>& noRoom,
                         int otherFailures, const QString& otherReason, const AppSettings& settings)
{
    if (!noRoom && otherFailures == 0) return freedText(bytesMoved, settings);
    const bool binary = settings.storageUnitBinary();
    QString text = QStringLiteral("Moved ") + settings.formatStorageSize(double(bytesMoved), true) + QStringLiteral(" of ") +
                   settings.formatStorageSize(double(std::max(promised, bytesMoved)), true) + QStringLiteral(" to the Trash: ");
    QStringList why;
    if (noRoom) why << Trash::noRoomText(*noRoom, binary);
    if (otherFailures > 0) {
        QString failed = (otherFailures == 1 ? QStringLiteral("1 item") : QString::number(otherFailures) + QStringLiteral(" items")) +
                         (noRoom ? QStringLiteral(" more") : QString()) + QStringLiteral(" could not be moved");
        if (!otherReason.isEmpty()) failed += QStringLiteral(" (") + otherReason + QLatin1Char(')');
        why << failed;
    }
    return text + why.join(QStringLiteral("; "));
}

QString cannotLandText(const Trash::NoRoom& room, const AppSettings& settings)
{
    return QStringLiteral("Cannot go to the Trash: ") + Trash::noRoomText(room, settings.storageUnitBinary());
}

bool isSelectable(const CleanupTarget& target) { return target.category != CleanupCategory::trashBin; }

qsizetype selectableCount(const QList<CleanupTarget>& results)
{
    return std::count_if(results.begin(), results.end(), [](const CleanupTarget& t) { return isSelectable(t); });
}

uint64_t cleanableBytes(const QList<CleanupTarget>& results)
{
    uint64_t sum = 0;
    for (const CleanupTarget& t : results) {
        if (isSelectable(t)) sum += t.sizeBytes;
    }
    return sum;
}

}  // namespace DiskCleanerModel
