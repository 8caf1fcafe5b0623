/* A bounded ring of items with one consumer thread for job queues, and a counter behind a
 * mutex.
 *
 * Producers are serialised by enqueueMutex, the ring is guarded by queueMutex (queueCond is
 * signalled on every insertion) and runningJobCount by jobCounterMutex. */
#ifndef PLOVIK_XQUEUE_H
#define PLOVIK_XQUEUE_H

#include <pthread.h>

#include <atomic>

#include "XThread.h"

namespace vek {

class XList;
class XStream;

/* a job in a job queue: the function and a copy of its arguments (owned by the node) */
class JobQueueNode {
  public:
    TFunction job;
    XList* args;

  public:
    JobQueueNode();
    ~JobQueueNode();

    JobQueueNode(const JobQueueNode&) = delete;
    JobQueueNode& operator=(const JobQueueNode&) = delete;
};

class XQueue {
  public:
    /* serialises producers */
    pthread_mutex_t enqueueMutex;
    /* guards the ring; queueCond is signalled on every insertion */
    pthread_mutex_t queueMutex;
    pthread_cond_t queueCond;
    /* guards runningJobCount; jobCounterCond is broadcast when it drops to 0 */
    pthread_mutex_t jobCounterMutex;
    pthread_cond_t jobCounterCond;

    /* the ring: size slots, itemCount in use, taken at head and put at tail */
    void** queue;
    int size;
    int itemCount;
    int head;
    int tail;

    /* a consumer has been started and not stopped */
    bool isJobQueue;
    /* the consumer worker and its argument list (the queue, a pointer to the device id) */
    XThread jobDequeuer;
    XList* jobDequeuerArgs;
    /* tells the consumer to stop */
    std::atomic<bool> jobDequeuerBreak;
    /* jobs enqueued with EnqueueJob and not yet finished */
    int runningJobCount;

    /* device streams made by MakeJobStreams (NULL otherwise) */
    XStream* jobStream;
    XStream* jobStream1;
    XStream* jobStream2;

  public:
    explicit XQueue(int mySize);
    ~XQueue();

    XQueue(const XQueue&) = delete;
    XQueue& operator=(const XQueue&) = delete;

    /* puts an item at the tail; a full ring stops the process */
    void Enqueue(void* item);

    /* takes the item at the head, waiting while the ring is empty */
    void* Dequeue();

    bool IsEmpty();

    /* wraps a job and a copy of the items of args (when given) into a node and enqueues it */
    void EnqueueJob(void* job, XList* args);

    /* starts the consumer thread for the device jobDevID (negative: the CPU) */
    void RunJobConsumer(int jobDevID);

    /* stops the consumer thread and joins it */
    void StopJobConsumer();

    /* the consumer's job: runs the queued jobs in order until it is told to stop */
    static void DequeueJobs(XList* args);

    /* waits until every job enqueued with EnqueueJob has finished */
    void WaitForEmptyJobQueue();

    bool GetJobBreak();

    /* makes a stream for each device id other than -1000 */
    void MakeJobStreams(int devID, int devID1, int devID2);

    /* stream 0, 1 or 2 */
    XStream* GetJobStream(int n);
};

/* an int counter behind a mutex */
class XCounter {
  public:
    int count;
    pthread_mutex_t mutex;

  public:
    XCounter();
    ~XCounter();

    XCounter(const XCounter&) = delete;
    XCounter& operator=(const XCounter&) = delete;

    /* adds one */
    void Add();

    int Get();
};

} // namespace vek

#endif
