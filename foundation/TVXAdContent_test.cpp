/*
 * Checks on which thread, and in which order, the things an ad holds are released. The helper
 * objects record their own end in counters or a log; each test ends an ad or its lists, lets the
 * main queue run where the release is queued, and then reads the record.
 */
#include "foundation/TVXAdContent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/PlatformTest.h"

namespace {

// Records whether it ended on the main thread.
struct Monitor : tvx::Object {
  explicit Monitor(std::atomic<int>* endedOnMain, std::atomic<int>* endedElsewhere)
      : onMain(endedOnMain), elsewhere(endedElsewhere) {}
  ~Monitor() override { (tvx::isMainThread() ? *onMain : *elsewhere)++; }
  std::atomic<int>* onMain;
  std::atomic<int>* elsewhere;
};

class TVXAdContentTest : public tvx::testing::PlatformTest {
 protected:
  std::shared_ptr<Monitor> monitor() { return std::make_shared<Monitor>(&endedOnMain, &endedElsewhere); }
  std::atomic<int> endedOnMain{0}, endedElsewhere{0};
};

TEST_F(TVXAdContentTest, MonitorsOfAnAdEndingOnAWorkerEndOnTheMainThread) {
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  ad->addMonitor(monitor());
  ad->addMonitor(nullptr);
  // The null monitor was not stored, so only the first one counts.
  EXPECT_EQ(ad->monitorCount(), 1u);
  EXPECT_EQ(ad->adFormat(), -1);
  EXPECT_NE(ad->rootViewControllerProvider(), nullptr);
  std::thread([ad = std::move(ad)]() mutable { ad.reset(); }).join();
  // The worker has finished, yet its release block still waits for the main queue, which has not
  // run since.
  EXPECT_EQ(endedOnMain + endedElsewhere, 0);
  ASSERT_TRUE(runUntil([&] { return endedOnMain == 1; }));
  EXPECT_EQ(endedElsewhere, 0);
}

TEST_F(TVXAdContentTest, ADelayedPageCloseKeepsTheMonitorsUntilItEnds) {
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  ad->addMonitor(monitor());
  ad->startDelayPageClose();
  // The ad gets an empty list, while the delayed close still shares the old one, so nothing ends
  // yet.
  ad->nilOutMonitors();
  EXPECT_EQ(endedOnMain, 0);
  ad->addMonitor(monitor());  // held by the new list
  EXPECT_EQ(ad->monitorCount(), 1u);
  // Drops the last hold on the old list; the monitor in the new list stays.
  ad->endDelayPageClose();
  EXPECT_EQ(endedOnMain, 1);
  ad->nilOutMonitors();  // no delayed close: at once
  EXPECT_EQ(endedOnMain, 2);
}

TEST_F(TVXAdContentTest, AnAdEndingOnAWorkerDuringADelayedCloseReleasesItsMonitorsOnTheMainThread) {
  // The main thread drains while the worker ends the ad, so it may run the release block before
  // the worker is done with the ad.
  for (int round = 1; round <= 50; ++round) {
    auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    ad->addMonitor(monitor());
    ad->startDelayPageClose();
    std::thread worker([ad = std::move(ad)]() mutable { ad.reset(); });
    // Each round adds one monitor, so the total equals the round number. Counting both threads
    // lets a release on the wrong one end the wait and fail the check after the loop.
    ASSERT_TRUE(runUntil([&] { return endedOnMain + endedElsewhere == round; }));
    worker.join();
  }
  EXPECT_EQ(endedElsewhere, 0);
}

// Objects a subclass hands over end on the main thread, in the order given, before the monitors.
TEST_F(TVXAdContentTest, ObjectsHandedOverByASubclassEndOnTheMainThreadBeforeTheMonitors) {
  struct Named : tvx::Object {
    Named(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~Named() override { log->push_back(name + (tvx::isMainThread() ? "@main" : "@worker")); }
    std::vector<std::string>* log;
    std::string name;
  };
  struct Ad : TVXAdContent {
    explicit Ad(std::vector<std::string>* log)
        : TVXAdContent(TVXEventContext::create()), view(std::make_shared<Named>(log, "view")),
          controller(std::make_shared<Named>(log, "controller")) {
      addMonitor(std::make_shared<Named>(log, "monitor"));
    }
    ~Ad() override {
      // Moving the members out matters: left in place they would be destroyed with this class, on
      // the ending thread, before the base destructor runs.
      releaseWithMonitors(std::move(view));
      releaseWithMonitors(nullptr);
      releaseWithMonitors(std::move(controller));
    }
    std::shared_ptr<Named> view, controller;
  };
  const std::vector<std::string> expected{"view@main", "controller@main", "monitor@main"};
  std::vector<std::string> log;
  auto ad = std::make_shared<Ad>(&log);
  std::thread([ad = std::move(ad)]() mutable { ad.reset(); }).join();
  // Two handed-over objects and one monitor make three entries; the null adds none.
  ASSERT_TRUE(runUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, expected);

  log.clear();
  // The temporary pointer is the only owner, so reset() ends the ad, and the log is complete
  // without a wait.
  std::make_shared<Ad>(&log).reset();  // ending on the main thread: at once
  EXPECT_EQ(log, expected);
}

}  // namespace
