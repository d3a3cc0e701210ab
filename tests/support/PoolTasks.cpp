#include "support/PoolTasks.h"

#include <QThreadPool>

#include <atomic>
#include <dlfcn.h>

// Qt keeps no count of the tasks its pools start, so the test programs that link this file
// stand in for QThreadPool::start: the dynamic linker binds Qt's own libraries' calls to these
// definitions before the ones in QtCore, and each counts a task for the shared pool and hands
// it on to QtCore's start unchanged.

namespace {

std::atomic<long> g_started{0};

template <class Function>
Function qtCoreStart(const char* mangled)
{
    void* symbol = dlvsym(RTLD_NEXT, mangled, "Qt_6");
    if (!symbol) symbol = dlsym(RTLD_NEXT, mangled);
    if (!symbol) qFatal("QtCore has no %s", mangled);
    return reinterpret_cast<Function>(symbol);
}

void count(const QThreadPool* pool)
{
    if (pool == QThreadPool::globalInstance()) g_started.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

long pool_tasks::started() { return g_started.load(std::memory_order_relaxed); }

void QThreadPool::start(QRunnable* runnable, int priority)
{
    using Start = void (*)(QThreadPool*, QRunnable*, int);
    static const Start real = qtCoreStart<Start>("_ZN11QThreadPool5startEP9QRunnablei");
    count(this);
    real(this, runnable, priority);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Start = void (*)(QThreadPool*, std::function<void()>, int);
    static const Start real = qtCoreStart<Start>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    count(this);
    real(this, std::move(functionToRun), priority);
}
