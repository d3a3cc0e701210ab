#pragma once

// A real X compositing manager on the test's display: picom, with the plain render backend and
// no vsync, which Xvfb can serve. It is ready once the X server names it as the owner of the
// screen's compositing manager selection; it runs until kill() or the object's end. Header only:
// the test binaries that use it link xcb through the platform layer.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>

class XCompositor {
public:
    static inline const QString program = QStringLiteral("picom");

    // Starts it on `display` and waits until it owns the selection; failure() says why it did not.
    explicit XCompositor(const QByteArray& display)
    {
        // A connection of its own, to ask the server who owns the selection.
        int screen = 0;
        m_x = xcb_connect(display.constData(), &screen);
        if (xcb_connection_has_error(m_x)) {
            m_failure = QStringLiteral("the X server at %1 cannot be reached").arg(QString::fromUtf8(display));
            return;
        }
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(name.size()), name.constData()), nullptr);
        m_selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        // Client ids came with the resource extension's version 1.2, which a client asks for first.
        std::free(xcb_res_query_version_reply(m_x, xcb_res_query_version(m_x, 1, 2), nullptr));
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            m_failure = program + QStringLiteral(" is not installed (scripts/install-deps test installs it)");
            return;
        }
        // An empty configuration: nothing is read from the files of whoever runs the tests.
        const QString config = m_config.filePath(QStringLiteral("picom.conf"));
        QFile(config).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, {QStringLiteral("--config"), config, QStringLiteral("--backend"), QStringLiteral("xrender"),
                               QStringLiteral("--no-vsync")});
        if (!m_process.waitForStarted(10000)) {
            m_failure = program + QStringLiteral(" did not start: ") + m_process.errorString();
            return;
        }
        const qint64 started = m_process.processId();
        (void)QTest::qWaitFor([&] { return ownerPid() == started || m_process.state() == QProcess::NotRunning; }, 30000);
        if (ownerPid() != started)
            m_failure = program + QStringLiteral(" never took the compositing manager selection: ") +
                        QString::fromLocal8Bit(m_process.readAll());
    }

    ~XCompositor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) m_process.kill();
            m_process.waitForFinished(10000);
        }
        if (m_x) xcb_disconnect(m_x);
    }
    XCompositor(const XCompositor&) = delete;
    XCompositor& operator=(const XCompositor&) = delete;

    const QString& failure() const { return m_failure; }
    // 0 when it does not run.
    qint64 pid() const { return m_process.processId(); }

    // Ends it at once, as a crash does: the X server alone sees that it went.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // The pid of the client owning the selection, by the server's resource extension (picom does
    // not name its selection window); 0 when nobody owns it.
    qint64 ownerPid() const
    {
        if (!m_x || m_selection == XCB_ATOM_NONE) return 0;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, m_selection), nullptr);
        const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(owner);
        if (window == XCB_WINDOW_NONE) return 0;
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* ids = xcb_res_query_client_ids_reply(m_x, xcb_res_query_client_ids(m_x, 1, &spec), nullptr);
        qint64 pid = 0;
        if (ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem && pid == 0; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1)
                    pid = *xcb_res_client_id_value_value(it.data);
            }
        }
        std::free(ids);
        return pid;
    }

private:
    QString m_failure;
    QTemporaryDir m_config;
    QProcess m_process;
    xcb_connection_t* m_x = nullptr;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};
