#include "ui/recovery/RecoveryFileModel.h"

#include "core/DisplayText.h"
#include "ui/recovery/RecoveryFileRow.h"
#include "ui/theme/PlainText.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <numeric>

std::shared_ptr<const RecoveryFileModel::Listing> RecoveryFileModel::Listing::of(QList<WorkRecovery::RecoverableFile> files,
                                                                                 const QString& query)
{
    auto out = std::make_shared<Listing>();
    out->lowered.reserve(files.size());
    out->index.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        out->lowered.append(files[i].originalPath.toLower());
        out->index.insert(files[i].id, int(i));
    }
    out->files = std::move(files);
    out->query = query;
    out->rows = rowsFor(*out, query);
    return out;
}

RecoveryFileModel::RecoveryFileModel(QObject* parent) : QAbstractListModel(parent), m_listing(Listing::of({})) {}

RecoveryFileModel::~RecoveryFileModel() = default;

int RecoveryFileModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant RecoveryFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const WorkRecovery::RecoverableFile& f = file(index.row());
    switch (role) {
    case Qt::DisplayRole: return DisplayText::shown(QFileInfo(f.originalPath).fileName());
    case Qt::ToolTipRole: return PlainText::toolTip(DisplayText::shown(f.originalPath));
    case Qt::UserRole: return f.id;
    default: return {};
    }
}

void RecoveryFileModel::setListing(SharedListing listing)
{
    if (!listing) listing = Listing::of({});
    beginResetModel();
    SharedListing old = std::exchange(m_listing, std::move(listing));
    // The rows the listing came with are shared, not copied; a query typed while it was being
    // read is applied here.
    m_rows = m_listing->query == m_query ? m_listing->rows : rowsFor(*m_listing, m_query);
    endResetModel();
    // Nothing on this thread reads the old listing any more.
    release(std::move(old));
}

void RecoveryFileModel::release(SharedListing listing)
{
    if (listing) QThreadPool::globalInstance()->start([listing = std::move(listing)]() mutable { listing.reset(); });
}

void RecoveryFileModel::setQuery(const QString& query)
{
    if (query == m_query) return;
    beginResetModel();
    m_query = query;
    m_rows = m_query == m_listing->query ? m_listing->rows : rowsFor(*m_listing, m_query);
    endResetModel();
}

QList<int> RecoveryFileModel::rowsFor(const Listing& listing, const QString& query)
{
    QList<int> rows;
    if (query.isEmpty()) {
        rows.resize(listing.files.size());
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    const QString q = query.toLower();
    for (qsizetype i = 0; i < listing.lowered.size(); ++i) {
        if (listing.lowered.at(i).contains(q)) rows.append(int(i));
    }
    return rows;
}

QList<WorkRecovery::RecoverableFile> RecoveryFileModel::shown() const
{
    QList<WorkRecovery::RecoverableFile> out;
    out.reserve(m_rows.size());
    for (int i : m_rows) out.append(m_listing->files.at(i));
    return out;
}

int RecoveryFileModel::rowOf(const QString& bucket) const
{
    const auto it = m_listing->index.constFind(bucket);
    if (it == m_listing->index.constEnd()) return -1;
    // Rows keep the listing's order, so the row is found by halving.
    const auto row = std::lower_bound(m_rows.begin(), m_rows.end(), *it);
    return row != m_rows.end() && *row == *it ? int(row - m_rows.begin()) : -1;
}

const WorkRecovery::RecoverableFile* RecoveryFileModel::find(const QString& bucket) const
{
    const auto it = m_listing->index.constFind(bucket);
    return it == m_listing->index.constEnd() ? nullptr : &m_listing->files.at(*it);
}
