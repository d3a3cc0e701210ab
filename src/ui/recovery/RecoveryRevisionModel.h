#pragma once

#include "guards/WorkRecovery.h"

#include <QAbstractListModel>

#include <functional>

// The selected file's revisions, newest first.
class RecoveryRevisionModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the capture date; UserRole: the revision file; AccessibleText: what a reader
    // hears of the row (see setSpoken).
    QVariant data(const QModelIndex& index, int role) const override;

    void setRevisions(QList<WorkRecovery::SnapshotRevision> revisions);
    const QList<WorkRecovery::SnapshotRevision>& revisions() const { return m_revisions; }
    const WorkRecovery::SnapshotRevision& revision(int row) const { return m_revisions.at(row); }
    int rowOf(const QString& id) const;
    // The clock the capture dates are read on (the Time setting).
    void setUse24Hour(bool use24Hour);
    // What a reader is told of a revision: its date, age and size, as the row draws them.
    void setSpoken(std::function<QString(const WorkRecovery::SnapshotRevision&)> spoken) { m_spoken = std::move(spoken); }

private:
    QList<WorkRecovery::SnapshotRevision> m_revisions;
    bool m_use24Hour = true;
    std::function<QString(const WorkRecovery::SnapshotRevision&)> m_spoken;
};
