// One source's audio waiting for the mixer: a fixed ring of samples that keeps the newest ones.
//
// The ring is allocated once, so a producer's append on an audio thread never allocates; when it is full
// the oldest samples make room, because a stalled mixer should lose old audio rather than block a callback.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace veska::capture {

class SourceQueue {
public:
    explicit SourceQueue(std::size_t capacity) : ring_(capacity) {}

    // Appends at the back; beyond the capacity the oldest samples are discarded.
    void push(std::span<const float> samples);
    // Moves up to block.size() samples from the front into `block`, zero-fills the rest; returns the count.
    std::size_t take(std::span<float> block);
    std::size_t size() const { return size_; }

private:
    std::vector<float> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace veska::capture
