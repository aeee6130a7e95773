/*
 * Drives ReadWorker and TrimWorker with fake jobs and checks queue order, aborts, retries, stops,
 * exceptions and reference counts. The jobs write to a shared Journal from the worker thread, and
 * a test compares the entries once the worker has been stopped or destroyed. A Gate holds the
 * worker thread inside a job, so that the test knows what is queued behind it when it aborts or
 * stops. A job's reference count returning to zero is the sign that the worker has let go of it,
 * and the jobs have to outlive that moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "jobs/allocation_failure.h"
#include "jobs/read_worker.h"
#include "jobs/trim_worker.h"
#include "support/gate.h"
#include "support/retry_attempts.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::Gate;

// What the engine threads did, in order.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can walk the entries while a worker thread
  // still adds to them.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

// Fake read job. A finished run leaves its bare name in the journal and a failed job leaves
// "name:fail", while a retry leaves nothing, so retries have to be counted through runs or onRun.
// The gate pointer and the hook have no lock: set them before the job is queued.
struct ReadItem final : ReadWorkItem {
  ReadItem(std::string name, Journal& journal) : name(std::move(name)), journal(journal) {}
  RunResult Run() override {
    // Counted before the gate and the hook, so runs that retry or throw are included.
    ++runs;
    if (gate) gate->Pass();
    // Comes before the retry check so that the hook sees each attempt. If it throws, the name is
    // not journalled and the retry count stays as it was.
    if (onRun) onRun();
    if (retriesLeft > 0) {
      // The check and the decrement are separate steps. If a test stores 0 between them the count
      // becomes -1, which the next run also treats as no retries left.
      --retriesLeft;
      return RunResult::Retry;
    }
    journal.Add(name);
    return RunResult::Done;
  }
  void Fail() override { journal.Add(name + ":fail"); }
  // The count is atomic because tests poll it from their own thread while the worker takes and
  // drops its references.
  void AddWorkerReference() override { ++references; }
  void ReleaseWorkerReference() override { --references; }

  std::string name;
  Journal& journal;
  // Not owned. Null means that the job runs without waiting.
  Gate* gate = nullptr;
  std::function<void()> onRun;
  std::atomic<int> retriesLeft{0};
  std::atomic<int> runs{0};
  std::atomic<int> references{0};
};

std::vector<std::string> Names(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

TEST(ReadWorkerTest, JobsAreReadInSubmitOrderOnceEach) {
  Journal journal;
  ReadItem five("5", journal), three("3", journal), nine("9", journal);
  {
    // The inner scope destroys the worker before the journal is compared, while the items,
    // declared outside, are still alive.
    ReadWorker worker;
    worker.Start();
    EXPECT_EQ(worker.Enqueue(&five), S_OK);
    EXPECT_EQ(worker.Enqueue(&three), S_OK);
    EXPECT_EQ(worker.Enqueue(&nine), S_OK);
    // Nothing holds the read thread here, so this job may be queued, running or already finished.
    // The second submit has to be refused in all three states.
    EXPECT_EQ(worker.Enqueue(&three), E_FAIL);
    while (nine.references.load() != 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(journal.Entries(), Names({"5", "3", "9"}));
  EXPECT_EQ(three.runs.load(), 1);
  for (ReadItem* item : {&five, &three, &nine}) EXPECT_EQ(item->references.load(), 0);
}

TEST(ReadWorkerTest, AbortHoldsUntilTheReadThreadTakesTheJob) {
  Journal journal;
  Gate gate;
  ReadItem held("held", journal), before("before", journal), queued("queued", journal);
  held.gate = &gate;
  ReadWorker worker;
  worker.Start();
  // The job has not been submitted yet. A first abort is still accepted, and repeating it fails.
  EXPECT_EQ(worker.Abort(&before), S_OK);
  EXPECT_EQ(worker.Abort(&before), E_FAIL);
  EXPECT_EQ(worker.Enqueue(&held), S_OK);
  // Without this wait the read thread might not have taken the job yet, and the abort below could
  // succeed.
  gate.AwaitEntered();
  EXPECT_EQ(worker.Abort(&held), E_FAIL);  // already being read
  // The earlier abort does not make the submit fail. The job is accepted and later dropped with
  // neither Run nor Fail, which is why the journal ends up with "held" alone.
  EXPECT_EQ(worker.Enqueue(&before), S_OK);
  EXPECT_EQ(worker.Enqueue(&queued), S_OK);
  EXPECT_EQ(worker.Abort(&queued), S_OK);
  gate.Open();
  worker.Stop();
  EXPECT_EQ(journal.Entries(), Names({"held"}));
  EXPECT_EQ(before.runs.load() + queued.runs.load(), 0);
  for (ReadItem* item : {&held, &before, &queued}) EXPECT_EQ(item->references.load(), 0);
}

TEST(ReadWorkerTest, StopFailsEachQueuedJobThatWasNotAborted) {
  Journal journal;
  Gate gate;
  ReadItem held("held", journal);
  held.gate = &gate;
  std::vector<std::unique_ptr<ReadItem>> items;
  ReadWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&held), S_OK);
  gate.AwaitEntered();
  for (int i = 0; i < 10; ++i) {
    // Named by index, so aborting 2 and 7 leaves eight ":fail" entries in submit order. The items
    // are held by pointer, so their addresses stay valid when the vector grows.
    items.push_back(std::make_unique<ReadItem>(std::to_string(i), journal));
    ASSERT_EQ(worker.Enqueue(items.back().get()), S_OK);
  }
  EXPECT_EQ(worker.Abort(items[2].get()), S_OK);
  EXPECT_EQ(worker.Abort(items[7].get()), S_OK);
  // Stop runs on its own thread because it waits for the held read, and this thread must stay free
  // to open the gate.
  std::thread stopper([&] { worker.Stop(); });
  // If the gate opened first, the read thread could go on to run job 0 instead of failing it.
  std::this_thread::sleep_for(20ms);  // the stop is marked before the held read ends
  gate.Open();
  stopper.join();
  EXPECT_EQ(journal.Entries(),
            Names({"held", "0:fail", "1:fail", "3:fail", "4:fail", "5:fail", "6:fail", "8:fail", "9:fail"}));
  // Covers the two aborted items as well: they are not failed, yet their references must be given
  // back.
  for (auto& item : items) {
    EXPECT_EQ(item->runs.load(), 0);
    EXPECT_EQ(item->references.load(), 0);
  }
}

TEST(ReadWorkerTest, ARetryKeepsTheHeadAndWaitsBetweenAttempts) {
  Journal journal;
  ReadItem starved("starved", journal), next("next", journal);
  // Far more retries than the test can use up, so the job stays at the head until the test stores
  // 0.
  starved.retriesLeft = 1 << 30;
  test::AttemptLog attempts;
  starved.onRun = [&] { attempts.Record(); };
  ReadWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&starved), S_OK);
  ASSERT_EQ(worker.Enqueue(&next), S_OK);
  // 1, 2, 4 ... 50 ms apart, where a spin makes them at once.
  ASSERT_TRUE(attempts.WaitForCount(9));
  EXPECT_EQ(test::PausesShorterThanTheRule(attempts.Times(), 9), "");
  // The second job was queued all along, so zero runs shows that a retrying job is not overtaken.
  EXPECT_EQ(next.runs.load(), 0);
  // A job waiting between two attempts counts as taken, so it can no longer be aborted.
  EXPECT_EQ(worker.Abort(&starved), E_FAIL);
  EXPECT_TRUE(test::AWakeCutsTheLongestPauseShort(attempts, [&] { worker.Wake(); }));
  EXPECT_EQ(next.runs.load(), 0);

  // Cleared before the wake, so that the attempt the wake brings on can finish. In the other order
  // that attempt could retry again and start another pause.
  starved.retriesLeft = 0;
  worker.Wake();
  while (next.references.load() != 0) std::this_thread::sleep_for(1ms);
  worker.Stop();
  EXPECT_EQ(journal.Entries(), Names({"starved", "next"}));
  EXPECT_EQ(starved.references.load(), 0);
}

TEST(ReadWorkerTest, NoExceptionLeavesTheReadThread) {
  Journal journal;
  Gate gate;
  ReadItem throwing("throwing", journal), stopping("stopping", journal), after("after", journal);
  // The second job stops the worker, after which submits are refused, so the third has to be in
  // the queue before the first one is let through.
  throwing.gate = &gate;  // until all three are queued
  throwing.onRun = [] { throw std::runtime_error("read"); };
  ReadWorker worker;
  // A plain bool is enough: the read thread writes it, and the test reads it after its own Stop
  // has waited for that thread.
  bool deadlockRefused = false;
  // Stop called on the read thread would have to join itself, which is reported as a system_error.
  // The hook catches it, so Run carries on and the job is journalled as done, not failed.
  stopping.onRun = [&] {
    try {
      worker.Stop();
    } catch (const std::system_error& error) {
      deadlockRefused = error.code() == std::errc::resource_deadlock_would_occur;
    }
  };
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&throwing), S_OK);
  ASSERT_EQ(worker.Enqueue(&stopping), S_OK);
  ASSERT_EQ(worker.Enqueue(&after), S_OK);
  gate.Open();
  while (stopping.references.load() != 0) std::this_thread::sleep_for(1ms);
  worker.Stop();
  EXPECT_TRUE(deadlockRefused);
  ReadItem late("late", journal);
  EXPECT_EQ(worker.Enqueue(&late), E_FAIL);  // nothing would take it out
  // A refused submit must not leave a reference behind, or an owner waiting for zero would wait
  // forever.
  EXPECT_EQ(late.references.load(), 0);
  // The stop asked from the read thread still ends it: the job behind is failed.
  EXPECT_EQ(journal.Entries(), Names({"throwing:fail", "stopping", "after:fail"}));
  EXPECT_EQ(throwing.references.load() + stopping.references.load() + after.references.load(), 0);
}

// Fake trim job that needs a given number of turns. With steps = 3 and the name "a" it writes a0,
// a1 and a2, returning Progressed twice and then Ended, with "a:complete" added unless it was
// aborted. Unlike the read job it journals its retries, so their place in the order can be
// checked.
struct TrimItem final : TrimWorkItem {
  TrimItem(std::string name, Journal& journal, int steps) : name(std::move(name)), journal(journal), steps(steps) {}
  TurnResult RunTurn() override {
    if (gate) gate->Pass();
    if (onTurn) onTurn();
    // A retry returns before done is raised, so the next turn repeats the same step.
    if (retriesLeft > 0) {
      --retriesLeft;
      journal.Add(name + ":retry");
      return TurnResult::Retry;
    }
    journal.Add(name + std::to_string(done));
    if (++done < steps) return TurnResult::Progressed;
    // An abort can arrive during the last turn. The job still ends, but it does not report
    // completion.
    if (!IsAborted()) journal.Add(name + ":complete");
    return TurnResult::Ended;
  }
  void End(HRESULT result) override {
    // Any other result is written as ":?", so an unexpected code shows up as a journal mismatch.
    journal.Add(name + (result == E_ABORT ? ":abort" : result == E_FAIL ? ":fail" : ":?"));
  }
  void AddWorkerReference() override { ++references; }
  void ReleaseWorkerReference() override { --references; }

  std::string name;
  Journal& journal;
  int steps;
  int done = 0;
  Gate* gate = nullptr;
  std::function<void()> onTurn;
  std::atomic<int> retriesLeft{0};
  std::atomic<int> references{0};
};

TEST(TrimWorkerTest, JobsAdvanceInTurnAndARetryKeepsTheHead) {
  Journal journal;
  Gate gate;
  TrimItem holder("h", journal, 1), a("a", journal, 3), b("b", journal, 2);
  holder.gate = &gate;
  bool retried = false;
  // Asks for one retry at the second step. The flag is needed because done is still 1 when that
  // step is repeated, and the hook would otherwise ask again without end.
  a.onTurn = [&] {
    if (a.done == 1 && !retried) {
      retried = true;
      a.retriesLeft = 1;
    }
  };
  TrimWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&holder), S_OK);
  // With the holder inside its turn, both jobs are queued before either gets a turn, which makes
  // the interleaving below predictable.
  gate.AwaitEntered();
  ASSERT_EQ(worker.Enqueue(&a), S_OK);
  ASSERT_EQ(worker.Enqueue(&b), S_OK);
  EXPECT_EQ(worker.Enqueue(&a), E_FAIL);
  gate.Open();
  while (a.references.load() + b.references.load() != 0) std::this_thread::sleep_for(1ms);
  worker.Stop();
  // a0 b0 a(retry) a1 b1 a2: a progressed step goes to the back, a retry stays at the front.
  EXPECT_EQ(journal.Entries(),
            Names({"h0", "h:complete", "a0", "b0", "a:retry", "a1", "b1", "b:complete", "a2", "a:complete"}));
}

TEST(TrimWorkerTest, AbortedJobsLeaveAtTheirNextTurnAndStopEndsTheRestWithAbort) {
  Journal journal;
  Gate gate;
  TrimItem holder("h", journal, 100), running("r", journal, 100), queued("q", journal, 100);
  holder.gate = &gate;
  TrimWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&holder), S_OK);
  gate.AwaitEntered();
  ASSERT_EQ(worker.Enqueue(&running), S_OK);
  ASSERT_EQ(worker.Enqueue(&queued), S_OK);
  EXPECT_EQ(queued.MarkAborted(), S_OK);
  EXPECT_EQ(queued.MarkAborted(), E_FAIL);
  Gate second;
  // Both fields are changed while the trim thread is inside the first gate. It reads onTurn once
  // the gate lets it through, with done still 0, so the second gate is reached one turn later,
  // when done is 1.
  holder.gate = nullptr;
  holder.onTurn = [&] {
    if (holder.done == 1) second.Pass();
  };
  gate.Open();
  // By now h0 and r0 have run and the aborted "q" has left without an entry. The holder is in its
  // second turn with "r" waiting behind it.
  second.AwaitEntered();
  std::thread stopper([&] { worker.Stop(); });
  // Gives the stop time to be marked before h1 ends. Otherwise "r" could get another turn and
  // write r1 before its abort.
  std::this_thread::sleep_for(20ms);
  second.Open();
  stopper.join();
  EXPECT_EQ(journal.Entries(), Names({"h0", "r0", "h1", "r:abort", "h:abort"}));
  for (TrimItem* item : {&holder, &running, &queued}) EXPECT_EQ(item->references.load(), 0);
}

TEST(TrimWorkerTest, AThrowingTurnEndsTheJobWithFail) {
  Journal journal;
  TrimItem throwing("t", journal, 5), other("o", journal, 1);
  // Thrown before the turn journals anything, so the job leaves "t:fail" and no t0, and the next
  // job must still get its turn.
  throwing.onTurn = [] { throw std::bad_alloc(); };
  TrimWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&throwing), S_OK);
  ASSERT_EQ(worker.Enqueue(&other), S_OK);
  while (throwing.references.load() + other.references.load() != 0) std::this_thread::sleep_for(1ms);
  worker.Stop();
  EXPECT_EQ(journal.Entries(), Names({"t:fail", "o0", "o:complete"}));
}

TEST(TrimWorkerTest, RetriesAreBoundedAndAWakeRetriesAtOnce) {
  Journal journal;
  TrimItem starved("s", journal, 1);
  starved.retriesLeft = 1 << 30;
  test::AttemptLog attempts;
  starved.onTurn = [&] { attempts.Record(); };
  TrimWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&starved), S_OK);
  ASSERT_TRUE(attempts.WaitForCount(9));
  EXPECT_EQ(test::PausesShorterThanTheRule(attempts.Times(), 9), "");
  EXPECT_TRUE(test::AWakeCutsTheLongestPauseShort(attempts, [&] { worker.Wake(); }));
  starved.retriesLeft = 0;
  worker.Wake();
  while (starved.references.load() != 0) std::this_thread::sleep_for(1ms);
  worker.Stop();
  // The number of "s:retry" entries depends on timing, so the last entry is the one compared.
  EXPECT_EQ(journal.Entries().back(), "s:complete");
}

// Out of memory while the trim thread is busy: a job the queue cannot take is
// refused and holds no reference; the jobs it took run once each (the queue
// passes several of its blocks here).
TEST(TrimWorkerTest, AJobTheQueueCannotTakeIsRefusedAndHoldsNoReference) {
  constexpr int kJobs = 200;
  Journal journal;
  Gate gate;
  TrimItem holder("h", journal, 1);
  holder.gate = &gate;
  std::vector<std::unique_ptr<TrimItem>> items;
  for (int i = 0; i < kJobs; ++i) items.push_back(std::make_unique<TrimItem>(std::to_string(i), journal, 1));
  // Filled with a code that the checks below do not accept, so a slot that was not written would
  // fail the test.
  std::vector<HRESULT> results(kJobs, E_UNEXPECTED);
  TrimWorker worker;
  worker.Start();
  ASSERT_EQ(worker.Enqueue(&holder), S_OK);
  gate.AwaitEntered();
  // The counter may already be above zero on this thread, so the check below compares against this
  // starting value.
  const uint64_t refusedBefore = test::AllocationsRefusedOnThisThread();
  for (int i = 0; i < kJobs; ++i) {
    // Refusal is switched on around the submit alone, as the rest of the loop must not be
    // affected. It applies to this thread, so the journal can still allocate on the trim thread.
    test::FailAllocationsOnThisThread(true);
    results[i] = worker.Enqueue(items[i].get());
    test::FailAllocationsOnThisThread(false);
  }
  // Shows that a submit really ran into a refused allocation.
  EXPECT_GT(test::AllocationsRefusedOnThisThread(), refusedBefore);
  gate.Open();
  // Refused items pass at once because they hold no reference. For accepted ones this waits until
  // their turn is over, so that the stop finds nothing left to abort.
  for (auto& item : items) {
    while (item->references.load() != 0) std::this_thread::sleep_for(1ms);
  }
  worker.Stop();
  std::vector<std::string> expected = {"h0", "h:complete"};
  int refused = 0;
  for (int i = 0; i < kJobs; ++i) {
    if (results[i] == S_OK) {
      // One-step jobs finish in submit order, so job 12, if accepted, adds "120" and then
      // "12:complete".
      expected.push_back(std::to_string(i) + "0");
      expected.push_back(std::to_string(i) + ":complete");
    } else {
      EXPECT_EQ(results[i], E_FAIL);
      ++refused;
    }
  }
  // With no refusal at all, the checks on refused jobs would not have been exercised.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(journal.Entries(), expected);
}

// Hosts submit, abort and wake from several threads while the engines run.
TEST(EngineWorkersConcurrencyTest, SubmitAbortAndWakeFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kJobsPerThread = 50;
  Journal journal;
  std::vector<std::unique_ptr<ReadItem>> reads;
  std::vector<std::unique_ptr<TrimItem>> trims;
  for (int i = 0; i < kThreads * kJobsPerThread; ++i) {
    // 200 jobs of each kind with mixed loads: reads retry 0 to 2 times, trims take 1 to 4 steps
    // and retry at most once.
    reads.push_back(std::make_unique<ReadItem>("r", journal));
    reads.back()->retriesLeft = i % 3;
    trims.push_back(std::make_unique<TrimItem>("t", journal, 1 + i % 4));
    trims.back()->retriesLeft = i % 2;
  }
  std::atomic<int> readAborts{0};
  std::atomic<int> trimAborts{0};
  {
    // Declared after the items, in an inner scope, so the workers are gone before the items are
    // destroyed.
    ReadWorker readWorker;
    TrimWorker trimWorker;
    readWorker.Start();
    trimWorker.Start();
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
      hosts.emplace_back([&, t] {
        for (int j = 0; j < kJobsPerThread; ++j) {
          // Gives the host threads separate ranges, for example thread 2 with j = 5 uses item 105,
          // so no item is submitted twice.
          const int i = t * kJobsPerThread + j;
          EXPECT_EQ(readWorker.Enqueue(reads[i].get()), S_OK);
          EXPECT_EQ(trimWorker.Enqueue(trims[i].get()), S_OK);
          // The read thread may already have taken the job. Only accepted aborts are counted, so
          // the totals below hold whichever side wins.
          if (j % 5 == 0 && readWorker.Abort(reads[i].get()) == S_OK) ++readAborts;
          if (j % 7 == 0 && trims[i]->MarkAborted() == S_OK) ++trimAborts;
          readWorker.Wake();
          trimWorker.Wake();
        }
      });
    }
    for (std::thread& host : hosts) host.join();
    // Waits for all reads to leave the queue. Destroying the worker earlier could fail jobs, and
    // those would be missing from both totals.
    for (auto& item : reads) {
      while (item->references.load() != 0) std::this_thread::sleep_for(1ms);
    }
    for (auto& item : trims) {
      while (item->references.load() != 0) std::this_thread::sleep_for(1ms);
    }
  }
  int readsDone = 0;
  int trimsCompleted = 0;
  for (const std::string& entry : journal.Entries()) {
    if (entry == "r") ++readsDone;
    if (entry == "t:complete") ++trimsCompleted;
  }
  // An exact sum: a read that was accepted for abort is not read, and one that was taken can no
  // longer be aborted.
  EXPECT_EQ(readsDone + readAborts.load(), kThreads * kJobsPerThread);
  // An abort may land after the job completed.
  EXPECT_LE(trimsCompleted, kThreads * kJobsPerThread);
  // The sum may exceed 200 because a job that completed and was then marked counts on both sides.
  // A sum below 200 would mean that a job got lost.
  EXPECT_GE(trimsCompleted + trimAborts.load(), kThreads * kJobsPerThread);
}

}  // namespace
}  // namespace kestrix
