// The lock around every use of the data files. The window and norvex-bridge may run at the same
// time over the same data folder, so a mutex alone is not enough: the lock also holds an advisory
// lock (flock) on a lock file in the data folder, which other processes take the same way.
#pragma once

#include <filesystem>
#include <mutex>

namespace norvex {

inline constexpr const char* kStoreLockFile = "store.lock";

// Usable with std::lock_guard. Held from a command's first read to its last write; never across a
// wait on the network.
class StoreLock {
 public:
  explicit StoreLock(std::filesystem::path lock_file) : lock_file_(std::move(lock_file)) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Takes the mutex, then waits for the lock file. When the lock file cannot be opened (the data
  // folder is missing or read-only) only the mutex is held: the file work that follows cannot
  // change anything there either, and reports its own failure.
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  const std::filesystem::path lock_file_;
  int fd_ = -1;  // guarded by mutex_
};

}  // namespace norvex
