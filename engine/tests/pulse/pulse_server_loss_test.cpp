// A record stream whose server goes away: one error, no crash, and a clean close. A program of its own,
// because it ends the private server that every other test of a program shares.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pulse/pulse.h"
#include "pulse_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(PulseRecordStream, ReportsTheLossOfTheServerOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t fragments = 0;
    std::vector<std::string> errors;

    veska::pulse::RecordOptions options;
    options.source_name = veska::test::required_env("QUORIX_PULSE_MIC_SOURCE");
    options.rate = 16000;
    options.channels = 1;
    auto stream = veska::pulse::RecordStream::open(
        options,
        [&](auto, auto, auto) {
            std::lock_guard lock(mutex);
            ++fragments;
            changed.notify_all();
        },
        [&](const std::string &message) {
            std::lock_guard lock(mutex);
            errors.push_back(message);
            changed.notify_all();
        });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 15s, [&] { return fragments > 0; }));
    }

    veska::test::run("pactl exit");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 15s, [&] { return !errors.empty(); }));
    }
    EXPECT_FALSE((*stream)->start());
    (*stream)->close();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "lost the connection to the audio server: Connection terminated");
}

}  // namespace
