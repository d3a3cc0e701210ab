#pragma once

#include "core/Result.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class ProgramLauncher;
class Executor;
class UserDefaults;

// The user's control over everything the application keeps: export as one JSON document, the
// stored size, restore defaults, clear the collected data into the Trash, and uninstall.
// Nothing is deleted outright. Called on the main thread; walks, reads, writes and moves run
// on the worker and their results come back to the main thread.
class UserDataCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString exportFileName = QStringLiteral("Veltranmoor-my-data.json");
    // What survives a reset. The telemetry decision does not: a reset asks again.
    static inline const QSet<QString> preservedKeys{QStringLiteral("aiChatDisclosureAccepted")};

    // Makes one owner of collected data drop what it holds in memory; the owner calls `settled`
    // on the main thread once nothing it held can reach the disk any more.
    using Forget = std::function<void(std::function<void()> settled)>;

    struct Collaborators {
        UserDefaults& defaults;
        Executor& worker;
        const Clock& clock;
        QString executablePath;                         // the running program
        std::function<void(const QString&)> revealFile;  // selects a file in the file manager
        std::function<void()> quit;                      // ends the application in order
        // Every owner of what the data folder holds; a clear moves the files once all settled.
        QList<Forget> owners;
        // How many processes the record of processes the application holds stopped names. That
        // record is not collected data: a clear keeps it, so they are still continued.
        std::function<qsizetype()> stoppedProcesses;
        // Work Guard's store: the saved versions of the user's own files. They are the user's
        // work, not collected data: a clear leaves the folder where it is (uninstall still moves
        // it). Empty when there is no store.
        QString workStore;
        // How many saved versions the store holds; asked on the worker after a clear.
        std::function<qsizetype()> savedVersions;
        // Files in the data folder that an owner holds for the whole run (the home lock, which
        // keeps a second instance off this data folder): a clear leaves them where they are and
        // counts them neither among what it moved nor in the stored size.
        QStringList heldForRun;
    };

    // How this copy of the application was installed, which decides what uninstall removes.
    enum class InstallKind {
        package,      // by the system's package manager: not removed here
        adminPrefix,  // by `make install` under a prefix the user cannot write: not removed here
        prefix,       // by `make install` under the user's own prefix: its files go too
        buildTree,    // run from its build folder: only the user's data and autostart entry go
    };

    // One thing uninstall moves to the Trash: `path`, opened from `root` as the Trash requires.
    struct StoredItem {
        QString root;
        QString path;
        bool operator==(const StoredItem&) const = default;
    };

    struct UninstallPlan {
        QString refusal;          // why nothing is removed; empty when the plan may run
        QList<StoredItem> items;  // the user's data first, the program's files last
    };

    explicit UserDataCenter(Collaborators c, QObject* parent = nullptr);
    static UserDataCenter& shared();

    // The result text of the last export, reset, clear or refused uninstall; empty at start.
    const QString& lastAction() const { return m_lastAction; }
    // The stored size last measured by refreshStoredBytes (0 before).
    quint64 storedBytes() const { return m_storedBytes; }
    bool busy() const { return m_busy; }

    static QString dataFolder();  // $XDG_DATA_HOME/Veltranmoor

    // Writes the export document to `path` (the settings window asks where). Sets lastAction
    // and shows the file in the file manager when it was written.
    void exportMyData(const QString& path);
    // Everything uninstall would move, in that order (each only when it exists).
    QStringList storedItemURLs() const;
    // Total allocated size of everything inside the data folder but the files in `held`; walks
    // on the calling thread.
    static quint64 storedDataSize(const QString& folder = dataFolder(), const QStringList& held = {});
    // Measures on the worker, then publishes storedBytes.
    void refreshStoredBytes();
    // Removes every setting but the preserved ones; they read their defaults from now on.
    void resetSettings();
    // Makes every owner forget what it holds, then moves the data folder's contents to the
    // Trash, Work Guard's store excepted; the folder itself stays.
    void clearStoredData();
    // The result line of a clear that moved `moved` items while the record of stopped processes
    // named `keptStopped` and Work Guard's store held `keptVersions` saved versions.
    static QString clearResultText(int moved, qsizetype keptStopped, qsizetype keptVersions = 0);
    // Moves the stored items to the Trash and quits, once every manager has saved and gone;
    // a copy installed by the package manager or an administrator is refused with how to
    // remove it (lastAction), and nothing moves.
    void uninstallApp();

    // Writes the export document for these settings entries and data folder to `path`, piece by
    // piece as it is made (a file's content is read only while its entry is written). Work
    // Guard's revisions under Snapshots are listed with their size, never embedded. The files in
    // `held` (held for the run, such as the running instance's lock) are no collected data and
    // are left out, as the clear and the stored size leave them.
    static Status writeExport(const QJsonObject& settings, const QString& folder, const QString& exportedAt,
                              const QString& path, const QStringList& held = {});
    static InstallKind installKind(const QString& executablePath);
    static UninstallPlan uninstallPlan(const QString& executablePath);
    // Moves the plan's items to the Trash (failures skipped); returns how many moved.
    // `launcher` refreshes the desktop database where the desktop entry went.
    static int carryOut(const UninstallPlan& plan, ProgramLauncher& launcher);
    // Called by main once the application's managers are gone: runs an uninstall the user asked for.
    static void finishPendingUninstall(ProgramLauncher& launcher);

Q_SIGNALS:
    void lastActionChanged();
    void storedBytesChanged();
    void busyChanged();

private:
    void setLastAction(const QString& text);
    void setBusy(bool busy);
    void moveStoredData();

    Collaborators m_c;
    QString m_lastAction;
    quint64 m_storedBytes = 0;
    bool m_busy = false;
};
