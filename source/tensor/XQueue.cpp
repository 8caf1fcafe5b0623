/*
 * Passes pointers between threads through a fixed ring and, on top of it, runs queued jobs one
 * after another on a single worker thread. EnqueueJob counts a job, wraps it in a node and puts
 * the node into the ring; DequeueJobs, on the worker, takes it out, calls it, deletes it and
 * counts it off. WaitForEmptyJobQueue sleeps on that count and not on the ring, since a job
 * already taken out may still be running. StopJobConsumer ends the worker by sending a node that
 * carries no job.
 */
#include "XQueue.h"

#include <cstddef>

#include "XDevice.h"
#include "XGlobal.h"
#include "XList.h"
#include "XStream.h"

namespace vek {

JobQueueNode::JobQueueNode() : job(nullptr), args(new XList(1)) {}

JobQueueNode::~JobQueueNode()
{
    delete args;
}

XQueue::XQueue(int mySize)
    : queue(nullptr), size(mySize), itemCount(0), head(0), tail(0), isJobQueue(false),
      jobDequeuerArgs(new XList(1)), jobDequeuerBreak(false), runningJobCount(0), jobStream(nullptr),
      jobStream1(nullptr), jobStream2(nullptr)
{
    // A size of 0 passes, but the first Enqueue then fails its room check before it reaches the
    // modulo by size.
    VEK_CHECK((mySize >= 0), "Illegal queue size!");
    queue = new void*[mySize]();
    pthread_mutex_init(&enqueueMutex, nullptr);
    pthread_mutex_init(&queueMutex, nullptr);
    pthread_cond_init(&queueCond, nullptr);
    pthread_mutex_init(&jobCounterMutex, nullptr);
    pthread_cond_init(&jobCounterCond, nullptr);
}

XQueue::~XQueue()
{
    /* a consumer still waiting for jobs would keep its worker from ever being joined */
    if (isJobQueue)
        StopJobConsumer();
    delete[] queue;
    delete jobDequeuerArgs;
    delete jobStream;
    delete jobStream1;
    delete jobStream2;
    jobDequeuer.End();
    pthread_cond_destroy(&jobCounterCond);
    pthread_mutex_destroy(&jobCounterMutex);
    pthread_cond_destroy(&queueCond);
    pthread_mutex_destroy(&queueMutex);
    pthread_mutex_destroy(&enqueueMutex);
}

void XQueue::Enqueue(void* item)
{
    // The lock order is enqueueMutex, then queueMutex. Dequeue takes the second alone, so the two
    // cannot block each other.
    pthread_mutex_lock(&enqueueMutex);
    pthread_mutex_lock(&queueMutex);

    VEK_CHECK((itemCount < size), "Put too many items into the queue!");

    queue[tail] = item;
    itemCount += 1;
    // With size 4, a tail of 3 wraps to 0. Head equals tail in both a full and an empty ring, so
    // itemCount tells them apart.
    tail = (tail + 1) % size;

    pthread_cond_signal(&queueCond);
    pthread_mutex_unlock(&queueMutex);
    pthread_mutex_unlock(&enqueueMutex);
}

void* XQueue::Dequeue()
{
    pthread_mutex_lock(&queueMutex);
    // The test is repeated after each wake-up, since a wait can end without a signal or another
    // thread may have taken the item first.
    while (itemCount == 0)
        pthread_cond_wait(&queueCond, &queueMutex);

    void* item = queue[head];
    itemCount -= 1;
    head = (head + 1) % size;

    pthread_mutex_unlock(&queueMutex);
    return item;
}

bool XQueue::IsEmpty()
{
    pthread_mutex_lock(&queueMutex);
    const bool empty = itemCount == 0;
    pthread_mutex_unlock(&queueMutex);
    return empty;
}

void XQueue::EnqueueJob(void* job, XList* args)
{
    // Counted before the node enters the ring: otherwise a waiter could see 0 with the job still
    // queued, and the worker could count it off first.
    pthread_mutex_lock(&jobCounterMutex);
    runningJobCount += 1;
    pthread_mutex_unlock(&jobCounterMutex);

    JobQueueNode* node = new JobQueueNode();
    node->job = reinterpret_cast<TFunction>(job);
    if (args != nullptr)
        node->args->AddList(args);

    Enqueue(node);
}

void XQueue::RunJobConsumer(int jobDevID)
{
    VEK_CHECK((jobDevID < 16), "device id is out of scope!");

    isJobQueue = true;
    jobDequeuerBreak = false;
    jobDequeuerArgs->Clear();
    jobDequeuerArgs->Add(this);
    // The worker reads the id through this pointer after this call has returned, so it must not
    // point at the parameter.
    jobDequeuerArgs->Add(jobDevID < 0 ? &cpuid : &devids[jobDevID]);

    jobDequeuer.function = DequeueJobs;
    jobDequeuer.argv = jobDequeuerArgs;
    jobDequeuer.Start();
    jobDequeuer.LetItGo();
}

void XQueue::StopJobConsumer()
{
    // Set before the node goes in, so the worker cannot take that node and call its null job. The
    // worker also tests the flag after taking an ordinary node, so call WaitForEmptyJobQueue first
    // if queued jobs must still run.
    jobDequeuerBreak = true;

    /* a node without a job wakes a consumer that waits for one; it then sees the break */
    EnqueueJob(nullptr, nullptr);
    jobDequeuer.End();

    isJobQueue = false;
}

/* the consumer has taken one job off the queue: count it as done */
static void FinishJob(XQueue* q)
{
    pthread_mutex_lock(&q->jobCounterMutex);
    q->runningJobCount -= 1;
    if (q->runningJobCount == 0)
        pthread_cond_broadcast(&q->jobCounterCond);
    pthread_mutex_unlock(&q->jobCounterMutex);
}

void XQueue::DequeueJobs(XList* args)
{
    VEK_CHECK((args->count == 2), "Illegal arguments!");

    XQueue* q = static_cast<XQueue*>(args->GetItem(0));
    const int devID = *static_cast<int*>(args->GetItem(1));

    const int devIDBackup = XDevice::GetGPUDevice();
    if (devID >= 0)
        XDevice::SetGPUDevice(devID);

    for (;;) {
        JobQueueNode* node = static_cast<JobQueueNode*>(q->Dequeue());

        if (q->jobDequeuerBreak) {
            delete node;
            // EnqueueJob counted the wake-up node as well, so it has to be counted off like a job.
            FinishJob(q);
            break;
        }

        VEK_CHECK((node != NULL), "Illegal job!");

        node->job(node->args);
        delete node;
        // Counted off after the job has returned, so a waiter that sees 0 can rely on its results.
        FinishJob(q);
    }

    if (devID >= 0)
        XDevice::SetGPUDevice(devIDBackup);
}

void XQueue::WaitForEmptyJobQueue()
{
    pthread_mutex_lock(&jobCounterMutex);
    while (runningJobCount > 0)
        pthread_cond_wait(&jobCounterCond, &jobCounterMutex);
    pthread_mutex_unlock(&jobCounterMutex);

    if (jobStream != nullptr) {
        VEK_CHECK((jobStream->IsFinished()), "None fineished jobs remain");
        jobStream->Clear();
    }
    if (jobStream1 != nullptr) {
        VEK_CHECK((jobStream1->IsFinished()), "None fineished jobs remain");
        jobStream1->Clear();
    }
    if (jobStream2 != nullptr) {
        VEK_CHECK((jobStream2->IsFinished()), "None fineished jobs remain");
        jobStream2->Clear();
    }
}

bool XQueue::GetJobBreak()
{
    return jobDequeuerBreak;
}

void XQueue::MakeJobStreams(int devID, int devID1, int devID2)
{
    // -1 is a usable id (the CPU), so -1000 marks an unwanted stream; its pointer stays as it was.
    if (devID != -1000)
        jobStream = new XStream(0, devID);
    if (devID1 != -1000)
        jobStream1 = new XStream(0, devID1);
    if (devID2 != -1000)
        jobStream2 = new XStream(0, devID2);
}

XStream* XQueue::GetJobStream(int n)
{
    if (n == 0)
        return jobStream;
    if (n == 1)
        return jobStream1;
    if (n == 2)
        return jobStream2;
    VEK_FAIL("invalid stream id!");
}

XCounter::XCounter() : count(0)
{
    pthread_mutex_init(&mutex, nullptr);
}

XCounter::~XCounter()
{
    pthread_mutex_destroy(&mutex);
}

void XCounter::Add()
{
    pthread_mutex_lock(&mutex);
    count += 1;
    pthread_mutex_unlock(&mutex);
}

int XCounter::Get()
{
    pthread_mutex_lock(&mutex);
    const int value = count;
    pthread_mutex_unlock(&mutex);
    return value;
}

} // namespace vek
