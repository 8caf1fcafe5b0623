/* A worker thread that sleeps until it is handed a job and then runs it.
 *
 * A job is a function taking one argument list. The worker holds workMutex while a job runs;
 * jobCount (jobs handed over and not yet finished) and toBreak are guarded by workMutex.
 * An owner that waits for its workers (the job runner) gets a call after every finished job.
 *
 * Waking a sleeping thread costs tens of microseconds, more than many jobs take, so an idle
 * worker first watches jobCount for SPIN_MICROSECONDS (XSpin.h) and only then sleeps on workCond. */
#ifndef PLOVIK_XTHREAD_H
#define PLOVIK_XTHREAD_H

#include <pthread.h>

#include <atomic>

namespace vek {

class XList;

class XThread;

/* the form of a job: a function of one argument list */
typedef void (*TFunction)(XList* args);

/* called on the worker thread after each job it finished, without workMutex held */
typedef void (*TFinishHook)(void* owner, XThread* worker);

class XThread {
  public:
    /* the worker, 0 until started */
    pthread_t thread;
    /* true from Start until End has joined the thread */
    bool isRunning;
    /* guards jobCount and toBreak; held by the worker while it runs a job */
    pthread_mutex_t workMutex;
    /* the worker waits on it while it has no job */
    pthread_cond_t workCond;
    /* the job to run and its argument list */
    TFunction function;
    void* argv;
    /* tells the worker to leave its loop once its jobs are done */
    bool toBreak;
    /* jobs handed to the worker and not yet finished (read without the lock while spinning) */
    std::atomic<int> jobCount;

    /* what the worker calls after each finished job (NULL: nothing) and its first argument */
    TFinishHook finishHook;
    void* finishOwner;

  public:
    XThread();
    ~XThread();

    XThread(const XThread&) = delete;
    XThread& operator=(const XThread&) = delete;

    /* starts the worker; true when the thread was created */
    bool Start();

    /* the thread's entry: runs the worker loop of the XThread given */
    static void* Wrapper(void* arg);

    /* the worker loop (on the worker thread) */
    void Run();

    /* hands the worker one more run of its current job */
    void LetItGo();

    /* hands the worker a new job and wakes it */
    void Hand(TFunction myFunction, void* myArgv);

    /* lets the worker finish the jobs it was handed, then stops and joins it */
    void End();

    /* joins the thread */
    void Join();

    /* asks the worker to call hook(owner, this) after each job it finishes */
    void SetFinishHook(TFinishHook hook, void* owner);

    /* locks the mutex, waits once on the condition and unlocks */
    static void Wait(pthread_cond_t* cond, pthread_mutex_t* mutex);
};

} // namespace vek

#endif
