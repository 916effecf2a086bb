// The web server's deferred jobs on the platform's manual clock: intervals,
// cancelling from inside a job, and jobs added from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "web/server/httpd.h"

namespace {

std::atomic<int> g_every{0};
std::atomic<int> g_second{0};
std::atomic<int> g_once{0};
std::atomic<int> g_from_thread{0};

void job_every(void* arg) {
  ++g_every;
  if (arg != nullptr) *static_cast<void**>(arg) = arg;
}
void job_second(void*) { ++g_second; }
void job_once(void*) {
  ++g_once;
  httpd_job_cancel(job_once);
}
void job_from_thread(void*) { ++g_from_thread; }

class HttpdJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk_manual_enable(true);
    g_every = g_second = g_once = g_from_thread = 0;
  }
  void TearDown() override {
    for (HttpdJobFn fn : {job_every, job_second, job_once, job_from_thread}) httpd_job_cancel(fn);
    httpd_job_run();  // frees the cancelled nodes
    clk_manual_enable(false);
  }
};

TEST_F(HttpdJobTest, NullFunctionIsRefused) { EXPECT_EQ(httpd_job_add(0, nullptr, nullptr), nullptr); }

TEST_F(HttpdJobTest, IntervalZeroRunsEveryPassWithItsArgument) {
  void* slot = nullptr;
  ASSERT_NE(httpd_job_add(0, job_every, &slot), nullptr);
  for (int i = 0; i < 3; ++i) httpd_job_run();
  EXPECT_EQ(g_every, 3);
  EXPECT_EQ(slot, &slot);
  httpd_job_cancel(job_every);
  httpd_job_run();
  EXPECT_EQ(g_every, 3);
}

TEST_F(HttpdJobTest, IntervalOneWaitsAWholeSecondEachTime) {
  clk_advance_us(400'000);  // not on a whole second of uptime
  ASSERT_NE(httpd_job_add(1, job_second, nullptr), nullptr);
  clk_advance_us(750'000);
  httpd_job_run();
  EXPECT_EQ(g_second, 0);
  clk_advance_us(249'999);
  httpd_job_run();
  EXPECT_EQ(g_second, 0);
  clk_advance_us(1);
  httpd_job_run();
  EXPECT_EQ(g_second, 1);
  clk_advance_us(750'000);
  httpd_job_run();
  EXPECT_EQ(g_second, 1);
  clk_advance_us(750'000);
  httpd_job_run();
  EXPECT_EQ(g_second, 2);
}

TEST_F(HttpdJobTest, JobCancellingItselfRunsOnceAndOthersGoOn) {
  ASSERT_NE(httpd_job_add(0, job_every, nullptr), nullptr);
  ASSERT_NE(httpd_job_add(0, job_once, nullptr), nullptr);
  ASSERT_NE(httpd_job_add(0, job_once, nullptr), nullptr);  // both cancelled by the first run
  for (int i = 0; i < 3; ++i) httpd_job_run();
  EXPECT_EQ(g_once, 1);
  EXPECT_EQ(g_every, 3);
}

TEST_F(HttpdJobTest, JobsAddedFromOtherThreadsWhileRunning) {
  std::atomic<bool> stop{false};
  std::thread runner([&] {
    while (!stop) httpd_job_run();
  });
  std::vector<std::thread> adders;
  for (int t = 0; t < 4; ++t)
    adders.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        httpd_job_add(0, job_from_thread, nullptr);
        if (i % 10 == 9) httpd_job_cancel(job_from_thread);
      }
    });
  for (auto& a : adders) a.join();
  httpd_job_cancel(job_from_thread);
  stop = true;
  runner.join();
  httpd_job_run();
  const int seen = g_from_thread;
  httpd_job_run();
  EXPECT_EQ(g_from_thread, seen);  // every one cancelled and gone
}

}  // namespace
