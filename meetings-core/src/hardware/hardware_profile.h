// Hardware profile: what kind of machine the engine runs on, and the Whisper run settings that belong to it.
//
// Detection runs once per process (the first `HardwareProfile::detect` call) and every later call answers the
// stored value, so a change of MEMORY_GB after start-up has no effect. The decision itself is a pure function
// of two inputs, the usable processor threads and the MEMORY_GB text, so it can be tested without touching
// the process. This build has no GPU back end: the profile says so and the tuning never asks for a GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::meetings_core {

enum class GpuType : std::uint8_t { None, Metal, Cuda, Vulkan, OpenCL };

enum class PerformanceTier : std::uint8_t { Low, Medium, High, Ultra };

// The Whisper run settings of a tier. `threads` is always present; on a build without a GPU back end it is
// the thread count a transcription should run with.
struct WhisperTuning {
    std::optional<std::size_t> threads;
    std::size_t beam_size = 1;
    float temperature = 0.0f;
    bool use_gpu = false;
    std::uint8_t level = 0;  // 0, 1 or 2; nothing reads it
};

// What detection looks at. Absent values mean "could not be determined".
struct DetectionInputs {
    std::optional<unsigned long> usable_threads;      // processor threads the process may use
    std::optional<std::string> memory_gb_variable;    // the MEMORY_GB environment variable, verbatim
};

struct HardwareProfile {
    std::uint8_t cpu_cores = 4;
    bool has_gpu_acceleration = false;
    GpuType gpu_type = GpuType::None;
    std::uint8_t memory_gb = 8;
    PerformanceTier performance_tier = PerformanceTier::High;

    // The process-wide profile: detected on the first call (thread-safe), then answered from memory.
    static HardwareProfile detect();
    // The profile these inputs describe; what `detect` computes from the real process.
    static HardwareProfile from_inputs(const DetectionInputs &inputs);

    WhisperTuning get_whisper_config() const;

    bool operator==(const HardwareProfile &) const = default;
};

// MEMORY_GB as an unsigned 8-bit decimal: an optional single "+", then one or more ASCII digits, 0 to 255,
// nothing else. Anything else, or no value, gives 8.
std::uint8_t parse_memory_gb(std::optional<std::string_view> text);

// The number of processor threads in this process's CPU affinity mask, if the system reports it.
std::optional<unsigned long> usable_processor_threads();

// Text forms for diagnostics: "Metal", "Ultra", "HardwareProfile { cpu_cores: 10, ... }".
std::string_view to_string(GpuType type);
std::string_view to_string(PerformanceTier tier);
std::string to_string(const HardwareProfile &profile);

}  // namespace quorix::meetings_core
