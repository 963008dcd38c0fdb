#include "shell/linux/idle_release.hpp"

namespace norvex {

IdleRelease::~IdleRelease() {
  if (source_ != 0) g_source_remove(source_);
}

// One timer at a time: activity only moves the time stamp, and the timer, when it fires early,
// waits again for the rest of the quiet spell.
void IdleRelease::touch() {
  last_activity_us_ = g_get_monotonic_time();
  if (source_ == 0) arm(quiet_ms_);
}

void IdleRelease::arm(guint delay_ms) {
  source_ = g_timeout_add(delay_ms, &check_cb, this);
}

gboolean IdleRelease::check_cb(gpointer data) {
  auto* self = static_cast<IdleRelease*>(data);
  self->source_ = 0;
  gint64 quiet_us = gint64(self->quiet_ms_) * 1000;
  gint64 elapsed_us = g_get_monotonic_time() - self->last_activity_us_;
  if (elapsed_us < quiet_us) {
    self->arm(guint((quiet_us - elapsed_us + 999) / 1000));
  } else {
    self->release_();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace norvex
