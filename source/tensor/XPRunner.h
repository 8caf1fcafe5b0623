/* A pool of at most MAX_THREAD_NUM worker threads that runs lists of jobs.
 *
 * Run hands job i (item i of the job list, a TFunction) with its argument list (item i of the
 * argument list, an XList*) to an idle worker, in list order, and returns when every job of
 * the call has finished; what the jobs wrote is then visible to the caller. Concurrent Run
 * calls on one runner are serialised. Workers report each finished job through their finish
 * hook; Run looks for those reports for a short while (SPIN_MICROSECONDS) before it sleeps. */
#ifndef PLOVIK_XPRUNNER_H
#define PLOVIK_XPRUNNER_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "XThread.h"

namespace vek {

constexpr int MAX_THREAD_NUM = 32;

class XPRunner {
  public:
    /* 1 after Init with at least one thread */
    int mode;
    /* the workers and their number */
    XThread* threads;
    int threadNum;
    /* held by Run for the whole run */
    pthread_mutex_t mutex;
    /* work units per job below which no extra job is made */
    int minimumJobSize;
    /* per worker slot during a run: 0 no worker, 1 idle and listed, 2 running a job of the run */
    int threadStates[MAX_THREAD_NUM];
    /* the idle workers of the current run, free for its next job */
    int idleThreads[MAX_THREAD_NUM];
    int idleThreadNum;

    /* guards the run's bookkeeping (threadStates, idleThreads, idleThreadNum and the three
       job counts); finishCond wakes Run when it has a job to hand out or the run is done */
    pthread_mutex_t finishMutex;
    pthread_cond_t finishCond;
    /* jobs of the current run: all, handed to a worker, and finished */
    int runJobNum;
    int dispatchedJobNum;
    std::atomic<int> finishedJobNum; /* read without the lock while Run spins */

  public:
    XPRunner();
    ~XPRunner();

    XPRunner(const XPRunner&) = delete;
    XPRunner& operator=(const XPRunner&) = delete;

    /* creates the workers; mode becomes 1 with at least one of them */
    void Init(int myThreadNum);

    /* creates and starts myThreadNum (0 .. MAX_THREAD_NUM) workers; a runner that has
       workers must KillThreads before it creates new ones */
    void CreateThreads(int myThreadNum);

    /* ends and deletes the workers */
    void KillThreads();

    /* the number of jobs for size work units: min(threadNum, size / minimumJobSize) */
    int GetJobNum(int64_t size);

    /* runs every job of the lists on the workers and returns when all have finished;
       sleepTime is kept for callers: Run waits for its workers' reports, never for a time */
    void Run(XList* jobFunctions, XList* jobArgs, float sleepTime);

  private:
    /* a worker finished a job of the current run (on the worker thread) */
    static void JobFinished(void* runner, XThread* worker);
};

} // namespace vek

#endif
