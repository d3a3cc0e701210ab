#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Wayland compositor of the caller's alone, with no screen: weston's headless backend in a
// runtime folder of its own (owner-only, as a session's is), listening on `socketName` there,
// without X or another compositor in its environment. It runs for as long as the object lives.
class HeadlessCompositor {
public:
    explicit HeadlessCompositor(const QString& socketName);
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // Whether its socket is there; why() says what went wrong otherwise.
    bool isReady() const { return m_ready; }
    const QString& why() const { return m_why; }
    // The listening socket's full path.
    QString socket() const { return m_runtime.filePath(m_socketName); }
    const QTemporaryDir& runtime() const { return m_runtime; }
    qint64 pid() const { return m_weston.processId(); }

private:
    QString m_socketName;
    QTemporaryDir m_runtime;
    QProcess m_weston;
    bool m_ready = false;
    QString m_why;
};
