#pragma once
// A first-in first-out queue of objects linked through themselves:
// `Link::Next(item)` is the item's link for this queue. Putting an item in or
// taking it out never allocates, so it cannot fail. An item is in at most one
// queue per link.
namespace kestrix {

template <typename T, typename Link>
class IntrusiveFifo {
 public:
  bool Empty() const noexcept { return head_ == nullptr; }
  T* Front() const noexcept { return head_; }
  void PushBack(T* item) noexcept {
    Link::Next(*item) = nullptr;
    if (tail_ != nullptr) {
      Link::Next(*tail_) = item;
    } else {
      head_ = item;
    }
    tail_ = item;
  }
  // Not on an empty queue.
  T* PopFront() noexcept {
    T* item = head_;
    head_ = Link::Next(*item);
    if (head_ == nullptr) tail_ = nullptr;
    Link::Next(*item) = nullptr;
    return item;
  }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
};

}  // namespace kestrix
