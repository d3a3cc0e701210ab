#include "ui/dashboard/DiskCleanerView.h"

#include "actions/DiskCleaner.h"
#include "actions/EpitopeLibrary.h"
#include "actions/SampleResult.h"
#include "core/AppSettings.h"
#include "core/DisplayText.h"
#include "monitoring/PerformanceMonitor.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/Divider.h"
#include "ui/dashboard/NamedColor.h"
#include "ui/dashboard/SymbolView.h"
#include "ui/dashboard/TextView.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/ReturnKey.h"
#include "ui/theme/ThemeManager.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace DiskCleanerModel;

namespace {

double freeGiB(const PerformanceSnapshot& s)
{
    return double(s.diskTotal - s.diskUsed) / double(uint64_t(1) << 30);
}

QString buttonStyle(const QColor& background, const QColor& foreground)
{
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:8px 16px;}")
        .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb));
}

QString flatStyle(const QColor& foreground)
{
    return QStringLiteral("QPushButton{background:transparent;color:%1;border:none;}")
        .arg(foreground.name(QColor::HexArgb));
}

// Sets a button's sheet only when it changed: the view refreshes with every sample, and a new
// sheet restyles the button.
void restyle(QPushButton* button, const QString& sheet)
{
    if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
}

QWidget* centredColumn(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setSpacing(spacing);
    column->addStretch(1);
    return w;
}

}  // namespace

CleanupTargetRow::CleanupTargetRow(const CleanupTarget& target, bool isSelected, ThemeManager& themes,
                                   const AppSettings& settings, const QString& warning, QWidget* parent)
    : QWidget(parent), m_target(target), m_selected(isSelected), m_themes(themes)
{
    setObjectName(QStringLiteral("cleanupTargetRow"));
    if (isSelectable(target)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    const QColor gray = namedColor(NamedColor::gray);
    const QColor accent = themes.current().accent;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_check = new SymbolView(QStringLiteral("circle"), 16, gray, this);
    if (!isSelectable(target)) {
        // No check mark to tick; its place is kept so the row lines up with the others.
        QSizePolicy keep = m_check->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_check->setSizePolicy(keep);
        m_check->hide();
    }
    row->addWidget(m_check);
    row->addWidget(new SymbolView(CleanupTarget::icon(target.category), 14, gray, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(new TextView(DisplayText::shown(target.name), DashboardStyle::font(12, QFont::Medium), themes.current().textBright, this));
    if (isSelectable(target)) {
        auto* path = new TextView(DisplayText::shown(target.path), DashboardStyle::mono(10), QPalette::PlaceholderText, this);
        path->setElides(true);
        names->addWidget(path);
        if (!warning.isEmpty()) {
            // Said whole, however long: it is why the row cannot be cleaned.
            m_warning = new QLabel(warning, this);
            m_warning->setObjectName(QStringLiteral("cannotLand"));
            m_warning->setFont(DashboardStyle::font(10));
            m_warning->setWordWrap(true);
            m_warning->setTextFormat(Qt::PlainText);
            m_warning->setStyleSheet(QStringLiteral("color:%1;").arg(
                LegibleInk::onPalette(themes.current(), themes.current().warning, m_warning->font()).name(QColor::HexArgb)));
            names->addWidget(m_warning);
        }
    } else {
        m_note = new TextView(trashNote, DashboardStyle::font(10), QPalette::PlaceholderText, this);
        names->addWidget(m_note);
    }
    row->addLayout(names, 1);
    row->addWidget(new TextView(settings.formatStorageSize(double(target.sizeBytes), true), DashboardStyle::mono(12, QFont::Bold), accent,
                                this));
    m_selected = !isSelected;
    setSelected(isSelected);
}

void CleanupTargetRow::setSelected(bool selected)
{
    if (!isSelectable(m_target)) selected = false;
    if (selected == m_selected) return;
    m_selected = selected;
    m_check->setName(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    m_check->setColor(selected ? m_themes.current().accent : withOpacity(namedColor(NamedColor::gray), 0.5));
    update();
}

void CleanupTargetRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isSelectable(m_target)) {
        Q_EMIT toggled();
    }
}

void CleanupTargetRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && isSelectable(m_target)) {
        Q_EMIT toggled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CleanupTargetRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CleanupTargetRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CleanupTargetRow::paintEvent(QPaintEvent*)
{
    // Focus is the application's ring round the row (FocusRingFollower), drawn over this.
    if (!m_selected) return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(m_themes.current().accent, 0.05));
}

DiskCleanerView::DiskCleanerView(DiskCleaner& cleaner, PerformanceMonitor& monitor, EpitopeLibrary* epitopes,
                                 ThemeManager& themes, const AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_cleaner(cleaner), m_monitor(monitor), m_epitopes(epitopes), m_themes(themes), m_settings(settings)
{
    setObjectName(QStringLiteral("diskCleanerView"));
    // Free space, the selection's size and the states' hints are secondary text: the palette's
    // dim role. The buttons take their colours from the palette in refresh().
    const QPalette::ColorRole dim = QPalette::PlaceholderText;
    const QColor gray = namedColor(NamedColor::gray);  // the hourglass
    const QColor accent = themes.current().accent;
    auto* tab = new QVBoxLayout(this);
    tab->setContentsMargins(0, 0, 0, 0);
    tab->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    m_title = new TextView(title, DashboardStyle::tracked(DashboardStyle::mono(11, QFont::Bold), 1.5), accent, this);
    m_free = new TextView(QString(), DashboardStyle::font(12), dim, this);
    m_freed = new QLabel(this);
    m_freed->setFont(DashboardStyle::font(12, QFont::DemiBold));
    m_freed->setWordWrap(true);
    m_freed->setTextFormat(Qt::PlainText);
    left->addWidget(m_title);
    left->addWidget(m_free);
    left->addWidget(m_freed);
    header->addLayout(left, 1);
    header->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    m_canFree = new TextView(QString(), DashboardStyle::font(12, QFont::Bold), accent, this);
    m_selectedText = new TextView(QString(), DashboardStyle::font(11), dim, this);
    m_canFree->setAlignment(Qt::AlignRight);
    m_selectedText->setAlignment(Qt::AlignRight);
    right->addWidget(m_canFree, 0, Qt::AlignRight);
    right->addWidget(m_selectedText, 0, Qt::AlignRight);
    header->addLayout(right);
    tab->addLayout(header);
    tab->addWidget(new Divider(themes, Qt::Horizontal, 1.0, this));

    // Prompt.
    m_prompt = centredColumn(this, 16);
    auto* promptColumn = static_cast<QVBoxLayout*>(m_prompt->layout());
    promptColumn->addWidget(new SymbolView(QStringLiteral("externaldrive.badge.questionmark"), 48,
                                           withOpacity(accent, 0.4), m_prompt),
                            0, Qt::AlignHCenter);
    auto* promptText = new TextView(DiskCleanerModel::promptText, DashboardStyle::font(13), dim, m_prompt);
    promptText->setAlignment(Qt::AlignHCenter);
    promptColumn->addWidget(promptText, 0, Qt::AlignHCenter);
    m_scanButton = new QPushButton(scanNow, m_prompt);
    m_scanButton->setFont(DashboardStyle::font(13, QFont::DemiBold));
    promptColumn->addWidget(m_scanButton, 0, Qt::AlignHCenter);
    promptColumn->addStretch(1);
    tab->addWidget(m_prompt, 1);

    // Scanning or cleaning.
    m_busy = centredColumn(this, 12);
    auto* busyColumn = static_cast<QVBoxLayout*>(m_busy->layout());
    busyColumn->addWidget(new SymbolView(QStringLiteral("hourglass"), 32, gray, m_busy), 0, Qt::AlignHCenter);
    m_busyText = new TextView(scanningText, DashboardStyle::font(13), dim, m_busy);
    busyColumn->addWidget(m_busyText, 0, Qt::AlignHCenter);
    busyColumn->addStretch(1);
    tab->addWidget(m_busy, 1);

    // Clean.
    m_clean = centredColumn(this, 12);
    auto* cleanColumn = static_cast<QVBoxLayout*>(m_clean->layout());
    cleanColumn->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 48, namedColor(NamedColor::green),
                                          m_clean),
                           0, Qt::AlignHCenter);
    cleanColumn->addWidget(new TextView(cleanTitle, DashboardStyle::font(16, QFont::DemiBold),
                                        namedColor(NamedColor::white), m_clean),
                           0, Qt::AlignHCenter);
    cleanColumn->addWidget(new TextView(cleanHint, DashboardStyle::font(13), dim, m_clean), 0, Qt::AlignHCenter);
    cleanColumn->addStretch(1);
    tab->addWidget(m_clean, 1);

    // Results.
    m_results = new QWidget(this);
    auto* results = new QVBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    auto* selectionRow = new QHBoxLayout;
    selectionRow->setContentsMargins(16, 8, 16, 8);
    m_selectionButton = new QPushButton(m_results);
    m_selectionButton->setFont(DashboardStyle::font(11));
    selectionRow->addWidget(m_selectionButton);
    selectionRow->addStretch(1);
    results->addLayout(selectionRow);
    m_scroll = DashboardStyle::recordListScroll(m_results);
    results->addWidget(m_scroll, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_rescanButton = new QPushButton(rescan, m_results);
    m_rescanButton->setFont(DashboardStyle::font(12));
    footer->addWidget(m_rescanButton);
    footer->addStretch(1);
    m_cleanButton = new QPushButton(m_results);
    m_cleanButton->setFont(DashboardStyle::font(12, QFont::DemiBold));
    footer->addWidget(m_cleanButton);
    results->addLayout(footer);
    tab->addWidget(m_results, 1);

    // Outside a dialog a push button takes Space alone; these take Return and Enter too.
    auto* returnPresses = new ReturnKey::Presses(this);
    for (QPushButton* button : {m_scanButton, m_selectionButton, m_rescanButton, m_cleanButton})
        button->installEventFilter(returnPresses);
    connect(m_scanButton, &QPushButton::clicked, this, [this] { startScan(true); });
    connect(m_rescanButton, &QPushButton::clicked, this, [this] { startScan(false); });
    connect(m_selectionButton, &QPushButton::clicked, this, [this] {
        const QList<CleanupTarget>& list = m_cleaner.lastScanResults();
        if (m_selected.size() != selectableCount(list)) {
            m_selected.clear();
            for (const CleanupTarget& t : list)
                if (isSelectable(t)) m_selected.insert(t.id);
        } else {
            m_selected.clear();
        }
        syncSelection();
        refresh();
    });
    connect(m_cleanButton, &QPushButton::clicked, this, &DiskCleanerView::askToClean);
    connect(&cleaner, &DiskCleaner::isScanningChanged, this, &DiskCleanerView::scheduleRefresh);
    connect(&cleaner, &DiskCleaner::isCleaningChanged, this, &DiskCleanerView::scheduleRefresh);
    connect(&cleaner, &DiskCleaner::lastScanResultsChanged, this, [this] {
        rebuildList();
        scheduleRefresh();
    });
    connect(&monitor, &PerformanceMonitor::snapshotChanged, this, &DiskCleanerView::scheduleRefresh);
    connect(&themes, &ThemeManager::currentChanged, this, &DiskCleanerView::scheduleRefresh);
    connect(&settings, &AppSettings::changed, this, [this](const QString& key) {
        // The rows write their sizes once, when they are built.
        if (key == QLatin1String("storageUnitBinary")) rebuildList();
        scheduleRefresh();
    });
    rebuildList();
    refresh();
}

Content DiskCleanerView::content() const
{
    return DiskCleanerModel::content(m_cleaner.isScanning(), m_cleaner.isCleaning(), m_hasScanned,
                                     m_cleaner.lastScanResults().isEmpty());
}

QWidget* DiskCleanerView::currentContent() const
{
    switch (content()) {
    case Content::prompt: return m_prompt;
    case Content::scanning:
    case Content::cleaning: return m_busy;
    case Content::clean: return m_clean;
    case Content::results: return m_results;
    }
    return m_prompt;
}

QList<CleanupTargetRow*> DiskCleanerView::rows() const
{
    if (!m_listContent) return {};
    return m_listContent->findChildren<CleanupTargetRow*>(Qt::FindDirectChildrenOnly);
}

void DiskCleanerView::toggleSelection(const CleanupTarget& target)
{
    if (!m_selected.remove(target.id) && isSelectable(target)) m_selected.insert(target.id);
    syncSelection();
    refresh();
}

void DiskCleanerView::startScan(bool fromPrompt)
{
    QPointer<DiskCleanerView> self(this);
    m_cleaner.scanInBackground([self, fromPrompt](const QList<CleanupTarget>&) {
        if (!self) return;
        if (fromPrompt) self->m_hasScanned = true;
        else self->m_selected.clear();
        self->syncSelection();
        self->refresh();
    });
}

void DiskCleanerView::askToClean()
{
    if (m_selected.isEmpty() || m_confirm) return;
    const uint64_t bytes = selectedBytes(m_cleaner.lastScanResults(), m_selected);
    m_confirm = new QMessageBox(QMessageBox::Warning, confirmTitle, confirmMessage(bytes, m_settings), QMessageBox::NoButton, this);
    m_confirm->setObjectName(QStringLiteral("confirmCleanup"));
    m_confirm->addButton(QMessageBox::Cancel);
    QPushButton* clean = m_confirm->addButton(QStringLiteral("Clean"), QMessageBox::DestructiveRole);
    m_confirm->setDefaultButton(qobject_cast<QPushButton*>(m_confirm->button(QMessageBox::Cancel)));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirm, &QMessageBox::finished, this, [this, clean] {
        const bool confirmed = m_confirm && m_confirm->clickedButton() == clean;
        m_confirm = nullptr;
        if (confirmed) cleanSelected();
    });
    m_confirm->open();
}

void DiskCleanerView::cleanSelected()
{
    QList<CleanupTarget> list;
    for (const CleanupTarget& t : m_cleaner.lastScanResults())
        if (m_selected.contains(t.id)) list << t;
    const PerformanceSnapshot before = m_monitor.currentSnapshot();
    const uint64_t promised = selectedBytes(m_cleaner.lastScanResults(), m_selected);
    QPointer<DiskCleanerView> self(this);
    m_cleaner.cleanInBackground(list, [self, before, promised](const DiskCleaner::CleanOutcome& outcome) {
        if (self) self->finishClean(outcome, promised, before);
    });
}

void DiskCleanerView::finishClean(const DiskCleaner::CleanOutcome& outcome, uint64_t promised, const PerformanceSnapshot& before)
{
    uint64_t moved = 0;
    QStringList names;
    for (const CleanupTarget& t : outcome.cleaned) {
        moved += t.sizeBytes;
        names << t.name;
    }
    const DiskCleaner::Removal& removal = outcome.removal;
    const QString said =
        cleanOutcomeText(moved, promised, removal.noRoom, removal.otherFailures, removal.otherFailure, m_settings);
    m_lastOutcome = said;
    m_lastOutcomeShort = removal.noRoom || removal.otherFailures > 0;
    // The user's clean is one entry of History, with what was moved and why the rest stayed.
    m_monitor.logAction(ActionRecord::make(
        ActionType::diskCleaned, names.isEmpty() ? QStringLiteral("Disk Cleanup") : names.join(QStringLiteral(", ")), said,
        QDateTime::currentDateTime(), false));
    m_selected.clear();
    syncSelection();
    refresh();
    // The monitor publishes free space on its own interval; give it a moment before reading the
    // after figure, without holding the window.
    QPointer<DiskCleanerView> self(this);
    QTimer::singleShot(800, this, [self, before, moved] {
        if (!self) return;
        const PerformanceSnapshot after = self->m_monitor.currentSnapshot();
        if (self->m_epitopes) {
            MeasuredOutcome outcome;
            outcome.metric = OutcomeMetric::diskFreedGB;
            outcome.epitopeID = QStringLiteral("manual:diskclean");
            outcome.before = freeGiB(before);
            outcome.after = freeGiB(after);
            outcome.delta = outcome.after - outcome.before;
            outcome.measuredAt = QDateTime::currentDateTime();
            self->m_epitopes->recordManualAction(QStringLiteral("manual:diskclean"), QStringLiteral("Disk Cleanup"),
                                                 OutcomeMetric::diskFreedGB, SampleResult::value(outcome));
        }
        self->m_cleaner.scanInBackground();
        Q_EMIT self->cleanFinished(moved);
    });
}

void DiskCleanerView::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void DiskCleanerView::rebuildList()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const CleanupTarget& target : m_cleaner.lastScanResults()) {
        const std::optional<Trash::NoRoom> room = m_cleaner.cannotLand(target.path);
        auto* row = new CleanupTargetRow(target, m_selected.contains(target.id), m_themes, m_settings,
                                         room ? cannotLandText(*room, m_settings) : QString(), content);
        connect(row, &CleanupTargetRow::toggled, this, [this, target] { toggleSelection(target); });
        column->addWidget(row);
        column->addWidget(new Divider(m_themes, Qt::Horizontal, 0.5, content));
    }
    column->addStretch(1);
    m_scroll->setWidget(content);  // deletes the previous list
    m_listContent = content;
    // Rows made after the footer would come after Clean in the Tab order: the keyboard meets
    // them in the order they show, between the selection button and the footer.
    QWidget::setTabOrder(m_selectionButton, m_scroll);
    QWidget* previous = m_scroll;
    for (CleanupTargetRow* row : rows()) {
        if (!(row->focusPolicy() & Qt::TabFocus)) continue;
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    QWidget::setTabOrder(previous, m_rescanButton);
    QWidget::setTabOrder(m_rescanButton, m_cleanButton);
}

void DiskCleanerView::syncSelection()
{
    for (CleanupTargetRow* row : rows()) row->setSelected(m_selected.contains(row->target().id));
}

void DiskCleanerView::refresh()
{
    m_refreshQueued = false;
    const PaletteTheme& theme = m_themes.current();
    const QColor accent = theme.accent;
    const QList<CleanupTarget>& list = m_cleaner.lastScanResults();
    const uint64_t selected = selectedBytes(list, m_selected);
    m_title->setColor(accent);
    m_free->setText(freeSpaceText(m_cleaner.freeBytes(), m_settings));
    const bool summary = m_hasScanned && !list.isEmpty();
    m_canFree->setVisible(summary);
    m_selectedText->setVisible(summary);
    m_canFree->setText(DiskCleanerModel::canFreeText(cleanableBytes(list), m_settings));
    m_selectedText->setText(DiskCleanerModel::selectedText(selected, m_settings));
    m_freed->setVisible(m_lastOutcome.has_value());
    if (m_lastOutcome) {
        m_freed->setText(*m_lastOutcome);
        const QColor ink = m_lastOutcomeShort ? theme.warning : namedColor(NamedColor::green);
        const QString sheet = QStringLiteral("color:%1;").arg(LegibleInk::onPalette(theme, ink, m_freed->font()).name(QColor::HexArgb));
        if (m_freed->styleSheet() != sheet) m_freed->setStyleSheet(sheet);
    }

    const Content now = content();
    m_busyText->setText(now == Content::cleaning ? cleaningText : scanningText);
    QWidget* shown = currentContent();
    // When the part that holds the keyboard gives way (Scan Now pressed, the scan done), the
    // focus stays in this tab: on the new part's first control, or on the tab itself while the
    // new part has none. Hidden first, Qt would pass it on to the next control of the window,
    // the sidebar's first button. The window's own focus is asked, not the application's: while
    // the confirmation is up, the dialog holds the application's focus, and the window gets back
    // whatever it kept when the dialog goes.
    const QWidget* focus = window()->focusWidget();
    bool focusLeaving = focus == this;
    for (QWidget* w : {m_prompt, m_busy, m_clean, m_results})
        focusLeaving = focusLeaving || (w != shown && w->isVisible() && w->isAncestorOf(focus));
    shown->setVisible(true);
    if (focusLeaving) {
        QWidget* first = shown == m_prompt ? m_scanButton : shown == m_results ? m_selectionButton : nullptr;
        (first ? first : this)->setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* w : {m_prompt, m_busy, m_clean, m_results})
        if (w != shown) w->setVisible(false);

    m_selectionButton->setText(selectionButtonText(m_selected.size(), selectableCount(list)));
    m_cleanButton->setText(cleanButtonText(selected, m_settings));
    const bool enabled = !m_selected.isEmpty();
    // Clean turned off under the keyboard would pass it on to the next control of the window,
    // the sidebar: it goes to the selection button beside the list instead.
    if (!enabled && m_results->isVisible() && window()->focusWidget() == m_cleanButton) m_selectionButton->setFocus(Qt::OtherFocusReason);
    m_cleanButton->setEnabled(enabled);
    // Every label in the palette's colours, shaded until it reads on what it stands on.
    const auto onGround = [&theme](const QColor& ink, const QPushButton* button) {
        return LegibleInk::onPalette(theme, ink, button->font());
    };
    restyle(m_scanButton, buttonStyle(accent, LegibleInk::onPlate(theme, accent, m_scanButton->font())) +
                              QStringLiteral("QPushButton{padding:10px 24px;}"));
    restyle(m_selectionButton, flatStyle(onGround(accent, m_selectionButton)));
    restyle(m_rescanButton, flatStyle(onGround(theme.textDim, m_rescanButton)));
    // A clean with nothing selected is a grey plate; its label is still read.
    const QColor idlePlate = over(withOpacity(namedColor(NamedColor::gray), 0.3), theme.background);
    restyle(m_cleanButton, enabled ? buttonStyle(accent, LegibleInk::onPlate(theme, accent, m_cleanButton->font()))
                                   : buttonStyle(idlePlate, inkOn(theme.textDim, {idlePlate}, LegibleInk::minimumFor(m_cleanButton->font()))));
}
