#include "shell/main_thread.h"

#include <deque>
#include <mutex>
#include <thread>

namespace quorix::shell {
namespace {

struct Queue {
    std::mutex mutex;
    std::function<void()> wake;  // empty: no loop bound
    std::deque<std::function<void()>> work;
    std::thread::id owner;
    bool wake_pending = false;
};

Queue &queue() {
    static Queue *instance = new Queue;  // never destroyed: workers may still post while statics go away
    return *instance;
}

}  // namespace

void MainThread::bind(std::function<void()> wake) {
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    q.wake = std::move(wake);
    q.owner = std::this_thread::get_id();
    q.wake_pending = false;
}

void MainThread::unbind() {
    Queue &q = queue();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(q.mutex);
        q.wake = nullptr;
        q.owner = std::thread::id();
        dropped.swap(q.work);
    }
    // Destroyed outside the lock: a dropped function may hold senders whose receivers wake up now.
}

bool MainThread::post(std::function<void()> fn) {
    Queue &q = queue();
    std::function<void()> wake;
    {
        std::lock_guard lock(q.mutex);
        if (!q.wake) return false;
        q.work.push_back(std::move(fn));
        if (!q.wake_pending) {
            q.wake_pending = true;
            wake = q.wake;
        }
    }
    if (wake) wake();
    return true;
}

void MainThread::drain() {
    Queue &q = queue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(q.mutex);
        q.wake_pending = false;
        batch.swap(q.work);
    }
    // Work queued while this batch runs waits for the next wake-up, so a function that posts again cannot
    // keep the loop here.
    for (auto &fn : batch) fn();
}

bool MainThread::is_current() {
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    return q.wake && q.owner == std::this_thread::get_id();
}

}  // namespace quorix::shell
