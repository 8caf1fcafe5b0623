#include "XPRunner.h"

#include <cstdio>

#include "XGlobal.h"
#include "XList.h"
#include "XSpin.h"

namespace vek {

XPRunner::XPRunner()
    : mode(0), threads(nullptr), threadNum(0), minimumJobSize(2147483647), threadStates(), idleThreads(),
      idleThreadNum(0), runJobNum(0), dispatchedJobNum(0), finishedJobNum(0)
{
    pthread_mutex_init(&mutex, nullptr);

    /* adaptive: a worker that reports while Run holds the lock spins briefly instead of sleeping */
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&finishMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_cond_init(&finishCond, nullptr);
}

XPRunner::~XPRunner()
{
    KillThreads();
    pthread_cond_destroy(&finishCond);
    pthread_mutex_destroy(&finishMutex);
    pthread_mutex_destroy(&mutex);
}

void XPRunner::Init(int myThreadNum)
{
    CreateThreads(myThreadNum);
    if (myThreadNum > 0)
        mode = 1;
}

void XPRunner::CreateThreads(int myThreadNum)
{
    if (myThreadNum > MAX_THREAD_NUM) {
        if (verboseLevel >= 0) {
            std::fprintf(stderr, "[XPRunner::CreateThreads] Error! Too many threads[%d>%d]!\n", myThreadNum,
                         MAX_THREAD_NUM);
            std::fflush(stderr);
        }
        ExitOnFailure();
    }
    VEK_CHECK((myThreadNum >= 0), "Illegal number of threads!");
    VEK_CHECK((threads == nullptr), "The threads were created already!");

    if (myThreadNum > 0) {
        threads = new XThread[myThreadNum];
        for (int i = 0; i < myThreadNum; i++) {
            threads[i].SetFinishHook(JobFinished, this);
            if (!threads[i].Start()) {
                if (verboseLevel >= 0) {
                    std::fprintf(stderr, "[XPRunner::CreateThreads] Error! cannot create thread %d\n", i);
                    std::fflush(stderr);
                }
                ExitOnFailure();
            }
        }
    }

    /* a worker that has not reached its wait yet still sees a job handed to it, so there is
       no need to wait for the workers here */
    threadNum = myThreadNum;
    minimumJobSize = 4096;
}

void XPRunner::KillThreads()
{
    delete[] threads;
    threads = nullptr;
    threadNum = 0;
}

int XPRunner::GetJobNum(int64_t size)
{
    const float jobs = (float)size / (float)minimumJobSize;
    return jobs >= (float)threadNum ? threadNum : (int)jobs;
}

void XPRunner::Run(XList* jobFunctions, XList* jobArgs, float sleepTime)
{
    if (threadNum < 1) {
        if (verboseLevel > 0) {
            std::fprintf(stderr, "Error! No threads were created!\n");
            std::fflush(stderr);
        }
        ExitOnFailure();
    }
    VEK_CHECK((jobFunctions->count == jobArgs->count), "The job list and the argument list differ in length!");

    pthread_mutex_lock(&mutex);
    pthread_mutex_lock(&finishMutex);

    /* between runs every worker is idle: list them all */
    idleThreadNum = 0;
    for (int i = 0; i < MAX_THREAD_NUM; i++) {
        threadStates[i] = i < threadNum ? 1 : 0;
        if (i < threadNum)
            idleThreads[idleThreadNum++] = i;
    }
    runJobNum = jobFunctions->count;
    dispatchedJobNum = 0;
    finishedJobNum = 0;

    for (;;) {
        /* hand the next jobs, in list order, to the idle workers from the last listed back */
        while (idleThreadNum > 0 && dispatchedJobNum < runJobNum) {
            const int w = idleThreads[--idleThreadNum];
            const int k = dispatchedJobNum++;
            threadStates[w] = 2;
            /* workers that finish meanwhile need not wait for the lock */
            pthread_mutex_unlock(&finishMutex);
            threads[w].Hand(reinterpret_cast<TFunction>(jobFunctions->GetItem(k)), jobArgs->GetItem(k));
            pthread_mutex_lock(&finishMutex);
        }
        if (finishedJobNum == runJobNum)
            break;

        /* jobs are often short: look for the next finish a while before sleeping */
        const int seen = finishedJobNum;
        pthread_mutex_unlock(&finishMutex);
        SpinUntil([this, seen] { return finishedJobNum.load(std::memory_order_acquire) != seen; });
        pthread_mutex_lock(&finishMutex);

        /* sleep until the run is done or a worker is free for the next job */
        while (finishedJobNum != runJobNum && (idleThreadNum == 0 || dispatchedJobNum == runJobNum))
            pthread_cond_wait(&finishCond, &finishMutex);
    }

    pthread_mutex_unlock(&finishMutex);
    pthread_mutex_unlock(&mutex);
}

void XPRunner::JobFinished(void* owner, XThread* worker)
{
    XPRunner* runner = static_cast<XPRunner*>(owner);
    const int w = (int)(worker - runner->threads);

    pthread_mutex_lock(&runner->finishMutex);
    runner->threadStates[w] = 1;
    runner->idleThreads[runner->idleThreadNum++] = w;
    runner->finishedJobNum += 1;
    /* Run wakes to hand this worker the next job, or to return after the last one */
    if (runner->dispatchedJobNum < runner->runJobNum || runner->finishedJobNum == runner->runJobNum)
        pthread_cond_signal(&runner->finishCond);
    pthread_mutex_unlock(&runner->finishMutex);
}

} // namespace vek
