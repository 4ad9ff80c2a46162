// A bounded queue that hands items from the threads that make them to the
// threads that take them: push waits while the queue is full, pop waits
// while it is empty and open. Once closed, pop gives what is left, then
// nothing, and pushes are refused.
#ifndef QUILLFORM_BASE_HANDOFF_H_
#define QUILLFORM_BASE_HANDOFF_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quillform::base {

template <typename T>
class HandOff {
 public:
  // At most `capacity` items wait (at least one).
  explicit HandOff(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // Adds `item` once there is room; false (the item dropped) when the
  // queue is closed.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  // The oldest item, once there is one; nothing when the queue is closed
  // and empty.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  // No more items come: the waiting takers get what is left, then nothing.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace quillform::base

#endif  // QUILLFORM_BASE_HANDOFF_H_
