#pragma once

#include "guards/WorkRecovery.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

// The recovery window's file list: every protected file the store holds, and the rows the
// filter shows. A new listing or a new filter is one reset; the view paints only the rows in
// sight, so ten thousand files cost no more to show than ten.
class RecoveryFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    // What a listing hands over, made in full where the store was read, off the main thread,
    // and never changed after: the files, newest first; each path in lower case for the filter;
    // where each bucket is; and the rows the query it was made for shows. The window takes it
    // as it is, so taking ten thousand files costs the main thread what taking ten does.
    struct Listing {
        QList<WorkRecovery::RecoverableFile> files;
        QStringList lowered;
        QHash<QString, int> index;  // bucket -> index into files
        QString query;
        QList<int> rows;  // indices into files that `query` shows, in order
        static std::shared_ptr<const Listing> of(QList<WorkRecovery::RecoverableFile> files, const QString& query = {});
    };
    using SharedListing = std::shared_ptr<const Listing>;

    explicit RecoveryFileModel(QObject* parent = nullptr);
    ~RecoveryFileModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the file name; tool tip: the full path, escaped; UserRole: the bucket.
    QVariant data(const QModelIndex& index, int role) const override;

    // The listing replaced is let go of on a worker thread.
    void setListing(SharedListing listing);
    // Drops a listing on a worker thread: freeing ten thousand files costs as much as making them.
    static void release(SharedListing listing);
    // Rows whose path, in lower case, holds the query in lower case; an empty query shows all.
    void setQuery(const QString& query);

    const QList<WorkRecovery::RecoverableFile>& entries() const { return m_listing->files; }
    const WorkRecovery::RecoverableFile& file(int row) const { return m_listing->files.at(m_rows.at(row)); }
    QList<WorkRecovery::RecoverableFile> shown() const;
    // The row showing this bucket, or -1 when the filter hides it or it is not listed.
    int rowOf(const QString& bucket) const;
    // The listed file of this bucket, or null.
    const WorkRecovery::RecoverableFile* find(const QString& bucket) const;

private:
    static QList<int> rowsFor(const Listing& listing, const QString& query);

    SharedListing m_listing;
    QString m_query;
    QList<int> m_rows;  // indices into m_listing->files, in order
};
