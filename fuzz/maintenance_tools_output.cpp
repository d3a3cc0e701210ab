// What the maintenance tools print (the snapshot list, the wake log) and the snapshot tool's
// configuration, as the maintenance tools parse them.
#include "FuzzSupport.h"

#include "actions/MaintenanceTools.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    (void)MaintenanceTools::parseSnapshotList(text);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)MaintenanceTools::splitCsvLine(line);
        (void)MaintenanceTools::parseSnapshotLine(line, {.number = 0, .date = 2});
    }
    (void)MaintenanceTools::snapperAllowsUser(text, QStringLiteral("user"), {QStringLiteral("wheel")});
    (void)MaintenanceTools::parseWakeLog(text, 24, QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    return 0;
}
