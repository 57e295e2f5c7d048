#pragma once
// First in, first out over one array that wraps around, for the message queue. It grows
// (doubling) only when full and never shrinks, so once the queue has been as long as it
// gets, posting and taking allocate nothing: at short blocks there are hundreds of notices
// a second, and a deque gives back and takes a block of its storage every few of them.
// Not thread-safe: the queue guards it.
#include <cstddef>
#include <utility>
#include <vector>

namespace tv {

template <class T>
class TPostedRing {
 public:
  bool Empty() const { return FCount == 0; }
  size_t Size() const { return FCount; }

  void PushBack(const T& item) {
    if (FCount == FItems.size()) Grow();
    FItems[(FHead + FCount) % FItems.size()] = item;
    ++FCount;
  }

  // Requires !Empty().
  T PopFront() {
    T item = std::move(FItems[FHead]);
    FHead = (FHead + 1) % FItems.size();
    --FCount;
    return item;
  }

  // Moves every item of `from` behind this ring's, in their order; `from` is left empty.
  void TakeAll(TPostedRing& from) {
    while (!from.Empty()) PushBack(from.PopFront());
  }

 private:
  void Grow() {
    std::vector<T> bigger(FItems.empty() ? 16 : 2 * FItems.size());
    for (size_t i = 0; i < FCount; ++i) bigger[i] = std::move(FItems[(FHead + i) % FItems.size()]);
    FItems = std::move(bigger);
    FHead = 0;
  }

  std::vector<T> FItems;
  size_t FHead = 0;
  size_t FCount = 0;
};

}  // namespace tv
