#include "ui/dashboard/HistoryChartCard.h"

#include "ui/accessibility/Accessibility.h"

#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/HistoryPlot.h"
#include "ui/dashboard/NamedColor.h"
#include "ui/dashboard/StatusCardsModel.h"
#include "ui/dashboard/SymbolView.h"
#include "ui/dashboard/TextView.h"
#include "ui/theme/LegibleInk.h"

#include <QFontMetricsF>
#include <QHBoxLayout>

HistoryChartCard::HistoryChartCard(ThemeManager& themes, QWidget* parent)
    : DashboardCard(themes, DashboardStyle::cardPadding, 8, parent)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_symbol = new SymbolView(QString(), 14, Qt::white, this);
    m_title = new TextView(QString(), DashboardStyle::tracked(DashboardStyle::mono(10, QFont::Bold), 1), Qt::white, this);
    m_value = new TextView(QString(), DashboardStyle::mono(14, QFont::Bold), Qt::white, this);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_symbol);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_value);
    content()->addLayout(header);

    m_collecting = new TextView(OverviewModel::collectingText, DashboardStyle::font(11), theme().textDim, this);
    m_collecting->setAlignment(Qt::AlignCenter);
    m_collecting->setFixedHeight(chartHeight);
    m_collecting->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content()->addWidget(m_collecting);

    m_plot = new HistoryPlot(this);
    m_plot->setFixedHeight(chartHeight);
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_plot->hide();
    content()->addWidget(m_plot);
}

void HistoryChartCard::setChart(const OverviewModel::Chart& model)
{
    m_symbol->setName(model.symbol);
    m_symbol->setColor(model.symbolTint);
    m_title->setText(model.title);
    m_title->setColor(model.titleColor);
    const QFont valueFont = DashboardStyle::mono(model.valueFontSize, QFont::Bold);
    if (m_value->font() != valueFont) {
        m_value->setFont(valueFont);
        m_valueShape.clear();
        m_widestWidth = 0;
    }
    // A reading's width changes with its count of digits ("9.8 / 31 GB", "10.2 / 31 GB"), and a
    // new width laid the whole tab out again at every sample. The value keeps the width of the
    // widest shape of reading it has shown (digits as 0s, measured when the shape changes) and
    // stands at the right of it.
    QString shape = model.valueText;
    for (QChar& c : shape)
        if (c.isDigit()) c = u'0';
    if (shape != m_valueShape) {
        m_valueShape = shape;
        const qreal width = QFontMetricsF(valueFont).horizontalAdvance(shape);
        if (width > m_widestWidth) {
            m_widestWidth = width;
            m_value->setFigureWidth(shape);
        }
    }
    m_value->setText(model.valueText);
    m_value->setColor(theme().textBright);

    m_collecting->setVisible(!model.showsChart());
    m_plot->setVisible(model.showsChart());
    // The axis labels are small: the palette's text, shaded until it reads on the card (its dim
    // text, thinned further by antialiasing at this size, did not in every palette).
    m_plot->setColors(model.metricColor, theme().border, LegibleInk::onPalette(theme(), theme().text, HistoryPlot::labelFont()),
                      theme().surface);
    m_points = model.points;
    m_plotted = model.showsChart() ? model.points.size() : 0;
    // The plot is drawn again only for a new sample or new colours, not for every other value
    // the tab shows.
    if (model.showsChart()) m_plot->setPoints(model.points);
    Accessibility::announce(this);
}

bool HistoryChartCard::showsChart() const
{
    return !m_plot->isHidden();
}

QString HistoryChartCard::title() const
{
    return m_title->text();
}

QString HistoryChartCard::valueText() const
{
    return m_value->text();
}
