// A fixed ring between one producing and one consuming thread, without
// locks: the producer fills the slot at the back and publishes it, the
// consumer reads the front and frees it. Indexes count up and wrap as
// unsigned numbers.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T, uint32_t N>
class SpscRing {
 public:
  // The indexes wrap at 2^32, which only a power of two divides.
  static_assert(N > 0 && (N & (N - 1)) == 0, "a ring's size is a power of two");

  // Producer.
  bool Full() const { return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) >= N; }
  T& Back() { return slots_[head_.load(std::memory_order_relaxed) % N]; }
  void Push() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  uint32_t Head() const { return head_.load(std::memory_order_relaxed); }

  // Consumer (or a reader that the consumer's lock keeps apart from it).
  T* Front() {
    uint32_t t = tail_.load(std::memory_order_relaxed);
    return t == head_.load(std::memory_order_acquire) ? nullptr : &slots_[t % N];
  }
  void Pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  uint32_t Tail() const { return tail_.load(std::memory_order_relaxed); }
  uint32_t Published() const { return head_.load(std::memory_order_acquire); }
  const T& At(uint32_t index) const { return slots_[index % N]; }

  // Neither thread running.
  void Clear() {
    head_.store(0);
    tail_.store(0);
  }

  static constexpr uint32_t capacity = N;

 private:
  std::atomic<uint32_t> head_{0};
  std::atomic<uint32_t> tail_{0};
  T slots_[N];
};
