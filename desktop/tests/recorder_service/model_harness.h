// What the model installation tests share: a made-up model (random bytes with a description of them),
// and the "model.install" events a recording sink received.
#pragma once

#include "recorder_harness.h"

#include "recorder_service/model_file.h"
#include "recorder_service/model_spec.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorix::testing {

// `size` pseudo-random bytes, the same for the same seed.
inline std::string random_bytes(std::size_t size, std::uint64_t seed = 7) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

inline std::string sha256_of(const std::string &bytes) {
    recorder::Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

// A description of these bytes, downloaded from `url`.
inline recorder::ModelSpec spec_for(const std::string &bytes, std::string url) {
    auto wanted = recorder::builtin_model_spec();
    wanted.size = bytes.size();
    wanted.sha256 = sha256_of(bytes);
    wanted.url = std::move(url);
    return wanted;
}

struct InstallEvent {
    std::string state;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
};

// The "model.install" objects sent to the recorder window, from the `from`-th event the sink received on.
inline std::vector<InstallEvent> install_events(RecordingSink &sink, std::size_t from = 0) {
    std::vector<InstallEvent> out;
    const auto sent = sink.sent();
    for (std::size_t i = from; i < sent.size(); ++i) {
        const auto &object = sent[i].payload;
        if (object.value("event", "") != "model.install") continue;
        EXPECT_EQ(sent[i].label, "recorder");
        EXPECT_EQ(sent[i].event, "quorix-recorder-engine-event");
        EXPECT_FALSE(object.contains("seq"));
        const auto &payload = object.at("payload");
        out.push_back({payload.at("state").get<std::string>(), payload.at("downloaded_bytes").get<std::uint64_t>(),
                       payload.at("total_bytes").get<std::uint64_t>()});
    }
    return out;
}

inline std::vector<std::string> states_of(const std::vector<InstallEvent> &events) {
    std::vector<std::string> out;
    for (const auto &event : events) out.push_back(event.state);
    return out;
}

}  // namespace quorix::testing
