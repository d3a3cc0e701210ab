#include "ui/recovery/RecoveryRevisionRow.h"

#include "core/ByteCountFormatter.h"
#include "core/Clock.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/recovery/RecoveryRevisionModel.h"
#include "ui/recovery/RecoveryRowPlate.h"
#include "ui/recovery/RecoveryView.h"
#include "core/AppSettings.h"
#include "core/ClockText.h"
#include "ui/theme/SymbolIcon.h"
#include "ui/theme/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kIcon = 16;

struct Fonts {
    QFont date = DashboardStyle::font(12.5, QFont::Medium);
    QFont detail = DashboardStyle::font(10);
};
const Fonts& fonts()
{
    static const Fonts f;
    return f;
}

}  // namespace

RecoveryRevisionRow::RecoveryRevisionRow(ThemeManager& themes, const Clock& clock, const AppSettings& settings, QObject* parent)
    : QStyledItemDelegate(parent), m_themes(themes), m_clock(clock), m_settings(settings)
{
}

RecoveryRevisionRow::Texts RecoveryRevisionRow::texts(const WorkRecovery::SnapshotRevision& revision, const QDateTime& now,
                                                      bool use24Hour, bool binaryStorage)
{
    const QString date = RecoveryView::dateText(revision.capturedAt, use24Hour);
    const QString age = ClockText::age(revision.capturedAt, now, use24Hour);
    const QString size = formatStorageSize(double(revision.bytes), binaryStorage);
    return {date, age + QStringLiteral(" \u2014 ") + size, date + QStringLiteral(", ") + age + QStringLiteral(", ") + size};
}

QSize RecoveryRevisionRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const Fonts& f = fonts();
    return {option.rect.width(), 2 * kPadV + QFontMetrics(f.date).height() + 2 + QFontMetrics(f.detail).height()};
}

void RecoveryRevisionRow::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const RecoveryRevisionModel*>(index.model());
    const Texts t = texts(model->revision(index.row()), m_clock.now(), m_settings.use24HourTime(), m_settings.storageUnitBinary());
    const PaletteTheme& theme = m_themes.current();
    const Fonts& f = fonts();
    const QRect r = option.rect;

    p->save();
    paintRecoveryRowPlate(*p, option, theme);
    const QRectF icon(r.left() + kPadH, r.center().y() - kIcon / 2.0, kIcon, kIcon);
    SymbolIcon::paint(*p, icon, QStringLiteral("clock.arrow.circlepath"), QBrush(theme.accent));
    const int left = int(icon.right()) + 10;
    const int width = std::max(0, r.right() - kPadH - left);
    const QFontMetrics dateMetrics(f.date), detailMetrics(f.detail);
    int y = r.top() + kPadV;
    p->setFont(f.date);
    p->setPen(recoveryRowInk(theme, theme.textBright, f.date));
    p->drawText(QRect(left, y, width, dateMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                dateMetrics.elidedText(t.date, Qt::ElideRight, width));
    y += dateMetrics.height() + 2;
    p->setFont(f.detail);
    p->setPen(recoveryRowInk(theme, theme.textDim, f.detail));
    p->drawText(QRect(left, y, width, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                detailMetrics.elidedText(t.detail, Qt::ElideRight, width));
    p->restore();
}
