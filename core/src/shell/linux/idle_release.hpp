// Gives back the memory the allocator keeps for reuse once the window has been quiet for a
// while. Commands keep freed memory for the next one (see keep_freed_memory_for_reuse), so a
// burst of store commands does not fault the same pages in again; but kept for good, that memory
// grows with the largest history handled so far and with every thread that ever ran. Released
// after each quiet spell, it is bounded by what one burst of work needs.
#pragma once

#include <glib.h>

#include <functional>

namespace norvex {

class IdleRelease {
 public:
  // release runs on the main loop once no activity has been noted for quiet_ms.
  IdleRelease(guint quiet_ms, std::function<void()> release)
      : quiet_ms_(quiet_ms), release_(std::move(release)) {}
  IdleRelease(const IdleRelease&) = delete;
  IdleRelease& operator=(const IdleRelease&) = delete;
  ~IdleRelease();

  // Activity now (a page message, a delivery): the release waits for quiet_ms from here.
  void touch();

 private:
  static gboolean check_cb(gpointer self);
  void arm(guint delay_ms);

  guint quiet_ms_;
  std::function<void()> release_;
  gint64 last_activity_us_ = 0;
  guint source_ = 0;
};

}  // namespace norvex
