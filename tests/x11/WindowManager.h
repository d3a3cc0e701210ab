#pragma once

#include <QProcess>

// openbox on the test's display, for as long as the test runs.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    QProcess m_process;
};
