#include "store/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace norvex {

void StoreLock::lock() {
  mutex_.lock();
  fd_ = ::open(lock_file_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // a file system without locks: the mutex is all there is
  }
}

void StoreLock::unlock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the advisory lock
  fd_ = -1;
  mutex_.unlock();
}

}  // namespace norvex
