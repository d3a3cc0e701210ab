#include "ui/accessibility/Accessibility.h"

#include "ui/accessibility/AccessibleText.h"
#include "ui/dashboard/CardHeader.h"
#include "ui/dashboard/DashboardCard.h"
#include "ui/dashboard/DiskCleanerModel.h"
#include "ui/dashboard/DiskCleanerView.h"
#include "ui/dashboard/HealthRing.h"
#include "ui/dashboard/HistoryChartCard.h"
#include "ui/dashboard/IconTextRow.h"
#include "ui/dashboard/LinearGauge.h"
#include "ui/dashboard/PendingTabView.h"
#include "ui/dashboard/ProfileLabelView.h"
#include "ui/dashboard/ScoreBar.h"
#include "ui/dashboard/TagView.h"
#include "ui/dashboard/TextView.h"
#include "ui/dashboard/WrappedTextView.h"
#include "ui/chat/YoloBadge.h"
#include "ui/shell/HUDWidgetView.h"
#include "ui/shell/MenuReadoutView.h"
#include "ui/snooze/SnoozeAlertView.h"
#include "ui/theme/AnimatedWaveform.h"
#include "ui/theme/HexGauge.h"
#include "ui/theme/TavrilonModePicker.h"

#include "core/DisplayText.h"
#include "optimisation/PerformanceMode.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <typeinfo>

namespace Accessibility {

namespace {

const char* const decorationProperty = "accessibleDecoration";

std::function<void(QAccessibleEvent&)>& listener()
{
    static std::function<void(QAccessibleEvent&)> l;
    return l;
}

QPointer<QWidget>& holder()
{
    static QPointer<QWidget> window;
    return window;
}

// Whether `object` lies outside the window that holds the reader's attention now.
bool heldAway(QObject* object)
{
    QWidget* held = holder();
    if (!held || !object) return false;
    if (auto* w = qobject_cast<QWidget*>(object)) return w->window() != held;
    if (auto* window = qobject_cast<QWindow*>(object)) return window != held->windowHandle();
    return false;
}

// Passes the toolkit's events on to the reader, but those about other windows while one holds
// the attention. Installed only during a hold: the toolkit's own delivery runs otherwise.
void filteredUpdate(QAccessibleEvent* event)
{
    if (heldAway(event->object())) return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&filteredUpdate);
}

void deliver(QAccessibleEvent& e)
{
    if (listener()) listener()(e);
    QAccessible::updateAccessibility(&e);
}

const char* const announcedProperty = "accessibleAnnounced";
const char* const pendingProperty = "accessibleAnnouncePending";

// What a view exposed when it was last announced: name, description, value, text.
QVariantList exposedBy(QAccessibleInterface* iface)
{
    QAccessibleValueInterface* value = iface->valueInterface();
    QAccessibleTextInterface* text = iface->textInterface();
    return {iface->text(QAccessible::Name), iface->text(QAccessible::Description),
            value ? value->currentValue() : QVariant(), text ? text->text(0, text->characterCount()) : QVariant()};
}

// Decoration under a parent whose children Qt lists itself (a button's icon): not shown to a
// reader, so it is passed over.
class Decoration : public QAccessibleWidget {
public:
    explicit Decoration(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// The children Qt would list, less the decoration.
QList<QWidget*> readableChildren(const QWidget* widget)
{
    QList<QWidget*> out;
    for (QObject* o : widget->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || qobject_cast<QFocusFrame*>(w) || qobject_cast<QMenu*>(w) || isDecoration(w)) continue;
        // A bare QWidget with nothing in it only holds a place in a layout.
        if (typeid(*w) == typeid(QWidget) && w->findChild<QWidget*>() == nullptr && w->accessibleName().isEmpty())
            continue;
        out.append(w);
    }
    return out;
}

// A plain container: what Qt gives it, without the decoration among its children.
class Container : public QAccessibleWidget {
public:
    explicit Container(QWidget* w, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(w, w->isWindow() && role == QAccessible::Client ? QAccessible::Window : role)
    {
    }

    int childCount() const override { return int(readableChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = readableChildren(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        return int(readableChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* c = child(i);
            if (c && !c->state().invisible && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }
};

// A card: a group named by its header's title.
class Card : public Container {
public:
    explicit Card(QWidget* w) : Container(w, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* header = widget()->findChild<CardHeader*>()) return header->title();
        return Container::text(t);
    }
};

// A view that draws a line of text: read as that text.
class Text : public QAccessibleWidget {
public:
    Text(QWidget* w, std::function<QString()> read, QAccessible::Role role = QAccessible::StaticText)
        : QAccessibleWidget(w, role), m_read(std::move(read))
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return widget()->accessibleName().isEmpty() ? m_read() : widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }

private:
    std::function<QString()> m_read;
};

// A painted text's place in the tree: see spokenText().
class SpokenText : public QWidget {
public:
    SpokenText(QWidget* view, std::function<QString()> read) : QWidget(view), m_read(std::move(read))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QString read() const { return m_read(); }

private:
    std::function<QString()> m_read;
};

// The words sayNow() tells, in the tree of the window they come from, read as a notification.
// Hidden but while being said: a reader speaks a notification as it comes to show, and one that
// stayed shown would be said again each time its window is shown.
class Announcer : public QWidget {
public:
    explicit Announcer(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("readerAnnouncer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        hide();
        window->installEventFilter(this);
    }
    QString words;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Said once: the window shown again does not say it again.
        if (watched == parent() && event->type() == QEvent::Hide) hide();
        return false;
    }
};

// What a measure shows: its name with the figure, and the figure within its range.
struct Reading {
    QString name;
    double value = 0;
    double minimum = 0;
    double maximum = 100;
};

// A measure drawn as a ring, a bar or a gauge: to a reader, a label whose name is the figure with
// what it measures ("Memory 28 percent", "CPU score 97 of 100"), with the figure as its value too.
// Not a progress bar: a screen reader speaks a progress bar's every change by its value alone,
// unasked and without its name ("28 percent."), and reads a score as a percentage. A label is read
// by its name, when the reader is asked, and its name changes with the figure.
class Measure : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    Measure(QWidget* w, std::function<Reading()> read) : QAccessibleWidget(w, QAccessible::StaticText), m_read(std::move(read)) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return m_read().name;
        if (t == QAccessible::Value) return QString::number(m_read().value);
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return m_read().value; }
    void setCurrentValue(const QVariant&) override {}  // a reading, not a control
    QVariant maximumValue() const override { return m_read().maximum; }
    QVariant minimumValue() const override { return m_read().minimum; }
    QVariant minimumStepSize() const override { return 1; }

private:
    std::function<Reading()> m_read;
};

// A chart: its name, and what it shows now in its description.
class Chart : public QAccessibleWidget {
public:
    Chart(QWidget* w, std::function<QString()> name, std::function<QString()> description)
        : QAccessibleWidget(w, QAccessible::Chart), m_name(std::move(name)), m_description(std::move(description))
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return widget()->accessibleName().isEmpty() ? m_name() : widget()->accessibleName();
        if (t == QAccessible::Description) return m_description();
        return QAccessibleWidget::text(t);
    }

private:
    std::function<QString()> m_name;
    std::function<QString()> m_description;
};

// A cache row of the Disk tab: a check box named by its cache.
class CleanupRow : public QAccessibleWidget {
public:
    explicit CleanupRow(CleanupTargetRow* row) : QAccessibleWidget(row, QAccessible::CheckBox) {}
    CleanupTargetRow* row() const { return static_cast<CleanupTargetRow*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return DisplayText::shown(row()->target().name);
        if (t == QAccessible::Description) return DisplayText::shown(row()->target().path);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->isSelected();
        s.disabled = !DiskCleanerModel::isSelectable(row()->target());
        return s;
    }
    QStringList actionNames() const override
    {
        return DiskCleanerModel::isSelectable(row()->target()) ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == toggleAction() && DiskCleanerModel::isSelectable(row()->target())) Q_EMIT row()->toggled();
    }
};

// The profile picker: a list whose value is the chosen mode.
class Picker : public QAccessibleWidget {
public:
    explicit Picker(TavrilonModePicker* picker) : QAccessibleWidget(picker, QAccessible::List) {}
    TavrilonModePicker* picker() const { return static_cast<TavrilonModePicker*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Performance mode");
        if (t == QAccessible::Value) {
            const int focused = picker()->focusedIndex();
            QString value = PerformanceModes::rawValue(picker()->selection());
            if (focused >= 0 && focused < picker()->modes().size() && picker()->modes()[focused] != picker()->selection())
                value += QStringLiteral(", on ") + PerformanceModes::rawValue(picker()->modes()[focused]);
            return value;
        }
        return QAccessibleWidget::text(t);
    }
};

QHash<const QObject*, RowReading>& rowReadings()
{
    static QHash<const QObject*, RowReading> readings;
    return readings;
}

// One painted row of a list given to readRows(): an item that reads and acts through the list's
// reading. It follows its record when the list re-orders, so a reader that acts on what it read
// acts on that record, and is invalid once the record has gone. The list's interface owns it.
class RowItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowItem(QAbstractItemView* view, const QModelIndex& index) : m_view(view), m_index(index) {}

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override
    {
        const RowReading* r = reading();
        if (!r || !isValid()) return {};
        if (t == QAccessible::Name && r->name) return r->name(row());
        if (t == QAccessible::Description && r->description) return r->description(row());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect r = m_view->visualRect(m_index).intersected(m_view->viewport()->rect());
        return r.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        const bool current = m_view->currentIndex().isValid() && m_view->currentIndex() == m_index;
        s.selected = current;
        s.focused = current && m_view->hasFocus();
        // Scrolled out of the list, or the list not shown: a reader passes it over.
        const QRect r = m_view->visualRect(m_index);
        if (!m_view->isVisible() || !r.intersects(m_view->viewport()->rect())) {
            s.offscreen = true;
            s.invisible = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        const RowReading* r = reading();
        return r && r->actions && isValid() ? r->actions(row()) : QStringList();
    }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        const RowReading* r = reading();
        if (!r || !r->key || !actionNames().contains(name)) return {};
        const QString key = r->key(row(), name);
        return key.isEmpty() ? QStringList() : QStringList{key};
    }
    void doAction(const QString& name) override
    {
        const RowReading* r = reading();
        if (r && r->act && actionNames().contains(name)) r->act(row(), name);
    }

    int row() const { return m_index.isValid() ? m_index.row() : -1; }
    QAbstractItemView* view() const { return m_view; }
    // What this row read when it was last told, for announcing a change once.
    QVariantList told;

private:
    const RowReading* reading() const
    {
        if (!m_view) return nullptr;
        const auto found = rowReadings().constFind(m_view.data());
        return found == rowReadings().cend() ? nullptr : &*found;
    }

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

// The list given to readRows(): its rows as its children, the current one its focus.
class RowList : public QAccessibleWidget {
public:
    explicit RowList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowList() override
    {
        for (QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        for (RowItem* row : madeRows())
            if (row->row() == index) return row;
        auto* row = new RowItem(view(), view()->model()->index(index, 0));
        row->told = {row->text(QAccessible::Name), row->text(QAccessible::Description)};
        m_rows.append(QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        auto* row = dynamic_cast<const RowItem*>(child);
        return row && row->view() == view() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }
    // The rows made so far whose records are still listed, which a reader may have read.
    QList<RowItem*> madeRows() const
    {
        QList<RowItem*> out;
        for (QAccessible::Id id : std::as_const(m_rows)) {
            auto* row = static_cast<RowItem*>(QAccessible::accessibleInterface(id));
            if (row && row->isValid()) out.append(row);
        }
        return out;
    }
    // Lets go of the rows whose records have gone.
    void dropGoneRows()
    {
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            QAccessibleInterface* row = QAccessible::accessibleInterface(m_rows[i]);
            if (row && row->isValid()) continue;
            if (row) QAccessible::deleteAccessibleInterface(m_rows[i]);
            m_rows.remove(i);
        }
    }

private:
    mutable QList<QAccessible::Id> m_rows;
};

// The HUD's panes draw from the panel's readout; each is read as what it draws.
const HUDWidgetView* hudOf(const QWidget* w)
{
    for (const QObject* o = w; o; o = o->parent())
        if (auto* hud = qobject_cast<const HUDWidgetView*>(o)) return hud;
    return nullptr;
}

QString hudPaneText(const QWidget* pane)
{
    const HUDWidgetView* hud = hudOf(pane);
    if (!hud) return {};
    const HUDReadout::Values v = hud->values();
    const QString name = pane->objectName();
    if (name == QLatin1String("hudHeader")) return QStringLiteral("Tavrilon HUD, ") + v.monitoring;
    if (name == QLatin1String("hudTiles"))
        return QStringLiteral("CPU %1%, memory %2%, health %3").arg(v.cpuPercent).arg(v.memoryPercent).arg(v.health);
    if (name == QLatin1String("hudStatusTiles"))
        return QStringLiteral("Disk %1, temperature %2, thermal %3").arg(v.freeDisk, v.temperature, v.thermalName);
    if (name == QLatin1String("hudTrace")) return QStringLiteral("CPU trace: awaiting telemetry");
    if (name == QLatin1String("hudLearned")) {
        QString text = QStringLiteral("AI learned-state %1%, %2, %3 baselines, %4 leaks, %5 anomalies")
                           .arg(v.learningPercent)
                           .arg(v.personality)
                           .arg(v.baselines)
                           .arg(v.leaks)
                           .arg(v.anomalies);
        if (v.topInsight) text += QStringLiteral(", ") + *v.topInsight;
        return text;
    }
    if (name == QLatin1String("hudTranscript")) return hud->visibleChatLines().join(QLatin1Char('\n'));
    return {};
}

bool isHudPane(const QObject* o)
{
    static const QStringList panes{QStringLiteral("hudHeader"), QStringLiteral("hudTiles"),
                                   QStringLiteral("hudStatusTiles"), QStringLiteral("hudTrace"),
                                   QStringLiteral("hudLearned"), QStringLiteral("hudTranscript")};
    return panes.contains(o->objectName());
}

QString popoverPaneText(const QWidget* pane)
{
    auto* view = qobject_cast<const MenuReadoutView*>(pane->parent());
    if (!view) return {};
    if (pane->objectName() == QLatin1String("popoverReadout")) return view->readoutText();
    if (pane->objectName() == QLatin1String("popoverMode"))
        return QStringLiteral("Mode: ") + PerformanceModes::rawValue(view->modePicker()->selection());
    return {};
}

// A view that draws text and may hold controls (the HUD's header holds the close button, the
// alert its buttons): read as the text, its controls as themselves.
class Pane : public Container {
public:
    Pane(QWidget* w, std::function<QString()> read) : Container(w, QAccessible::StaticText), m_read(std::move(read)) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return m_read();
        return Container::text(t);
    }

private:
    std::function<QString()> m_read;
};

struct ChartReading {
    std::function<QString()> name;
    std::function<QString()> description;
};
QHash<const QObject*, ChartReading>& charts()
{
    static QHash<const QObject*, ChartReading> readings;
    return readings;
}

QList<QPointer<QWidget>>& exposedPopups()
{
    static QList<QPointer<QWidget>> popups;
    return popups;
}

QList<QWidget*> shownPopups()
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& p : exposedPopups())
        if (p && p->isVisible()) out.append(p);
    return out;
}

// The application, with the shown popups given to exposePopup() after its windows.
class Application : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopups().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) return QAccessibleApplication::child(index);
        const QList<QWidget*> popups = shownPopups();
        return index - windows < popups.size() ? QAccessible::queryAccessibleInterface(popups[index - windows]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child) return index;
        const int popup = int(shownPopups().indexOf(qobject_cast<QWidget*>(child->object())));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
    }
};

QAccessibleInterface* factory(const QString& cls, QObject* object)
{
    if (object == qApp && cls == QLatin1String("QApplication")) return new Application;
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (isDecoration(w)) return new Decoration(w);
    if (auto chart = charts().constFind(w); chart != charts().cend()) return new Chart(w, chart->name, chart->description);
    if (rowReadings().contains(w)) return new RowList(static_cast<QAbstractItemView*>(w));
    if (cls == QLatin1String("TextView")) return new Text(w, [v = static_cast<TextView*>(w)] { return v->text(); });
    if (cls == QLatin1String("WrappedTextView"))
        return new Text(w, [v = static_cast<WrappedTextView*>(w)] { return v->text(); });
    if (cls == QLatin1String("TagView")) return new Text(w, [v = static_cast<TagView*>(w)] { return v->text(); });
    if (cls == QLatin1String("IconTextRow")) return new Text(w, [v = static_cast<IconTextRow*>(w)] { return v->text(); });
    if (cls == QLatin1String("ProfileLabelView"))
        return new Text(w, [v = static_cast<ProfileLabelView*>(w)] { return v->style().name; });
    if (cls == QLatin1String("HealthRing"))
        return new Measure(w, [v = static_cast<HealthRing*>(w)] {
            return Reading{AccessibleText::healthName(v->score()), double(v->score()), 0, 100};
        });
    if (cls == QLatin1String("ScoreBar"))
        return new Measure(w, [v = static_cast<ScoreBar*>(w)] {
            return Reading{AccessibleText::scoreName(v->label(), v->score()), double(v->score()), 0, 100};
        });
    if (cls == QLatin1String("LinearGauge"))
        return new Measure(w, [v = static_cast<LinearGauge*>(w)] {
            // Named by its card, or by what it says over its track.
            QString name = v->accessibleName();
            if (name.isEmpty())
                for (QObject* o = v->parent(); o && name.isEmpty(); o = o->parent())
                    if (auto* header = o->findChild<CardHeader*>()) name = header->title();
            if (!v->valueText().isEmpty()) name += QLatin1Char(' ') + v->valueText();
            return Reading{name.trimmed(), v->value(), v->minimum(), v->maximum()};
        });
    if (cls == QLatin1String("HexGauge"))
        return new Measure(w, [v = static_cast<HexGauge*>(w)] {
            const double percent = HexGauge::settleTarget(v->value()) * 100;
            return Reading{AccessibleText::percentName(v->accessibleName(), percent), percent, 0, 100};
        });
    if (cls == QLatin1String("HistoryChartCard")) {
        auto* card = static_cast<HistoryChartCard*>(w);
        return new Chart(
            w, [card] { return card->title(); }, [card] { return AccessibleText::chartDescription(card->plottedPoints()); });
    }
    if (cls == QLatin1String("AnimatedWaveform")) {
        auto* wave = static_cast<AnimatedWaveform*>(w);
        return new Chart(
            w, [] { return QStringLiteral("Trace"); },
            [wave] {
                QList<QPointF> points;
                for (double s : wave->samples()) points.append(QPointF(0, s * 100));
                return AccessibleText::chartSummary(points);
            });
    }
    if (cls == QLatin1String("CleanupTargetRow")) return new CleanupRow(static_cast<CleanupTargetRow*>(w));
    if (cls == QLatin1String("TavrilonModePicker")) return new Picker(static_cast<TavrilonModePicker*>(w));
    if (cls == QLatin1String("DashboardCard")) return new Card(w);
    if (isHudPane(w) && (cls == QLatin1String("QWidget") || cls == QLatin1String("HUDPanel")))
        return new Pane(w, [w] { return hudPaneText(w); });
    if (cls == QLatin1String("QWidget") && w->objectName().startsWith(QLatin1String("popover")))
        return new Pane(w, [w] { return popoverPaneText(w); });
    // The badge says the remote-control link is on: a text to a reader, not a nameless filler.
    if (cls == QLatin1String("VRAXConnectedBadge")) return new Text(w, [] { return QStringLiteral("VRAX connected"); });
    if (cls == QLatin1String("YoloBadge")) return new Text(w, [v = static_cast<YoloBadge*>(w)] { return v->label(); });
    if (cls == QLatin1String("PendingTabView"))
        return new Text(w, [v = static_cast<PendingTabView*>(w)] { return DashboardTabs::rawValue(v->tab()); });
    if (cls == QLatin1String("SnoozeAlertView"))
        return new Pane(w, [v = static_cast<SnoozeAlertView*>(w)] {
            // The way out is part of what it says: without it the alert only orders.
            return v->headline() + QStringLiteral(". ") + v->reason() + QStringLiteral(". ") + v->counterText() +
                   QStringLiteral(". ") + SnoozeAlertView::hintText().simplified();
        });
    if (cls == QLatin1String("QWidget")) {
        if (auto* spoken = dynamic_cast<SpokenText*>(w)) return new Text(w, [spoken] { return spoken->read(); });
        if (auto* announcer = dynamic_cast<Announcer*>(w))
            return new Text(w, [announcer] { return announcer->words; }, QAccessible::Notification);
        return new Container(w);
    }
    // Qt reads a frame as a border; its decoration stays out all the same.
    if (cls == QLatin1String("QFrame")) return new Container(w, QAccessible::Border);
    return nullptr;
}

}  // namespace

void install()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

void exposePopup(QWidget* popup)
{
    exposedPopups().removeAll(nullptr);
    if (!exposedPopups().contains(popup)) exposedPopups().append(popup);
}

QWidget* spokenText(QWidget* view, std::function<QString()> read) { return new SpokenText(view, std::move(read)); }

void setAnnouncementListener(std::function<void(QAccessibleEvent&)> l) { listener() = std::move(l); }

void holdAttention(QWidget* window)
{
    const bool was = holder() != nullptr;
    holder() = window;
    if (window && !was) QAccessible::installUpdateHandler(&filteredUpdate);
    if (!window && was) QAccessible::installUpdateHandler(nullptr);
}

QWidget* attentionHolder() { return holder(); }

void readAsChart(QWidget* view, std::function<QString()> name, std::function<QString()> description)
{
    charts().insert(view, {std::move(name), std::move(description)});
    QObject::connect(view, &QObject::destroyed, qApp, [view] { charts().remove(view); });
}

namespace {

// Tells a reader of each row of `view` whose name or description changed since it was told; a
// row no reader asked for has nothing to tell.
void tellRows(QAbstractItemView* view)
{
    if (!listener() && !QAccessible::isActive()) return;
    auto* list = dynamic_cast<RowList*>(QAccessible::queryAccessibleInterface(view));
    if (!list) return;
    list->dropGoneRows();
    if (!view->isVisible()) return;
    for (RowItem* row : list->madeRows()) {
        const QVariantList now{row->text(QAccessible::Name), row->text(QAccessible::Description)};
        const QVariantList was = row->told;
        row->told = now;
        if (was.size() != now.size()) continue;
        if (now[0] != was[0]) {
            QAccessibleEvent e(row, QAccessible::NameChanged);
            deliver(e);
        }
        if (now[1] != was[1]) {
            QAccessibleEvent e(row, QAccessible::DescriptionChanged);
            deliver(e);
        }
    }
}

// Tells a reader again that the list's current row has the focus.
void tellFocusedRow(QAbstractItemView* view)
{
    if (!view->hasFocus() || heldAway(view)) return;
    if (!listener() && !QAccessible::isActive()) return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    if (!list) return;
    QAccessibleInterface* row = nullptr;
    if (dynamic_cast<RowList*>(list)) {
        row = list->focusChild();
    } else if (QAccessibleTableInterface* table = list->tableInterface(); table && view->currentIndex().isValid()) {
        // Qt's own list: its cells, the current one where the keys act.
        row = table->cellAt(view->currentIndex().row(), view->currentIndex().column());
    }
    if (!row) return;
    QAccessibleEvent e(row, QAccessible::Focus);
    deliver(e);
}

// The toolkit tells of the list taking the focus after it told of its current row, so a reader
// coming to the list (by Tab, or back from a menu or a question) stops on the list and does not
// hear which row its keys act on: the row is told once more after the list.
class FocusedRowTeller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            auto* view = static_cast<QAbstractItemView*>(watched);
            QMetaObject::invokeMethod(view, [view] { tellFocusedRow(view); }, Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

void readRows(QAbstractItemView* view, RowReading reading)
{
    rowReadings().insert(view, std::move(reading));
    // An interface the toolkit made for the view before it was given here (its own table, whose
    // cells offer only "Toggle") makes way for the rows'.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view); made && !dynamic_cast<RowList*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QObject::connect(view, &QObject::destroyed, qApp, [view] { rowReadings().remove(view); });
    view->installEventFilter(new FocusedRowTeller(view));
    // A sample changes the rows through several model signals: they are told once, after the last.
    auto pending = std::make_shared<bool>(false);
    const auto schedule = [view, pending] {
        if (*pending) return;
        *pending = true;
        QMetaObject::invokeMethod(
            view,
            [view, pending] {
                *pending = false;
                tellRows(view);
            },
            Qt::QueuedConnection);
    };
    QAbstractItemModel* model = view->model();
    if (!model) return;
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, schedule);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, schedule);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, view, schedule);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, schedule);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, schedule);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, schedule);
}

void tellCurrentRowOnFocus(QAbstractItemView* view) { view->installEventFilter(new FocusedRowTeller(view)); }

void markDecoration(QWidget* widget) { widget->setProperty(decorationProperty, true); }

bool isDecoration(const QWidget* widget)
{
    static const QStringList kinds{QStringLiteral("SymbolView"),      QStringLiteral("Divider"),
                                   QStringLiteral("ScanLineOverlay"), QStringLiteral("CornerBracketFrame"),
                                   QStringLiteral("CircuitTexture"),  QStringLiteral("TintedSymbol"),
                                   QStringLiteral("ImageView")};
    return widget->property(decorationProperty).toBool() ||
           kinds.contains(QLatin1String(widget->metaObject()->className()));
}

namespace {

void tell(QWidget* view)
{
    // Left as last told: the change is told when the hold ends and the view changes again.
    if (!view->isVisible() || heldAway(view)) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    if (!iface) return;
    const QVariantList now = exposedBy(iface);
    QVariantList was = view->property(announcedProperty).toList();
    if (was.size() != now.size()) was = QVariantList(now.size());
    if (was == now) return;
    view->setProperty(announcedProperty, now);
    // The value first, then the name, which already carries the new figure.
    if (now[2] != was[2]) {
        QAccessibleValueChangeEvent e(view, now[2]);
        deliver(e);
    }
    if (now[0] != was[0]) {
        QAccessibleEvent e(view, QAccessible::NameChanged);
        deliver(e);
    }
    if (now[1] != was[1]) {
        QAccessibleEvent e(view, QAccessible::DescriptionChanged);
        deliver(e);
    }
    if (now[3] != was[3]) {
        QAccessibleTextUpdateEvent e(view, 0, was[3].toString(), now[3].toString());
        deliver(e);
    }
}

}  // namespace

void announce(QWidget* view)
{
    // A sample reaches a view through several signals (the snapshot, then the health), each of
    // which may change what it reads: it is read once, when the last of them has been handled.
    if (!view || !view->isVisible() || view->property(pendingProperty).toBool()) return;
    // With no reader listening the toolkit drops every event, and working out what a view reads
    // (a chart's summary, a figure's text) at every sample would be spent on nobody. A reader
    // that starts later asks for what it reads, and the next change is told against the last
    // reading told, so it is not missed.
    if (!listener() && !QAccessible::isActive()) return;
    view->setProperty(pendingProperty, true);
    QMetaObject::invokeMethod(
        view,
        [view] {
            view->setProperty(pendingProperty, false);
            tell(view);
        },
        Qt::QueuedConnection);
}

void sayNow(QWidget* view, const QString& text)
{
    if (!view || text.isEmpty() || !view->isVisible() || heldAway(view)) return;
    if (!listener() && !QAccessible::isActive()) return;
    QWidget* window = view->window();
    auto* announcer = dynamic_cast<Announcer*>(window->findChild<QWidget*>(QStringLiteral("readerAnnouncer"), Qt::FindDirectChildrenOnly));
    if (!announcer) announcer = new Announcer(window);
    // Hidden first, so that the same words asked again are said again.
    announcer->hide();
    announcer->words = text;
    // The reader keeps the name it read last: it learns the new words before they show.
    QAccessibleEvent named(announcer, QAccessible::NameChanged);
    deliver(named);
    announcer->show();
    // The toolkit tells a bridge of the showing itself; a test's listener hears it here.
    if (listener()) {
        QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
        listener()(shown);
    }
}

}  // namespace Accessibility
