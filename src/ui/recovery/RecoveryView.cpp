#include "ui/recovery/RecoveryView.h"

#include "ui/accessibility/Accessibility.h"

#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/ClockText.h"
#include "core/DisplayText.h"
#include "ui/dashboard/DashboardStyle.h"
#include "ui/dashboard/Divider.h"
#include "ui/dashboard/WrappedTextView.h"
#include "ui/recovery/RecoveryFileModel.h"
#include "ui/recovery/RecoveryFileRow.h"
#include "ui/recovery/RecoveryRevisionModel.h"
#include "ui/recovery/RecoveryRevisionRow.h"
#include "ui/theme/LegibleInk.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/ReturnKey.h"
#include "ui/theme/SymbolIcon.h"
#include "ui/theme/TavrilonSecondaryButton.h"
#include "ui/theme/ThemeManager.h"

#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QKeyEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>

// One line of the header over the revisions. A name longer than the room it gets is cut with an
// ellipsis (a path in its middle, so the file's own name at its end stays), never clipped at the
// edge where nothing says that more follows; the whole line is in its tool tip.
class RecoveryHeaderLine final : public QLabel {
public:
    RecoveryHeaderLine(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode)
    {
        // Its width is the header's, whatever the length of the name.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(1);
    }
    // `description`: what a reader is told of the line besides its text.
    void setFullText(const QString& text, const QString& description)
    {
        m_full = text;
        setToolTip(PlainText::toolTip(text));
        // A reader hears the whole line, not the part that fits, and its description as text:
        // left empty, the toolkit would give it the tool tip, markup and all.
        setAccessibleName(text);
        setAccessibleDescription(description);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) fit();
    }

private:
    void fit()
    {
        const QString shown = fontMetrics().elidedText(m_full, m_mode, contentsRect().width());
        if (shown != text()) setText(shown);
    }

    Qt::TextElideMode m_mode;
    QString m_full;
};

namespace {

QPixmap symbolPixmap(const QString& name, int side, const QColor& color, qreal dpr)
{
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(p, QRectF(0, 0, side, side), name, color);
    return pixmap;
}

QString countText(qsizetype n, const char* noun)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

QListView* rowList(QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is as tall as the first: laying out ten thousand rows is arithmetic.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

// Shows `index` as the selected row of `list`. Only the list that has the keyboard has a current
// row: a reader takes a list's current row as the focused object, and a row of a list the keyboard
// is not in must not say it is focused.
void showSelected(QListView* list, const QModelIndex& index)
{
    QItemSelectionModel* selection = list->selectionModel();
    if (!index.isValid()) {
        selection->clear();
        return;
    }
    if (list->hasFocus()) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        return;
    }
    selection->select(index, QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

}  // namespace

bool RecoveryView::eventFilter(QObject* watched, QEvent* event)
{
    auto* list = qobject_cast<QListView*>(watched);
    if (!list || (list != m_fileList && list != m_revisionList)) return QWidget::eventFilter(watched, event);
    // Return on a revision restores it: the one place Return restores. (The file list, the
    // filter and the buttons each do their own thing with it.)
    if (list == m_revisionList && event->type() == QEvent::KeyPress && ReturnKey::isPlain(static_cast<QKeyEvent*>(event))) {
        const QModelIndex current = list->currentIndex();
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && current.isValid() && m_restore->isEnabled()) {
            m_selectedRevision = current.data(Qt::UserRole).toString();
            restoreSelected(false);
        }
        return true;
    }
    // The keyboard comes to a list at its selected row (before the list would start at its first);
    // when it leaves, the list has no current row (see showSelected).
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        m_filling = true;
        if (event->type() == QEvent::FocusIn && !selected.isEmpty())
            list->selectionModel()->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
        else if (event->type() == QEvent::FocusOut)
            list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        m_filling = false;
    }
    return QWidget::eventFilter(watched, event);
}

RecoveryView::RecoveryView(Deps deps, QWidget* parent) : QWidget(parent), m_d(std::move(deps))
{
    setWindowTitle(windowTitleText);
    setMinimumSize(760, 480);
    resize(900, 560);
    setAutoFillBackground(true);
    ThemeManager& themes = m_d.themes;

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    // Left: filter, files, footer.
    auto* left = new QWidget(split);
    left->setMinimumWidth(320);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* filterBar = new QWidget(left);
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(12, 9, 12, 9);
    m_glass = new QLabel(filterBar);
    m_filter = new QLineEdit(filterBar);
    m_filter->setPlaceholderText(QStringLiteral("Filter by path or filename"));
    m_filter->setAccessibleName(m_filter->placeholderText());
    m_filter->setFrame(false);
    m_filter->setFont(DashboardStyle::font(12));
    filterLayout->addWidget(m_glass);
    filterLayout->addWidget(m_filter, 1);
    leftLayout->addWidget(filterBar);
    leftLayout->addWidget(new Divider(themes, Qt::Horizontal, 1.0, left));
    m_files = new RecoveryFileModel(this);
    m_fileList = rowList(left);
    m_fileList->setObjectName(QStringLiteral("recoveryFiles"));
    m_fileList->setAccessibleName(QStringLiteral("Files with snapshots"));
    m_fileList->setItemDelegate(new RecoveryFileRow(themes, m_d.clock, m_d.settings, m_fileList));
    m_fileList->setModel(m_files);
    leftLayout->addWidget(m_fileList, 1);
    leftLayout->addWidget(new Divider(themes, Qt::Horizontal, 1.0, left));
    auto* footer = new QWidget(left);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(10, 8, 12, 8);
    footerLayout->setSpacing(10);
    m_refresh = new TavrilonSecondaryButton(themes, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), footer);
    m_refresh->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_loading = PlainText::literal(new QLabel(loadingText, footer));
    m_loading->setFont(DashboardStyle::font(10));
    m_loading->hide();
    m_footer = PlainText::literal(new QLabel(footer));
    m_footer->setFont(DashboardStyle::font(10));
    footerLayout->addWidget(m_refresh);
    footerLayout->addWidget(m_loading);
    footerLayout->addStretch(1);
    footerLayout->addWidget(m_footer);
    leftLayout->addWidget(footer);

    // Right: the placeholder, or the selected file's revisions.
    m_right = new QStackedWidget(split);
    m_right->setMinimumWidth(380);
    auto* placeholderPage = new QWidget(m_right);
    auto* placeholderLayout = new QVBoxLayout(placeholderPage);
    placeholderLayout->addStretch(1);
    m_trayIcon = new QLabel(placeholderPage);
    m_trayIcon->setAlignment(Qt::AlignCenter);
    m_placeholder = PlainText::literal(new QLabel(placeholderPage));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setFont(DashboardStyle::font(12));
    placeholderLayout->addWidget(m_trayIcon);
    placeholderLayout->addWidget(m_placeholder);
    placeholderLayout->addStretch(1);
    m_right->addWidget(placeholderPage);

    auto* detail = new QWidget(m_right);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto* header = new QWidget(detail);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 10, 14, 10);
    headerLayout->setSpacing(3);
    m_title = new RecoveryHeaderLine(Qt::ElideRight, header);
    PlainText::literal(m_title);
    m_title->setFont(DashboardStyle::font(14, QFont::Bold));
    m_path = new RecoveryHeaderLine(Qt::ElideMiddle, header);
    PlainText::literal(m_path);
    m_path->setFont(DashboardStyle::mono(10));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_path);
    detailLayout->addWidget(header);
    detailLayout->addWidget(new Divider(themes, Qt::Horizontal, 1.0, detail));
    m_revisions = new RecoveryRevisionModel(this);
    m_revisionList = rowList(detail);
    m_revisionList->setObjectName(QStringLiteral("recoveryRevisions"));
    m_revisionList->setAccessibleName(QStringLiteral("Revisions"));
    m_revisionList->setItemDelegate(new RecoveryRevisionRow(themes, m_d.clock, m_d.settings, m_revisionList));
    m_revisionList->setModel(m_revisions);
    detailLayout->addWidget(m_revisionList, 1);
    detailLayout->addWidget(new Divider(themes, Qt::Horizontal, 1.0, detail));
    auto* actions = new QWidget(detail);
    auto* actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(14, 8, 12, 8);
    actionLayout->setSpacing(8);
    // The status line wraps wherever it must (a path has no blanks) and shows its whole text.
    m_message = new WrappedTextView(QString(), DashboardStyle::font(10.5), themes.current().textDim, INT_MAX, actions);
    m_message->setObjectName(QStringLiteral("restoreMessage"));
    m_reveal = new TavrilonSecondaryButton(themes, QStringLiteral("Show in Files"), QStringLiteral("doc.text"), actions);
    m_restore = new TavrilonSecondaryButton(themes, restoreText, QStringLiteral("arrow.uturn.backward"), actions);
    for (TavrilonSecondaryButton* b : {m_reveal, m_restore}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actionLayout->addWidget(m_message, 1, Qt::AlignVCenter);
    actionLayout->addWidget(m_reveal, 0, Qt::AlignVCenter);
    actionLayout->addWidget(m_restore, 0, Qt::AlignVCenter);
    detailLayout->addWidget(actions);
    m_right->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({380, 520});

    // Tab follows the window: the filter, the two lists side by side, then the bottom row from
    // left to right (Refresh under the files, then the revision's buttons).
    setTabOrder(m_filter, m_fileList);
    setTabOrder(m_fileList, m_revisionList);
    setTabOrder(m_revisionList, m_refresh);
    setTabOrder(m_refresh, m_reveal);
    setTabOrder(m_reveal, m_restore);
    m_fileList->installEventFilter(this);
    m_revisionList->installEventFilter(this);
    // A reader coming to a list hears the row its keys act on: a revision by its date, age and size.
    m_revisions->setSpoken([this](const WorkRecovery::SnapshotRevision& r) {
        return RecoveryRevisionRow::texts(r, m_d.clock.now(), m_d.settings.use24HourTime(), m_d.settings.storageUnitBinary()).spoken;
    });
    Accessibility::tellCurrentRowOnFocus(m_fileList);
    Accessibility::tellCurrentRowOnFocus(m_revisionList);

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& q) {
        m_filling = true;
        m_files->setQuery(q);
        m_filling = false;
        showSelectionInList();
    });
    connect(m_refresh, &QAbstractButton::clicked, this, &RecoveryView::reload);
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (m_filling || !index.isValid()) return;
        selectBucket(index.data(Qt::UserRole).toString());
    });
    connect(m_revisionList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (m_filling || !index.isValid()) return;
        m_selectedRevision = index.data(Qt::UserRole).toString();
        refreshButtons();
    });
    connect(m_reveal, &QAbstractButton::clicked, this, &RecoveryView::revealSelected);
    // Return restores from the revision list only (see eventFilter): anywhere else it would
    // restore whatever the keyboard was on, a second time right after a restore.
    connect(m_restore, &QAbstractButton::clicked, this, [this] { restoreSelected(false); });
    connect(&themes, &ThemeManager::currentChanged, this, [this] {
        applyColorScheme();
        update();
    });
    // The Time setting switched: every date and time in the window reads on the new clock.
    m_revisions->setUse24Hour(m_d.settings.use24HourTime());
    // The Storage setting switched: the sizes the rows write read in the new unit.
    connect(&m_d.settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key != QLatin1String("use24HourTime") && key != QLatin1String("storageUnitBinary")) return;
        m_revisions->setUse24Hour(m_d.settings.use24HourTime());
        m_fileList->viewport()->update();
        m_revisionList->viewport()->update();
    });

    // The list follows the store: buckets pruned or added while the window is open are read
    // again (once for a burst of changes), and the selected file's revisions with them.
    m_storeWatch = new QFileSystemWatcher(this);
    m_storeSettle = new QTimer(this);
    m_storeSettle->setSingleShot(true);
    m_storeSettle->setInterval(storeSettleMs);
    connect(m_storeWatch, &QFileSystemWatcher::directoryChanged, m_storeSettle, qOverload<>(&QTimer::start));
    connect(m_storeSettle, &QTimer::timeout, this, [this] {
        watchStore();
        if (!isVisible()) {
            m_storeChangedUnseen = true;
            return;
        }
        followStore();
    });
    watchStore();

    applyColorScheme();
    m_footer->setText(countText(0, "file"));
    refreshDetail();
}

void RecoveryView::watchStore()
{
    const QString root = m_d.recovery.snapshotsRoot();
    QStringList wanted;
    if (QFileInfo(root).isDir()) wanted << root;
    if (m_selectedBucket && QFileInfo(*m_selectedBucket).isDir()) wanted << *m_selectedBucket;
    const QStringList watched = m_storeWatch->directories();
    for (const QString& d : watched) {
        if (!wanted.contains(d)) m_storeWatch->removePath(d);
    }
    for (const QString& d : std::as_const(wanted)) {
        if (!watched.contains(d)) m_storeWatch->addPath(d);
    }
}

RecoveryView::~RecoveryView()
{
    // Work still running refers to what the window was given. A future whose result was taken
    // is no longer running, nor ever finishes: waiting for it would never end.
    for (QFutureWatcherBase* w : findChildren<QFutureWatcherBase*>()) {
        if (w->isRunning()) w->waitForFinished();
    }
}

void RecoveryView::applyColorScheme()
{
    // The window follows the application's palette, light or dark; standard parts (the filter
    // field, scroll bars, the alert) take these roles.
    const PaletteTheme& theme = m_d.themes.current();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.background);
    pal.setColor(QPalette::WindowText, theme.text);
    pal.setColor(QPalette::Base, theme.surface);
    pal.setColor(QPalette::AlternateBase, theme.surfaceElevated);
    pal.setColor(QPalette::Text, theme.text);
    pal.setColor(QPalette::BrightText, theme.textBright);
    pal.setColor(QPalette::Button, theme.surfaceElevated);
    pal.setColor(QPalette::ButtonText, theme.text);
    pal.setColor(QPalette::Highlight, withOpacity(theme.accent, 0.6));
    pal.setColor(QPalette::HighlightedText, theme.textBright);
    pal.setColor(QPalette::PlaceholderText, theme.textDim);
    pal.setColor(QPalette::Light, theme.border);
    pal.setColor(QPalette::Midlight, theme.border);
    pal.setColor(QPalette::Mid, theme.border);
    pal.setColor(QPalette::Dark, theme.background);
    pal.setColor(QPalette::Shadow, theme.background);
    pal.setColor(QPalette::ToolTipBase, theme.surfaceElevated);
    pal.setColor(QPalette::ToolTipText, theme.text);
    pal.setColor(QPalette::Disabled, QPalette::Text, theme.textDim);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, theme.textDim);
    LegibleInk::shadeQuietRoles(pal, font());
    setPalette(pal);
    for (QListView* list : {m_fileList, m_revisionList}) {
        QPalette clear = list->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        list->setPalette(clear);
    }
    for (QLabel* dim : std::initializer_list<QLabel*>{m_footer, m_loading, m_placeholder, m_path}) LegibleInk::keep(dim, theme.textDim);
    LegibleInk::keep(m_title, theme.textBright);
    m_message->setColor(LegibleInk::onPalette(theme, theme.textDim, m_message->font()));
    const qreal dpr = devicePixelRatioF();
    m_glass->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 14, theme.textDim, dpr));
    m_trayIcon->setPixmap(symbolPixmap(QStringLiteral("tray"), 48, theme.textDim, dpr));
}

template <typename T>
void RecoveryView::runAsync(std::function<T()> work, std::function<void(T)> done)
{
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcher<T>::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        // Moved out, not copied: the future keeps no second copy for the watcher to free later.
        done(watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

QList<WorkRecovery::RecoverableFile> RecoveryView::filteredEntries() const { return m_files->shown(); }

const QList<WorkRecovery::RecoverableFile>& RecoveryView::entries() const { return m_files->entries(); }

const QList<WorkRecovery::SnapshotRevision>& RecoveryView::revisions() const { return m_revisions->revisions(); }

void RecoveryView::reload()
{
    if (m_listLoading) {
        // What the running listing read may already be out of date: read once more after it.
        m_listAgain = true;
        return;
    }
    startListing();
}

void RecoveryView::startListing()
{
    m_listLoading = true;
    m_listAgain = false;
    refreshButtons();
    const WorkRecovery& recovery = m_d.recovery;
    runAsync<RecoveryFileModel::SharedListing>(
        [&recovery, query = m_filter->text()] { return RecoveryFileModel::Listing::of(recovery.recoverableFiles(), query); },
        [this](RecoveryFileModel::SharedListing listing) {
            if (m_listAgain) {
                RecoveryFileModel::release(std::move(listing));
                startListing();
                return;
            }
            m_filling = true;
            m_files->setListing(std::move(listing));
            m_filling = false;
            // Every file listed, whatever the filter shows.
            m_footer->setText(countText(m_files->entries().size(), "file"));
            // The selection lays out the list's rows (ten thousand of them, at a large store) and
            // the detail pane its page: each in an event of its own after the hand-over, so no
            // one call on this thread does all of it. The listing counts as loading until then.
            QMetaObject::invokeMethod(this, [this] { placeSelection(); }, Qt::QueuedConnection);
        });
}

void RecoveryView::placeSelection()
{
    // Another listing was asked for meanwhile: it places the selection when it is taken.
    if (m_listAgain) {
        startListing();
        return;
    }
    const bool first = !m_selectedBucket && !m_files->entries().isEmpty();
    if (first) {
        m_selectedBucket = m_files->entries().first().id;
        if (m_storeWatch) watchStore();
    }
    showSelectionInList();
    QMetaObject::invokeMethod(
        this,
        [this, first] {
            m_listLoading = false;
            if (first) {
                loadRevisions();
            } else {
                refreshDetail();
            }
            if (m_listAgain) {
                startListing();
                return;
            }
            runPendingRestore();
        },
        Qt::QueuedConnection);
}

void RecoveryView::selectBucket(const std::optional<QString>& bucket)
{
    if (bucket == m_selectedBucket) return;
    m_selectedBucket = bucket;
    if (m_storeWatch) watchStore();
    showSelectionInList();
    loadRevisions();
}

void RecoveryView::showSelectionInList()
{
    m_filling = true;
    const int row = m_selectedBucket ? m_files->rowOf(*m_selectedBucket) : -1;
    if (row >= 0) {
        const QModelIndex index = m_files->index(row);
        showSelected(m_fileList, index);
        m_fileList->scrollTo(index);
    } else {
        showSelected(m_fileList, {});
    }
    m_filling = false;
}

void RecoveryView::selectRevision(const std::optional<QString>& revision)
{
    m_selectedRevision = revision;
    refreshRevisionSelection();
    refreshButtons();
}

void RecoveryView::setQuery(const QString& query) { m_filter->setText(query); }

void RecoveryView::loadRevisions()
{
    m_restoreMessage.reset();
    m_selectedRevision.reset();
    // A restore waiting for a listing was meant for the file that was selected.
    m_pendingRestore.reset();
    // A listing still under way was for the file selected before.
    ++m_revisionLoad;
    m_filling = true;
    m_revisions->setRevisions({});
    m_filling = false;
    refreshDetail();
    if (m_selectedBucket) fetchRevisions();
}

void RecoveryView::restoreSelected(bool force)
{
    if (!m_selectedRevision || m_restoring) return;
    // The button is disabled while the restore runs, which would send the keyboard on to the next
    // control (round to the filter): it goes to the revision being restored instead, and stays there.
    if (window()->focusWidget() == m_restore) m_revisionList->setFocus(Qt::OtherFocusReason);
    if (isLoading()) {
        m_pendingRestore = force;
        refreshButtons();
        return;
    }
    m_pendingRestore.reset();
    m_restoring = true;
    refreshButtons();
    const WorkRecovery& recovery = m_d.recovery;
    const QString revision = *m_selectedRevision;
    const bool binaryStorage = m_d.settings.storageUnitBinary();
    runAsync<WorkRecovery::RestoreResult>(
        [&recovery, revision, force, binaryStorage] {
            return recovery.restoreSnapshot(revision, std::nullopt, force, binaryStorage);
        },
        [this](WorkRecovery::RestoreResult result) {
            m_restoring = false;
            refreshButtons();
            handleRestore(result);
        });
}

void RecoveryView::runPendingRestore()
{
    if (!m_pendingRestore || isLoading()) return;
    const bool force = *m_pendingRestore;
    m_pendingRestore.reset();
    if (m_selectedRevision) {
        restoreSelected(force);
    } else {
        refreshButtons();
    }
}

void RecoveryView::handleRestore(const WorkRecovery::RestoreResult& result)
{
    using Kind = WorkRecovery::RestoreResult::Kind;
    switch (result.kind) {
    case Kind::success:
        // The path is a name like any other: shown, never obeyed (an override reversing it, a
        // line separator breaking the line).
        m_restoreMessage = QStringLiteral("Restored to ") + DisplayText::shown(result.restoredTo);
        // The snapshot store keeps it otherwise, listed here among the revisions.
        if (result.kept == WorkRecovery::RestoreResult::Kept::trash)
            *m_restoreMessage += QStringLiteral(". The version it replaced is in the Trash.");
        refreshDetail();
        Accessibility::sayNow(this, *m_restoreMessage);
        reload();
        return;
    case Kind::failure:
        m_restoreMessage = QStringLiteral("Restore failed: ") + DisplayText::shown(result.message);
        refreshDetail();
        Accessibility::sayNow(this, *m_restoreMessage);
        return;
    case Kind::originalNewer: {
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitleText,
                                    QStringLiteral("The current file is newer than this snapshot."), QMessageBox::NoButton,
                                    this);
        box->setTextFormat(Qt::PlainText);
        const bool use24Hour = m_d.settings.use24HourTime();
        box->setInformativeText(QStringLiteral("Current file modified: ") + dateText(result.originalMtime, use24Hour) +
                                QStringLiteral("\nSnapshot captured: ") + dateText(result.snapshotMtime, use24Hour) +
                                QStringLiteral("\n\nRestoring will keep the current file here as a revision, so it can "
                                               "be brought back, and put the snapshot in its place."));
        box->setPalette(palette());
        auto* anyway = new TavrilonSecondaryButton(m_d.themes, QStringLiteral("Restore Anyway"),
                                                   QStringLiteral("arrow.uturn.backward"), box);
        auto* cancel = new TavrilonSecondaryButton(m_d.themes, QStringLiteral("Cancel"), QStringLiteral("xmark.circle"), box);
        for (TavrilonSecondaryButton* b : {anyway, cancel}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        box->addButton(anyway, QMessageBox::AcceptRole);
        box->addButton(cancel, QMessageBox::RejectRole);
        box->setEscapeButton(cancel);
        // The question opens on "Cancel", the answer that changes nothing; Return presses the
        // button the keyboard is on, whichever it is (the themed buttons take it themselves, so
        // the dialog never gives it to a default button).
        for (TavrilonSecondaryButton* b : {anyway, cancel}) b->setAccessibleName(b->text());
        cancel->setFocus(Qt::OtherFocusReason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_alert = box;
        connect(box, &QMessageBox::finished, this, [this, box, anyway] {
            if (box->clickedButton() == anyway) restoreSelected(true);
        });
        box->open();
        return;
    }
    }
}

void RecoveryView::revealSelected()
{
    if (m_selectedRevision && m_d.revealFile) m_d.revealFile(*m_selectedRevision);
}

QString RecoveryView::dateText(const QDateTime& date, bool use24Hour) { return ClockText::dateAndTime(date, use24Hour, true); }

QString RecoveryView::footerText() const { return m_footer->text(); }

QString RecoveryView::statusText() const { return m_message->text(); }

QString RecoveryView::placeholderText() const { return m_right->currentIndex() == 0 ? m_placeholder->text() : QString(); }

QMessageBox* RecoveryView::alert() const { return m_alert; }

void RecoveryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_storeChangedUnseen) {
        m_storeChangedUnseen = false;
        followStore();
        return;
    }
    reload();
}

void RecoveryView::followStore()
{
    reload();
    // The selected file's revisions again; the selection and the status line stay where they can.
    if (m_selectedBucket) fetchRevisions();
}

// Lists the selected file's revisions off the main thread. The selected revision stays when it is
// still listed, else the newest is selected; a restore asked for while this loads runs after it.
void RecoveryView::fetchRevisions()
{
    const quint64 load = ++m_revisionLoad;
    ++m_revisionLoads;
    refreshButtons();
    const WorkRecovery& recovery = m_d.recovery;
    const QString bucket = *m_selectedBucket;
    runAsync<QList<WorkRecovery::SnapshotRevision>>(
        [&recovery, bucket] { return recovery.listRevisions(bucket); },
        [this, load](QList<WorkRecovery::SnapshotRevision> revisions) {
            --m_revisionLoads;
            if (load == m_revisionLoad) {
                m_filling = true;
                m_revisions->setRevisions(std::move(revisions));
                m_filling = false;
                if (!m_selectedRevision || m_revisions->rowOf(*m_selectedRevision) < 0) {
                    m_selectedRevision.reset();
                    if (!m_revisions->revisions().isEmpty()) m_selectedRevision = m_revisions->revisions().first().id;
                }
                refreshDetail();
            }
            refreshButtons();
            runPendingRestore();
        });
}

void RecoveryView::refreshDetail()
{
    const WorkRecovery::RecoverableFile* shown = m_selectedBucket ? m_files->find(*m_selectedBucket) : nullptr;
    if (!shown) {
        m_placeholder->setText(m_files->entries().isEmpty() ? emptyText : selectText);
        m_right->setCurrentIndex(0);
        refreshButtons();
        return;
    }
    const QString path = DisplayText::shown(shown->originalPath);
    m_title->setFullText(DisplayText::shown(QFileInfo(shown->originalPath).fileName()), path);
    // Its description is its text again: an empty one would be the tool tip's markup.
    m_path->setFullText(path, path);
    m_message->setText(m_restoreMessage.value_or(QString()));
    m_message->setVisible(m_restoreMessage.has_value());
    refreshRevisionSelection();
    refreshButtons();
    m_right->setCurrentIndex(1);
}

void RecoveryView::refreshRevisionSelection()
{
    m_filling = true;
    const int row = m_selectedRevision ? m_revisions->rowOf(*m_selectedRevision) : -1;
    showSelected(m_revisionList, row >= 0 ? m_revisions->index(row) : QModelIndex());
    m_filling = false;
}

void RecoveryView::refreshButtons()
{
    // While a restore runs, or waits for a listing to finish, its button says so.
    const bool restoring = m_restoring || m_pendingRestore.has_value();
    m_restore->setText(restoring ? restoringText : restoreText);
    m_restore->setSystemImage(restoring ? QStringLiteral("hourglass") : QStringLiteral("arrow.uturn.backward"));
    m_restore->setEnabled(m_selectedRevision.has_value() && !restoring);
    m_reveal->setEnabled(m_selectedRevision.has_value());
    m_loading->setVisible(m_listLoading);
    if (isBusy()) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}
