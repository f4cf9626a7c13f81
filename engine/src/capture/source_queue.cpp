/*
 * Moves samples through a ring in which `head_` marks the oldest one and `size_` counts the valid
 * ones. There is no lock here, so callers must serialise push and take.
 */
#include "capture/source_queue.h"

#include <algorithm>

namespace veska::capture {

void SourceQueue::push(std::span<const float> samples) {
    const std::size_t capacity = ring_.size();
    if (capacity == 0) return;
    if (samples.size() >= capacity) {
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(capacity), samples.end(), ring_.begin());
        head_ = 0;
        size_ = capacity;
        return;
    }
    // The copy may wrap: with capacity 5, head 3 and size 4, two samples land at 2 and 3, size
    // becomes 6, and head moves to (3 + 6 - 5) % 5 = 4.
    const std::size_t tail = (head_ + size_) % capacity;
    const std::size_t first = std::min(samples.size(), capacity - tail);
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(first), ring_.begin() + tail);
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring_.begin());
    size_ += samples.size();
    if (size_ > capacity) {
        // The new samples overwrote the oldest ones: the front moves past them.
        head_ = (head_ + size_ - capacity) % capacity;
        size_ = capacity;
    }
}

std::size_t SourceQueue::take(std::span<float> block) {
    const std::size_t capacity = ring_.size();
    const std::size_t count = std::min(size_, block.size());
    for (std::size_t i = 0; i < count; ++i) block[i] = ring_[(head_ + i) % capacity];
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(count), block.end(), 0.0f);
    // With a capacity of 0 the count is 0, so this test also avoids a modulo by zero.
    if (count > 0) head_ = (head_ + count) % capacity;
    size_ -= count;
    return count;
}

}  // namespace veska::capture
