/*
 * Runs the worker thread, the thread pool, the job queue and the tensor id counter with real
 * threads. A job is a plain function that takes an XList of untyped pointers, so a test puts the
 * addresses of its counters into a list, hands it over and reads the counters back. Those counters
 * are mostly plain ints without a lock, which is why they are read after End, Run or a destructor
 * has waited for the jobs. Lists, counters and queues are declared before the threads that use
 * them and so outlive them. Calls that end the process run inside EXPECT_EXIT, in a child process,
 * and are checked by exit code and message.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "tensor/XList.h"
#include "tensor/XPRunner.h"
#include "tensor/XQueue.h"
#include "tensor/XStream.h"
#include "tensor/core/math/Unary.h"

using namespace vek;

namespace vek {
// Declared here so that a test can move the counter close to INT_MAX and put it back afterwards.
extern int tensorIDGlobal; /* the tensor id counter (XTensor.cpp) */
}

namespace {

/* job: adds one to the int its argument list points to */
void AddOne(XList* args)
{
    *static_cast<int*>(args->GetItem(0)) += 1;
}

/* job: like AddOne, after a pause of item 1 (an int, microseconds), and notes its thread */
void AddOneSlowly(XList* args)
{
    // The pause comes before the increment, so a run that returned without waiting for this job
    // would show a count of 0.
    usleep(*static_cast<int*>(args->GetItem(1)));
    *static_cast<int*>(args->GetItem(0)) += 1;
    *static_cast<pthread_t*>(args->GetItem(2)) = pthread_self();
}

/* job: nothing */
void Nothing(XList* args) {}

/* n jobs of one function, job i with an argument list of its own (the lists own nothing) */
struct JobLists {
    XList functions;
    XList args;
    // Owns the argument lists. args holds the same addresses as plain pointers, so this struct
    // must outlive every run that uses them.
    std::vector<std::unique_ptr<XList>> argLists;

    JobLists(int n, TFunction f)
    {
        for (int i = 0; i < n; i++) {
            // Each list is allocated on its own, so its address stays the same when the vector
            // grows. It starts empty, and the test adds the pointers later through argLists; args
            // sees them because it points to the same list.
            argLists.emplace_back(new XList(4));
            // The list stores untyped pointers, so the function pointer goes in through a cast and
            // has to be cast back to TFunction before the call.
            functions.Add(reinterpret_cast<void*>(f));
            args.Add(argLists.back().get());
        }
    }
};

} // namespace

TEST(XThread, JobsHandedBeforeEndAllRunAndEndJoins)
{
    /* End right after a hand-off must neither lose the job nor hang in the join */
    for (int round = 0; round < 200; round++) {
        int runs = 0;
        XList args(1);
        args.Add(&runs);

        XThread worker;
        ASSERT_TRUE(worker.Start());
        // Hand accounts for one run and each LetItGo repeats the same job, so 1 + 2 = 3 runs are
        // due before End returns.
        worker.Hand(AddOne, &args);
        worker.LetItGo();
        worker.LetItGo();
        worker.End();

        EXPECT_FALSE(worker.isRunning);
        EXPECT_EQ(3, runs);
        // No hand-off may still be pending once End has joined the thread.
        EXPECT_EQ(0, worker.jobCount);
    }
}

// Without a thread there is nothing to join, so End has to return at once, however often it is
// called.
TEST(XThread, EndOfAWorkerNeverStartedOnlySetsTheBreakFlag)
{
    XThread worker;
    worker.End();
    EXPECT_TRUE(worker.toBreak);
    EXPECT_FALSE(worker.isRunning);
    worker.End(); /* and the destructor ends it a third time */
}

// End leaves the worker stopped, so each further round adds its one only if Start makes the same
// object usable again; three rounds give 3.
TEST(XThread, RestartsAfterEnd)
{
    int runs = 0;
    XList args(1);
    args.Add(&runs);

    XThread worker;
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(worker.Start());
        worker.Hand(AddOne, &args);
        worker.End();
    }
    EXPECT_EQ(3, runs);
}

TEST(XCounter, AddsFromSeveralThreads)
{
    XCounter counter;
    XList args(1);
    args.Add(&counter);
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // in the argument list.
    TFunction add = [](XList* a) { static_cast<XCounter*>(a->GetItem(0))->Add(); };

    {
        // The three workers share one argument list, which they only read. The list and the
        // counter live outside this block and are still there while the destructors wait.
        XThread workers[3];
        for (XThread& w : workers) {
            ASSERT_TRUE(w.Start());
            w.Hand(add, &args);
        }
    } /* the destructors end and join the workers */
    EXPECT_EQ(3, counter.Get());
}

/* ---- the tensor id counter ---------------------------------------------------- */

namespace {

/* the ids of perThread tensors made on each of threadNum threads at once, sorted */
std::vector<int> IdsMadeConcurrently(int threadNum, int perThread)
{
    // One vector per thread, so push_back needs no lock. The outer vector gets its full size
    // before the first thread starts and is not resized later, which keeps ids[k] valid.
    std::vector<std::vector<int>> ids((size_t)threadNum);
    std::vector<std::thread> threads;
    for (int k = 0; k < threadNum; k++) {
        // k is captured by value because the loop changes it while the threads run; ids can be a
        // reference because the joins below come before the return.
        threads.emplace_back([&ids, k, perThread]() {
            for (int i = 0; i < perThread; i++) {
                // Even steps take the id of a new tensor and odd steps ask for one directly, so
                // both ways must draw from the same counter.
                if (i % 2 == 0) {
                    XTensor t;
                    ids[k].push_back(t.id);
                }
                else {
                    ids[k].push_back(MakeTensorID());
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<int> all;
    for (const std::vector<int>& v : ids)
        all.insert(all.end(), v.begin(), v.end());
    // Which thread gets which id depends on timing. Sorted, the ids form one unbroken run if none
    // was lost or given twice.
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace

TEST(TensorIDs, ThreadsMakingTensorsGetDistinctConsecutiveIds)
{
    // This call uses up one id, so the next one handed out is one higher. That holds as long as
    // nothing else makes tensors during the test.
    const int first = MakeTensorID() + 1;
    const std::vector<int> ids = IdsMadeConcurrently(4, 3000);
    ASSERT_EQ(12000u, ids.size());
    for (size_t i = 0; i < ids.size(); i++)
        ASSERT_EQ(first + (int)i, ids[i]) << i;
}

/* across the end of the range: after INT_MAX the counter starts again at 0 */
TEST(TensorIDs, ThreadsCrossingTheEndOfTheRange)
{
    // The value the counter has after this call, kept so that later tests go on from an ordinary
    // id.
    const int saved = MakeTensorID() + 1;
    // INT_MAX - 5999 up to and including INT_MAX are 6000 ids, so exactly half of the 12000 fall
    // after the wrap and run from 0 to 5999.
    tensorIDGlobal = INT_MAX - 5999;
    const std::vector<int> ids = IdsMadeConcurrently(4, 3000);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // skip it.
    tensorIDGlobal = saved;
    ASSERT_EQ(12000u, ids.size());
    // Sorting puts the wrapped ids first: entry 0 is 0, entry 5999 is 5999, entry 6000 is INT_MAX
    // - 5999 and entry 11999 is INT_MAX.
    for (int i = 0; i < 6000; i++) {
        ASSERT_EQ(i, ids[(size_t)i]);
        ASSERT_EQ(INT_MAX - 5999 + i, ids[(size_t)6000 + i]);
    }
}

TEST(XPRunner, DefaultsAndInit)
{
    XPRunner runner;
    EXPECT_EQ(0, runner.mode);
    EXPECT_EQ(0, runner.threadNum);
    // With the largest int as the minimum, a runner that was never initialised finds even an area
    // of 1000000 too small for a job.
    EXPECT_EQ(2147483647, runner.minimumJobSize);
    EXPECT_EQ(0, runner.GetJobNum(1000000));

    XPRunner none;
    // Zero threads keep the mode at 0 but still set the minimum job size.
    none.Init(0);
    EXPECT_EQ(0, none.mode);
    EXPECT_EQ(4096, none.minimumJobSize);

    XPRunner two;
    two.Init(2);
    EXPECT_EQ(1, two.mode);
    EXPECT_EQ(2, two.threadNum);
    EXPECT_EQ(4096, two.minimumJobSize);
}

TEST(XPRunner, GetJobNumIsOneJobPerMinimumJobSizeUpToTheWorkers)
{
    XPRunner runner;
    // CreateThreads without Init is enough for the 4096 threshold to apply.
    runner.CreateThreads(4);
    const struct {
        // 64 bits wide because the last case is 2^40. Cut to 32 bits it would be 0 and give no
        // jobs; whole, it gives 2^28 jobs, capped at the 4 workers. Likewise 12288 / 4096 = 3
        // stays below the cap.
        int64_t size;
        int jobs;
    } cases[] = {
        {0, 0},     {4095, 0},    {4096, 1},
        {8191, 1},  {8192, 2},    {12288, 3},
        {16384, 4}, {1000000, 4}, {(int64_t)1 << 40, 4}, /* an area beyond the int range */
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.jobs, runner.GetJobNum(c.size)) << "size " << c.size;
}

TEST(XPRunner, TenJobsOnFourWorkersEachRunOnceWithItsOwnArguments)
{
    XPRunner runner;
    runner.Init(4);

    // More jobs than workers, so a worker that finishes has to take another job.
    const int n = 10;
    int runs[n] = {};
    int pause[n];
    pthread_t where[n];
    JobLists jobs(n, AddOneSlowly);
    for (int i = 0; i < n; i++) {
        // Pauses of 0, 1000 and 2000 microseconds in turn.
        pause[i] = (i % 3) * 1000; /* unequal jobs finish out of order */
        // The order of the three Add calls must match the item numbers AddOneSlowly reads:
        // counter, pause, thread.
        jobs.argLists[i]->Add(&runs[i]);
        jobs.argLists[i]->Add(&pause[i]);
        jobs.argLists[i]->Add(&where[i]);
    }

    runner.Run(&jobs.functions, &jobs.args, 0);

    for (int i = 0; i < n; i++) {
        EXPECT_EQ(1, runs[i]) << "job " << i;
        // where[i] has no value until job i has written it, so it is read after Run. pthread_t is
        // opaque and has to be compared with pthread_equal.
        EXPECT_FALSE(pthread_equal(where[i], pthread_self())) << "job " << i << " ran on the caller";
    }
}

TEST(XPRunner, ThousandBackToBackRunsAllFinish)
{
    XPRunner runner;
    runner.Init(4);

    // Seven jobs do not divide evenly among four workers, so the workers do unequal shares in each
    // run.
    const int n = 7;
    int runs[n] = {};
    JobLists jobs(n, AddOne);
    for (int i = 0; i < n; i++)
        jobs.argLists[i]->Add(&runs[i]);

    // The same lists serve every round, so Run must leave them unchanged. Each round checks a
    // different job: round 8 looks at runs[1] and expects 9.
    for (int round = 0; round < 1000; round++) {
        runner.Run(&jobs.functions, &jobs.args, 0);
        /* every job of the run has finished and its write is visible here */
        ASSERT_EQ(round + 1, runs[round % n]) << "round " << round;
    }
    for (int i = 0; i < n; i++)
        EXPECT_EQ(1000, runs[i]);
}

TEST(XPRunner, ConcurrentRunsOnOneRunnerAreSerialised)
{
    XPRunner runner;
    runner.Init(3);

    /* two callers share the runner; each runs its own jobs many times */
    struct Caller {
        XPRunner* runner;
        int runs[5];
        // The lists hold the addresses of this caller's own runs, so a Caller must not be copied
        // or moved once they are filled.
        JobLists jobs{5, AddOne};
    } callers[2];
    for (Caller& c : callers) {
        c.runner = &runner;
        for (int i = 0; i < 5; i++) {
            c.runs[i] = 0;
            c.jobs.argLists[i]->Add(&c.runs[i]);
        }
    }

    // Declared before the threads and so destroyed after them: if an ASSERT leaves the test early,
    // the threads are ended while their arguments still exist.
    XList callerArgs[2];
    XThread callerThreads[2];
    for (int k = 0; k < 2; k++) {
        callerArgs[k].Add(&callers[k]);
        // Here the job is handed over before Start, so it has to wait in the worker until the
        // thread exists.
        callerThreads[k].Hand(
            [](XList* a) {
                Caller* c = static_cast<Caller*>(a->GetItem(0));
                for (int round = 0; round < 200; round++)
                    c->runner->Run(&c->jobs.functions, &c->jobs.args, 0);
            },
            &callerArgs[k]);
        ASSERT_TRUE(callerThreads[k].Start());
    }
    // The counts are plain ints, so both callers must have finished before they are read.
    for (XThread& t : callerThreads)
        t.End();

    for (const Caller& c : callers)
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(200, c.runs[i]);
}

TEST(XPRunner, ThirtyTwoWorkersAndAnEmptyRun)
{
    XPRunner runner;
    // 32 is the largest number accepted; 33 is refused in the test of bad calls below.
    runner.Init(32);

    JobLists none(0, Nothing);
    // With no jobs there is no completion to wait for, and Run still has to return.
    runner.Run(&none.functions, &none.args, 0);

    const int n = 32;
    int runs[n] = {};
    JobLists jobs(n, AddOne);
    for (int i = 0; i < n; i++)
        jobs.argLists[i]->Add(&runs[i]);
    runner.Run(&jobs.functions, &jobs.args, 0);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(1, runs[i]);
}

// CreateThreads insists on a null threads pointer, so KillThreads has to reset it before a new set
// of workers can be made.
TEST(XPRunner, KillThreadsThenCreateAgain)
{
    XPRunner runner;
    runner.CreateThreads(2);
    runner.KillThreads();
    EXPECT_EQ(0, runner.threadNum);
    EXPECT_EQ(nullptr, runner.threads);

    runner.CreateThreads(3);
    int runs[4] = {};
    JobLists jobs(4, AddOne);
    for (int i = 0; i < 4; i++)
        jobs.argLists[i]->Add(&runs[i]);
    runner.Run(&jobs.functions, &jobs.args, 0);
    for (int r : runs)
        EXPECT_EQ(1, r);
}

TEST(XPRunner, BadCallsStopWithTheirMessage)
{
    // The message patterns leave the source line number open, so edits to XPRunner.cpp do not
    // break them.
    EXPECT_EXIT(XPRunner().CreateThreads(33), ::testing::ExitedWithCode(1),
                "^\\[XPRunner::CreateThreads\\] Error! Too many threads\\[33>32\\]!\n$");
    EXPECT_EXIT(XPRunner().CreateThreads(-1), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(myThreadNum >= 0\\)' \\(XPRunner\\.cpp line [0-9]+\\): "
                "Illegal number of threads!\n$");
    EXPECT_EXIT(
        {
            XPRunner runner;
            runner.CreateThreads(2);
            runner.CreateThreads(2);
        },
        ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] calling '\\(threads == nullptr\\)' \\(XPRunner\\.cpp line [0-9]+\\): "
        "The threads were created already!\n$");

    /* a runner without workers: silent at the default verbosity, a line above it */
    JobLists jobs(2, Nothing);
    // The pattern ^$ demands that nothing at all is written to the error output.
    EXPECT_EXIT(XPRunner().Run(&jobs.functions, &jobs.args, 0), ::testing::ExitedWithCode(1), "^$");
    // verboseLevel is changed in the child process, so the other tests keep the default.
    EXPECT_EXIT(
        {
            verboseLevel = 1;
            XPRunner().Run(&jobs.functions, &jobs.args, 0);
        },
        ::testing::ExitedWithCode(1), "^Error! No threads were created!\n$");

    JobLists three(3, Nothing);
    // Two functions against three argument lists: the lengths are compared before any job could
    // run with a list that is not its own.
    EXPECT_EXIT(
        {
            XPRunner runner;
            runner.Init(2);
            runner.Run(&jobs.functions, &three.args, 0);
        },
        ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] calling '\\(jobFunctions->count == jobArgs->count\\)' \\(XPRunner\\.cpp line "
        "[0-9]+\\): "
        "The job list and the argument list differ in length!\n$");
}

TEST(XQueue, ItemsComeOutInTheOrderPutInAcrossTheWrap)
{
    int items[5];
    XQueue q(3);
    EXPECT_TRUE(q.IsEmpty());
    q.Enqueue(&items[0]);
    q.Enqueue(&items[1]);
    // Frees slot 0. Without it the ring of 3 would already be full when items[3] arrives.
    EXPECT_EQ(&items[0], q.Dequeue());
    q.Enqueue(&items[2]);
    q.Enqueue(&items[3]); /* the tail wraps to slot 0 */
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_EQ(&items[1], q.Dequeue());
    EXPECT_EQ(&items[2], q.Dequeue());
    // Goes to slot 1, which the dequeue of items[1] has freed.
    q.Enqueue(&items[4]);
    EXPECT_EQ(&items[3], q.Dequeue());
    EXPECT_EQ(&items[4], q.Dequeue());
    EXPECT_TRUE(q.IsEmpty());
}

// A full queue ends the process instead of waiting for room, so its size must cover the most items
// that can be queued at once.
TEST(XQueue, AThirdItemInAQueueOfTwoStops)
{
    int items[3];
    EXPECT_EXIT(
        {
            XQueue q(2);
            q.Enqueue(&items[0]);
            q.Enqueue(&items[1]);
            q.Enqueue(&items[2]);
        },
        ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] calling '\\(itemCount < size\\)' \\(XQueue\\.cpp line [0-9]+\\): "
        "Put too many items into the queue!\n$");
}

TEST(XQueue, DequeueWaitsForTheProducers)
{
    /* two producers and one consumer thread; the ring is large enough never to be full */
    const int perProducer = 500;
    // Static, so that the lambdas can use the array without a capture, which they could not have
    // as plain function pointers.
    static int items[2 * perProducer];
    XQueue q(2 * perProducer);

    struct Consumer {
        XQueue* q;
        int got[2 * perProducer];
    } consumer;
    consumer.q = &q;
    XList consumerArgs(1);
    consumerArgs.Add(&consumer);
    XThread consumerThread;
    consumerThread.Hand(
        [](XList* a) {
            Consumer* c = static_cast<Consumer*>(a->GetItem(0));
            // Stops after exactly 1000 items, so a lost item would leave Dequeue waiting for good.
            // The distance from the start of items is recorded as the item's number.
            for (int i = 0; i < 2 * perProducer; i++)
                c->got[i] = (int)(static_cast<int*>(c->q->Dequeue()) - items);
        },
        &consumerArgs);
    // Started before the producers, so the first Dequeue can meet an empty queue and has to wait.
    ASSERT_TRUE(consumerThread.Start());

    XList producerArgs[2];
    XThread producers[2];
    for (int k = 0; k < 2; k++) {
        producerArgs[k].Add(&q);
        producerArgs[k].Add(items + k * perProducer);
        producers[k].Hand(
            [](XList* a) {
                XQueue* queue = static_cast<XQueue*>(a->GetItem(0));
                int* first = static_cast<int*>(a->GetItem(1));
                for (int i = 0; i < perProducer; i++)
                    queue->Enqueue(first + i);
            },
            &producerArgs[k]);
        ASSERT_TRUE(producers[k].Start());
    }
    for (XThread& p : producers)
        p.End();
    consumerThread.End();

    /* every item came out once, and each producer's items in the order it put them in */
    int last[2] = {-1, perProducer - 1};
    std::vector<int> seen(2 * perProducer, 0);
    for (int i = 0; i < 2 * perProducer; i++) {
        const int item = consumer.got[i];
        ASSERT_TRUE(item >= 0 && item < 2 * perProducer);
        seen[item] += 1;
        // Items 0 to 499 belong to producer 0 and 500 to 999 to producer 1. last starts one below
        // each range, at -1 and 499, so the first item of each passes too.
        const int k = item / perProducer;
        EXPECT_LT(last[k], item);
        last[k] = item;
    }
    EXPECT_EQ(std::vector<int>(2 * perProducer, 1), seen);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(XQueue, EnqueueJobQueuesACopyOfTheArguments)
{
    int a = 1, b = 2;
    XList args(2);
    args.Add(&a);
    args.Add(&b);

    XQueue q(4);
    q.EnqueueJob(reinterpret_cast<void*>(AddOne), &args);
    // A null argument list is queued as an empty one, as the count of 0 below shows.
    q.EnqueueJob(nullptr, nullptr);
    // Both jobs count from the moment they are queued, although none has been started.
    EXPECT_EQ(2, q.runningJobCount);

    JobQueueNode* node = static_cast<JobQueueNode*>(q.Dequeue());
    EXPECT_EQ(AddOne, node->job);
    ASSERT_EQ(2, node->args->count);
    EXPECT_NE(&args, node->args);
    EXPECT_EQ(&a, node->args->GetItem(0));
    EXPECT_EQ(&b, node->args->GetItem(1));
    // The copy holds the same pointers, so running the job changes the caller's a from 1 to 2.
    node->job(node->args);
    EXPECT_EQ(2, a);
    // A node taken from the queue belongs to the caller, who has to delete it.
    delete node;

    node = static_cast<JobQueueNode*>(q.Dequeue());
    EXPECT_EQ(nullptr, node->job);
    EXPECT_EQ(0, node->args->count);
    delete node;
}

TEST(XQueue, StreamsAreMadeForTheDevicesAsked)
{
    XQueue q(1);
    // Three slots are filled in order: -1 gives a CPU stream, -1000 leaves slot 1 without a
    // stream, and 3 gives a stream for device 3.
    q.MakeJobStreams(-1, -1000, 3);
    ASSERT_NE(nullptr, q.GetJobStream(0));
    EXPECT_EQ(-1, q.GetJobStream(0)->devID);
    EXPECT_EQ(nullptr, q.GetJobStream(1));
    ASSERT_NE(nullptr, q.GetJobStream(2));
    EXPECT_EQ(3, q.GetJobStream(2)->devID);
    q.WaitForEmptyJobQueue(); /* no jobs, and the CPU streams are always finished */

    // An empty slot gives a null pointer, but an index past the three slots ends the process.
    EXPECT_EXIT(q.GetJobStream(3), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] \\(XQueue\\.cpp line [0-9]+\\): invalid stream id!\n$");
}

TEST(XQueue, TheConsumerNeedsAnAcceleratorBuild)
{
    EXPECT_EXIT(XQueue(1).RunJobConsumer(16), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(jobDevID < 16\\)' \\(XQueue\\.cpp line [0-9]+\\): "
                "device id is out of scope!\n$");

    /* the consumer asks for the current accelerator first, which ends the process here */
    EXPECT_EXIT(
        {
            XQueue q(1);
            q.RunJobConsumer(-1);
            q.jobDequeuer.Join();
        },
        ::testing::ExitedWithCode(1), "Please specify USE_CUDA and recompile the code!\n$");

    // One item instead of two, so the count check stops the call before the null item matters.
    XList oneArg(1);
    oneArg.Add(nullptr);
    EXPECT_EXIT(XQueue::DequeueJobs(&oneArg), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(args->count == 2\\)' \\(XQueue\\.cpp line [0-9]+\\): "
                "Illegal arguments!\n$");
}
