#include "WindowManager.h"

WindowManager::WindowManager()
{
    m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    m_process.waitForStarted(5000);
}

WindowManager::~WindowManager()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) m_process.kill();
    m_process.waitForFinished(3000);
}
