/*
 * Turns two raw readings, the size of the CPU affinity mask and the MEMORY_GB text, into a
 * profile, and a profile into Whisper run settings. detect gathers the readings once and hands
 * them to from_inputs, which fills gaps, clamps to 8 bits and picks the tier; get_whisper_config
 * then maps that tier to a row of settings. Unusable readings raise no error: they end as 4 cores
 * or 8 GB. The static inside detect is the only state kept between calls.
 */
#include "hardware/hardware_profile.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace quorix::meetings_core {

namespace {

constexpr std::uint8_t kDefaultMemoryGb = 8;
constexpr std::uint8_t kUnknownCores = 4;

}  // namespace

std::uint8_t parse_memory_gb(std::optional<std::string_view> text) {
    if (!text) return kDefaultMemoryGb;
    std::string_view digits = *text;
    // One plus is dropped, no more: "++1" becomes "+1", whose remaining plus fails the digit test
    // below and gives 8.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return kDefaultMemoryGb;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kDefaultMemoryGb;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after every digit keeps the value at 2559 or less before the check, so a very
        // long number cannot overflow. "256" runs 2, 25, 256 and gives 8, while "0016" stays small
        // and gives 16.
        if (value > 255) return kDefaultMemoryGb;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<unsigned long> usable_processor_threads() {
    // The mask may be larger than the static cpu_set_t on machines with very many CPUs: grow it until the
    // kernel accepts its size.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        // The kernel call and the _S macros take the mask size in bytes, rounded up to whole
        // words, not the CPU count.
        std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        int rc = sched_getaffinity(0, size, set);
        // Saved at once, because the later calls may overwrite errno.
        int error = errno;
        unsigned long count = rc == 0 ? static_cast<unsigned long>(CPU_COUNT_S(size, set)) : 0;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? std::optional<unsigned long>(count) : std::nullopt;
        // EINVAL is the one error a larger mask can cure, so the loop goes on only for that.
        if (error != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

HardwareProfile HardwareProfile::from_inputs(const DetectionInputs &inputs) {
    HardwareProfile profile;
    if (inputs.usable_threads && *inputs.usable_threads > 0) {
        // The cap comes before the narrowing cast: 300 threads become 255, where a bare cast would
        // wrap to 44.
        profile.cpu_cores = static_cast<std::uint8_t>(std::min<unsigned long>(*inputs.usable_threads, 255));
    } else {
        profile.cpu_cores = kUnknownCores;
    }
    profile.memory_gb = parse_memory_gb(inputs.memory_gb_variable
                                            ? std::optional<std::string_view>(*inputs.memory_gb_variable)
                                            : std::nullopt);
    // No GPU back end is built in on this platform.
    profile.has_gpu_acceleration = false;
    profile.gpu_type = GpuType::None;
    // Both limits must be met: 16 GB with 8 cores is Ultra, 15 GB with 16 cores is High. Low and
    // Medium do not come out of here.
    profile.performance_tier = profile.memory_gb >= 16 && profile.cpu_cores >= 8 ? PerformanceTier::Ultra
                                                                                 : PerformanceTier::High;
    return profile;
}

HardwareProfile HardwareProfile::detect() {
    // A function-local static: initialised exactly once, other first callers wait, later reads are free.
    static const HardwareProfile profile = [] {
        DetectionInputs inputs;
        inputs.usable_threads = usable_processor_threads();
        if (const char *memory = std::getenv("MEMORY_GB")) inputs.memory_gb_variable = std::string(memory);
        return from_inputs(inputs);
    }();
    return profile;
}

WhisperTuning HardwareProfile::get_whisper_config() const {
    // The rows below fill WhisperTuning by position: threads, beam size, temperature, GPU use,
    // level. Reordering its fields would shift the values. The core count only lowers the thread
    // number: High gives 6 threads on 12 cores and 4 on 4 cores.
    const std::size_t cores = cpu_cores;
    switch (performance_tier) {
    case PerformanceTier::Low:
        return {2, 1, 0.4f, false, 0};
    case PerformanceTier::Medium:
        return {std::min<std::size_t>(cores, 4), 2, 0.3f, has_gpu_acceleration, 1};
    case PerformanceTier::High:
        return {std::min<std::size_t>(cores, 6), 3, 0.2f, has_gpu_acceleration, 1};
    case PerformanceTier::Ultra:
        return {std::min<std::size_t>(cores, 8), 5, 0.1f, has_gpu_acceleration, 2};
    }
    // Reached only if the tier holds a value outside the enum; it repeats the High row.
    return {std::min<std::size_t>(cores, 6), 3, 0.2f, has_gpu_acceleration, 1};
}

std::string_view to_string(GpuType type) {
    switch (type) {
    case GpuType::None: return "None";
    case GpuType::Metal: return "Metal";
    case GpuType::Cuda: return "Cuda";
    case GpuType::Vulkan: return "Vulkan";
    case GpuType::OpenCL: return "OpenCL";
    }
    return "None";
}

std::string_view to_string(PerformanceTier tier) {
    switch (tier) {
    case PerformanceTier::Low: return "Low";
    case PerformanceTier::Medium: return "Medium";
    case PerformanceTier::High: return "High";
    case PerformanceTier::Ultra: return "Ultra";
    }
    return "High";
}

std::string to_string(const HardwareProfile &profile) {
    // std::to_string promotes the 8-bit count to int, so it prints as a number and not as a
    // character.
    std::string text = "HardwareProfile { cpu_cores: " + std::to_string(profile.cpu_cores);
    text += ", has_gpu_acceleration: ";
    text += profile.has_gpu_acceleration ? "true" : "false";
    text += ", gpu_type: ";
    text += to_string(profile.gpu_type);
    text += ", memory_gb: " + std::to_string(profile.memory_gb);
    text += ", performance_tier: ";
    text += to_string(profile.performance_tier);
    text += " }";
    return text;
}

}  // namespace quorix::meetings_core
