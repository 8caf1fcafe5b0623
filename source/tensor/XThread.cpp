#include "XThread.h"

#include "XSpin.h"

namespace vek {

XThread::XThread()
    : thread(0), isRunning(false), function(nullptr), argv(nullptr), toBreak(false), jobCount(0),
      finishHook(nullptr), finishOwner(nullptr)
{
    pthread_mutex_init(&workMutex, nullptr);
    pthread_cond_init(&workCond, nullptr);
}

XThread::~XThread()
{
    End();
    pthread_cond_destroy(&workCond);
    pthread_mutex_destroy(&workMutex);
}

bool XThread::Start()
{
    toBreak = false;
    isRunning = true;
    if (pthread_create(&thread, nullptr, Wrapper, this) != 0) {
        isRunning = false;
        thread = 0;
        return false;
    }
    return true;
}

void* XThread::Wrapper(void* arg)
{
    static_cast<XThread*>(arg)->Run();
    return nullptr;
}

void XThread::Run()
{
    pthread_mutex_lock(&workMutex);
    for (;;) {
        if (jobCount == 0 && !toBreak) {
            /* the next job often follows soon: look for it a while before sleeping */
            pthread_mutex_unlock(&workMutex);
            SpinUntil([this] { return jobCount.load(std::memory_order_acquire) != 0; });
            pthread_mutex_lock(&workMutex);
        }
        while (jobCount == 0 && !toBreak)
            pthread_cond_wait(&workCond, &workMutex);

        /* jobs handed over before End still run; the loop ends when none is left */
        if (jobCount == 0)
            break;

        function(static_cast<XList*>(argv));
        jobCount -= 1;

        if (finishHook != nullptr) {
            /* workMutex is let go around the hook, so that the owner's lock is never
               taken while holding it (the owner takes workMutex to hand out jobs) */
            pthread_mutex_unlock(&workMutex);
            finishHook(finishOwner, this);
            pthread_mutex_lock(&workMutex);
        }
    }
    pthread_mutex_unlock(&workMutex);
}

void XThread::LetItGo()
{
    pthread_mutex_lock(&workMutex);
    jobCount += 1;
    pthread_cond_signal(&workCond);
    pthread_mutex_unlock(&workMutex);
}

void XThread::Hand(TFunction myFunction, void* myArgv)
{
    pthread_mutex_lock(&workMutex);
    function = myFunction;
    argv = myArgv;
    jobCount += 1;
    pthread_cond_signal(&workCond);
    pthread_mutex_unlock(&workMutex);
}

void XThread::End()
{
    pthread_mutex_lock(&workMutex);
    toBreak = true;
    pthread_cond_broadcast(&workCond);
    pthread_mutex_unlock(&workMutex);

    if (!isRunning)
        return;

    Join();
    isRunning = false;
    thread = 0;
}

void XThread::Join()
{
    pthread_join(thread, nullptr);
}

void XThread::SetFinishHook(TFinishHook hook, void* owner)
{
    finishHook = hook;
    finishOwner = owner;
}

void XThread::Wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    pthread_mutex_lock(mutex);
    pthread_cond_wait(cond, mutex);
    pthread_mutex_unlock(mutex);
}

} // namespace vek
