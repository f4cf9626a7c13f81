// The engine's one client of the PulseAudio server: what the audio devices are and how to record from them.
//
// Everything runs on PulseAudio's threaded main loop; each Connection and each RecordStream owns its own loop
// thread and server connection, so a stream's callbacks never wait for a device query and closing one never
// disturbs the other. Every wait for the server has a time limit (ConnectOptions::timeout): an absent server
// fails at once, a hung one after the limit, and neither can hang a request. The server is never spawned.
//
// This header hides libpulse: the rest of the engine sees plain structs and readable error sentences.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace veska::pulse {

struct ConnectOptions {
    // Server address in PulseAudio's notation ("unix:/run/user/0/pulse/native"); empty: libpulse's default
    // (PULSE_SERVER, then the user's runtime directory).
    std::string server;
    // Limit for connecting and for every later request to the server.
    std::chrono::milliseconds timeout{std::chrono::seconds(5)};
};

// A device's own format, as the server reports it. Records are always delivered as 32-bit floats (the server
// converts), so the format is for information only.
struct SampleSpec {
    std::string format;  // the server's name of the format: "s16le", "float32le", ...
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

struct ServerInfo {
    std::string default_sink_name;    // empty when the server has no default sink
    std::string default_source_name;  // empty when the server has no default source
};

class Session;  // a running main loop with its server connection (session.h)

inline constexpr std::uint32_t kNoIndex = UINT32_MAX;

struct SourceInfo {
    std::uint32_t index = kNoIndex;
    std::string name;         // the server's identifier, used to open a stream
    std::string description;  // the text a user sees, bytes as the server sent them
    std::uint32_t monitor_of_sink = kNoIndex;  // the sink this source monitors, or kNoIndex
    SampleSpec sample_spec;

    bool is_monitor() const { return monitor_of_sink != kNoIndex; }
};

struct SinkInfo {
    std::uint32_t index = kNoIndex;
    std::string name;
    std::string description;
    std::string monitor_source_name;  // the source that hears what the sink plays
    SampleSpec sample_spec;
};

// A connection for queries. Sources and sinks come in the server's order (by index).
class Connection {
public:
    // Fails with "cannot connect to the audio server: {reason}".
    static quorix::Result<std::unique_ptr<Connection>> open(const ConnectOptions &options = {});
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    quorix::Result<ServerInfo> server_info();
    quorix::Result<std::vector<SourceInfo>> sources();
    quorix::Result<std::vector<SinkInfo>> sinks();

private:
    explicit Connection(std::unique_ptr<Session> session);
    std::unique_ptr<Session> session_;
};

// Interleaved 32-bit float samples of one fragment, with the stream's rate and channel count. Runs on the
// stream's main-loop thread; the samples are valid only during the call.
using DataCallback = std::function<void(std::span<const float> samples, std::uint32_t rate, std::uint16_t channels)>;
// A readable sentence: the device disappeared, the stream failed or the server went away. Runs on the stream's
// main-loop thread, at most once per stream; no data callback follows it.
using ErrorCallback = std::function<void(const std::string &message)>;

struct RecordOptions {
    std::string source_name;  // the source to record; empty: the server's default source
    std::uint32_t rate = 0;   // requested rate and channel count; the server converts from the device's
    std::uint8_t channels = 0;
    std::string stream_name = "veska-engine capture";  // what the server's stream list shows
    std::chrono::milliseconds fragment{20};             // audio per data callback (a request to the server)
    ConnectOptions connect;
};

// One record stream. The stream does not follow its source elsewhere: when the source disappears the stream
// stops and the error callback reports it once. Callbacks never run after close() has returned; close() (and
// the destructor) must not be called from inside a callback.
class RecordStream {
public:
    // Connects and creates the stream, paused. Fails with "cannot connect to the audio server: {reason}" or
    // "cannot record from {source}: {reason}".
    static quorix::Result<std::unique_ptr<RecordStream>> open(const RecordOptions &options, DataCallback on_data,
                                                              ErrorCallback on_error);
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // Starts delivering data.
    quorix::Status start();
    // Removes the stream from the server and ends the connection. Idempotent.
    void close();

    std::uint32_t rate() const { return rate_; }
    std::uint16_t channels() const { return channels_; }
    const std::string &source_name() const { return source_name_; }

    struct State;

private:
    explicit RecordStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    std::string source_name_;
};

}  // namespace veska::pulse
