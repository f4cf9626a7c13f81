// One connection's outgoing queue: an unbounded first-in first-out queue of ready-to-send texts, so that
// sending to a client never waits for a slow peer; the connection's writer drains it.
//
// The link's registry holds the queue's only sending end (`QueueSender`); dropping that end closes the
// queue, which tells the writer to end. The writer closes it from its side when it ends, so a later send
// fails and the registry can drop the entry. Whoever drains the queue is told of every push and of the
// close through a wake-up function, which runs on the pushing thread and must not block.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorix::browser_link {

class OutgoingQueue {
public:
    explicit OutgoingQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    // Appends a text; false (and nothing queued) when the queue is closed.
    bool push(std::string text);
    // The oldest queued text, if any. Texts queued before the close are still handed out.
    std::optional<std::string> try_pop();
    bool closed() const;
    void close();

private:
    void notify() const;

    mutable std::mutex mutex_;
    std::deque<std::string> texts_;
    bool closed_ = false;
    std::function<void()> wake_;
};

// The sending end of a queue; move-only, closes the queue when it goes.
class QueueSender {
public:
    explicit QueueSender(std::shared_ptr<OutgoingQueue> queue) : queue_(std::move(queue)) {}
    QueueSender(QueueSender &&) noexcept = default;
    QueueSender &operator=(QueueSender &&other) noexcept;
    QueueSender(const QueueSender &) = delete;
    QueueSender &operator=(const QueueSender &) = delete;
    ~QueueSender();

    // False when the receiving side has closed the queue.
    bool send(std::string text) const { return queue_ && queue_->push(std::move(text)); }

private:
    std::shared_ptr<OutgoingQueue> queue_;
};

}  // namespace quorix::browser_link
