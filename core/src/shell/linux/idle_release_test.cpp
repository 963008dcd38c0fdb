// The idle release on a real main loop: it waits for a quiet spell measured from the last
// activity, runs once per spell, and never while activity goes on.
#include "shell/linux/idle_release.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norvex {
namespace {

constexpr guint kQuietMs = 60;

gint64 now_ms() {
  return g_get_monotonic_time() / 1000;
}

// Runs the default main loop for `ms`, touching the release every `touch_every_ms` (0: never).
void run_loop(IdleRelease& release, gint64 ms, gint64 touch_every_ms = 0) {
  gint64 end = now_ms() + ms, next_touch = now_ms() + touch_every_ms;
  while (now_ms() < end) {
    if (touch_every_ms > 0 && now_ms() >= next_touch) {
      release.touch();
      next_touch += touch_every_ms;
    }
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

TEST(IdleRelease, RunsOnceAQuietSpellAfterTheLastActivity) {
  std::vector<gint64> releases;
  IdleRelease release(kQuietMs, [&] { releases.push_back(now_ms()); });

  run_loop(release, 3 * kQuietMs);
  EXPECT_TRUE(releases.empty()) << "nothing happened, nothing to release";

  gint64 touched = now_ms();
  release.touch();
  run_loop(release, 3 * kQuietMs);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_GE(releases[0] - touched, gint64(kQuietMs));

  // Activity every third of the spell for five spells: no release until it stops.
  releases.clear();
  gint64 busy_from = now_ms();
  run_loop(release, 5 * kQuietMs, kQuietMs / 3);
  gint64 last_touch = now_ms();
  release.touch();
  run_loop(release, 3 * kQuietMs);
  ASSERT_EQ(releases.size(), 1u) << "one release for the whole busy stretch";
  EXPECT_GE(releases[0] - busy_from, gint64(5 * kQuietMs));
  EXPECT_GE(releases[0] - last_touch, gint64(kQuietMs));
}

TEST(IdleRelease, NothingRunsAfterItIsGone) {
  int released = 0;
  {
    IdleRelease release(kQuietMs, [&] { ++released; });
    release.touch();
  }
  gint64 end = now_ms() + 3 * kQuietMs;
  while (now_ms() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  EXPECT_EQ(released, 0);
}

}  // namespace
}  // namespace norvex
