#include "support/WindowManager.h"

#include <QFile>

namespace {

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
}

}  // namespace

QString desktopField(int index, const QString& fallback)
{
    const QStringList fields = qEnvironmentVariable("VELTRANMOOR_X11_DESKTOP").split(QLatin1Char(','));
    return index < fields.size() && !fields[index].isEmpty() ? fields[index] : fallback;
}

WindowManager::WindowManager() : m_name(desktopField(0, QStringLiteral("openbox")))
{
    QStringList arguments;
    QString program = m_name;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (m_name == QLatin1String("openbox")) {
        arguments = {QStringLiteral("--sm-disable")};
    } else if (m_name == QLatin1String("xfwm4")) {
        // Its settings come from xfconfd when one runs on the session bus, else its defaults.
        arguments = {QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")};
    } else if (m_name == QLatin1String("icewm")) {
        // Its own task bar would be a second panel.
        write(m_config.filePath(QStringLiteral("preferences")), "ShowTaskBar=0\n");
        env.insert(QStringLiteral("ICEWM_PRIVCFG"), m_config.path());
    } else if (m_name == QLatin1String("fvwm")) {
        write(m_config.filePath(QStringLiteral("config")),
              // Windows that ask for no frame (Motif hints, as Qt sets them) get none, as on a
              // desktop's fvwm.
              "Style * BorderWidth 10, HandleWidth 10, MwmDecor, MwmFunctions\n"
              "TitleStyle Height 30\n");
        arguments = {QStringLiteral("-f"), m_config.filePath(QStringLiteral("config"))};
    } else if (m_name == QLatin1String("fvwm-default")) {
        program = QStringLiteral("fvwm");
        write(m_config.filePath(QStringLiteral("config")),
              // The window styles of the configuration fvwm installs as its default (its modules,
              // its button bar among them, left out: the tests bring their panel). Motif hints
              // are not honoured there, so a window that asks for no frame gets one all the same.
              "Style * BorderWidth 5, HandleWidth 5, MWMButtons, FvwmBorder, FirmBorder\n"
              "Style * MinOverlapPlacement, GrabFocusOff, !UsePPosition\n"
              "Style * DecorateTransient, StackTransientParent\n"
              "TitleStyle Centered Height 18 -- Flat\n");
        arguments = {QStringLiteral("-f"), m_config.filePath(QStringLiteral("config"))};
    }
    m_process.setProcessEnvironment(env);
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
}

WindowManager::~WindowManager()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) m_process.kill();
    m_process.waitForFinished(3000);
}
