#pragma once

#include "guards/WorkRecovery.h"

#include <QStyledItemDelegate>

class AppSettings;
class Clock;
class ThemeManager;

// Draws one protected file of the recovery list: its name, semibold; its folder, small and
// monospaced, shortened in the middle; a badge with the number of revisions, then the age and
// size of the newest one. Every row has the same height, so the list lays out ten thousand
// rows by arithmetic and paints only those in sight.
class RecoveryFileRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    RecoveryFileRow(ThemeManager& themes, const Clock& clock, const AppSettings& settings, QObject* parent = nullptr);

    struct Texts {
        QString name;
        QString folder;
        QString badge;  // "3 revs", "1 rev"
        QString age;
        QString size;
    };
    // The name and folder are shown as DisplayText shows a name: on one line, every control
    // character in sight. An age ahead of `now` reads as the date, its time on the clock the
    // Time setting names.
    static Texts texts(const WorkRecovery::RecoverableFile& file, const QDateTime& now, bool use24Hour = true,
                       bool binaryStorage = false);
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ThemeManager& m_themes;
    const Clock& m_clock;
    const AppSettings& m_settings;
};
