/*
 * Tests Progress with a clock the test moves by hand. It checks that nothing is written when
 * disabled and that redraws wait 100 ms. It also checks the line's format and rate, and the
 * padding when a line gets shorter.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace onefile {
namespace {

using std::chrono::milliseconds;

// A clock that the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Progress::Clock function() {
    // The lambda captures this, so the FakeClock must outlive any Progress that uses it.
    return [this] { return now; };
  }
};

TEST(Progress, StaysSilentWhenDisabled) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, false, "packing", 2, 100, clock.function());
  progress.add(1, 50);
  clock.now += milliseconds(500);
  progress.add(1, 50);
  progress.finish();
  EXPECT_EQ(out.str(), "");
}

TEST(Progress, DrawsCountsAndRateAtMostTenTimesASecond) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, true, "packing", 3, 3 << 20, clock.function());
  progress.add(0, 1 << 20);
  EXPECT_EQ(out.str(), "\rpacking 0/3 files, 1.0/3.0 MiB");

  clock.now += milliseconds(50);
  // Only 50 ms have passed since the first draw, so the file is counted but not drawn.
  progress.add(1, 0);
  EXPECT_EQ(out.str(), "\rpacking 0/3 files, 1.0/3.0 MiB")
      << "redrawn too soon";

  clock.now += milliseconds(950);
  out.str("");
  progress.add(0, 1 << 20);
  // After 1000 ms and 2 MiB the rate is 2.0 MiB/s, and the file from the skipped add now shows.
  EXPECT_EQ(out.str(), "\rpacking 1/3 files, 2.0/3.0 MiB, 2.0 MiB/s");

  out.str("");
  progress.finish();
  // 41 is the length of the previous line: "packing 1/3 files, 2.0/3.0 MiB, 2.0 MiB/s".
  EXPECT_EQ(out.str(), "\r" + std::string(41, ' ') + "\r");
}

TEST(Progress, PadsAShorterLineOverALongerOne) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, true, "x", 1, 1 << 20, clock.function());
  progress.add(0, 0);
  clock.now += milliseconds(100);
  progress.add(0, 1 << 20);  // 10.0 MiB/s
  clock.now += milliseconds(900);
  out.str("");
  // 1 MiB over 1000 ms gives "1.0", one character shorter than "10.0", so one trailing space
  // covers it.
  progress.add(1, 0);  // 1.0 MiB/s: one character shorter
  EXPECT_EQ(out.str(), "\rx 1/1 files, 1.0/1.0 MiB, 1.0 MiB/s ");
}

}  // namespace
}  // namespace onefile
