// The hardware profile: MEMORY_GB parsing, the tier from cores and memory, the tuning table, and detection
// of the process's real CPU affinity.
#include <sched.h>

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "hardware/hardware_profile.h"

namespace {

using namespace quorix::meetings_core;

// One MEMORY_GB text and the memory it must yield; no text stands for an unset variable. The name
// is printed when the row fails.
struct MemoryCase {
    const char *name;
    std::optional<std::string> text;
    std::uint8_t memory_gb;
};

// Accepted rows use values other than 8, so a pass shows that the text was read and not replaced
// by the default. "255" and "256" sit on either side of the 8-bit limit.
const MemoryCase kMemoryCases[] = {
    {"unset", std::nullopt, 8},
    {"plain number", "16", 16},
    {"leading plus", "+32", 32},
    {"largest value", "255", 255},
    {"out of range", "256", 8},
    {"negative", "-1", 8},
    {"leading space", " 16", 8},
    {"trailing letters", "16x", 8},
    {"empty", "", 8},
    {"plus alone", "+", 8},
    {"two plus signs", "++1", 8},
    {"zero", "0", 0},
    {"leading zeros", "0016", 16},
    {"huge", "99999999999999999999", 8},
};

TEST(HardwareProfile, ParsesMemoryGb) {
    for (const auto &c : kMemoryCases) {
        // The thread count is fixed at 12 because memory_gb does not depend on it.
        auto profile = HardwareProfile::from_inputs({12, c.text});
        EXPECT_EQ(profile.memory_gb, c.memory_gb) << c.name;
    }
}

// The first two values after the name are inputs; the rest are the expected profile fields and the
// tuning derived from them.
struct TierCase {
    const char *name;
    std::optional<unsigned long> threads;
    std::optional<std::string> memory;
    std::uint8_t cpu_cores;
    PerformanceTier tier;
    std::size_t tuning_threads;
    std::size_t beam_size;
    float temperature;
    std::uint8_t level;
};

// The rows sit around the Ultra limits of 8 cores and 16 GB. For 300 threads with "16", the cores
// are capped to 255, both limits are met, and the tuning takes the smaller of 255 and 8, so 8
// threads.
const TierCase kTierCases[] = {
    {"12 threads, default memory", 12, std::nullopt, 12, PerformanceTier::High, 6, 3, 0.2f, 1},
    {"8 threads, 16 GB", 8, "16", 8, PerformanceTier::Ultra, 8, 5, 0.1f, 2},
    {"6 threads, 16 GB: too few threads", 6, "16", 6, PerformanceTier::High, 6, 3, 0.2f, 1},
    {"16 threads, 15 GB: too little memory", 16, "15", 16, PerformanceTier::High, 6, 3, 0.2f, 1},
    {"zero memory", 12, "0", 12, PerformanceTier::High, 6, 3, 0.2f, 1},
    {"300 threads capped, default memory", 300, std::nullopt, 255, PerformanceTier::High, 6, 3, 0.2f, 1},
    {"300 threads capped, 16 GB", 300, "16", 255, PerformanceTier::Ultra, 8, 5, 0.1f, 2},
    {"4 threads: High uses the smaller count", 4, std::nullopt, 4, PerformanceTier::High, 4, 3, 0.2f, 1},
    {"2 threads, 64 GB", 2, "64", 2, PerformanceTier::High, 2, 3, 0.2f, 1},
    {"unknown thread count", std::nullopt, "32", 4, PerformanceTier::High, 4, 3, 0.2f, 1},
};

TEST(HardwareProfile, DerivesTierAndTuningFromCoresAndMemory) {
    for (const auto &c : kTierCases) {
        auto profile = HardwareProfile::from_inputs({c.threads, c.memory});
        EXPECT_EQ(profile.cpu_cores, c.cpu_cores) << c.name;
        EXPECT_EQ(profile.performance_tier, c.tier) << c.name;
        EXPECT_FALSE(profile.has_gpu_acceleration) << c.name;
        EXPECT_EQ(profile.gpu_type, GpuType::None) << c.name;
        auto tuning = profile.get_whisper_config();
        // The left side is an optional, so this also fails if no thread count is set.
        EXPECT_EQ(tuning.threads, c.tuning_threads) << c.name;
        EXPECT_EQ(tuning.beam_size, c.beam_size) << c.name;
        // Exact float comparison works here because both sides come from the same literal with no
        // arithmetic in between.
        EXPECT_EQ(tuning.temperature, c.temperature) << c.name;
        EXPECT_FALSE(tuning.use_gpu) << c.name;
        EXPECT_EQ(tuning.level, c.level) << c.name;
    }
}

TEST(HardwareProfile, TuningOfTiersDetectionNeverYields) {
    // Built field by field, because from_inputs yields only High or Ultra and never reports a GPU.
    HardwareProfile profile{1, true, GpuType::Metal, 8, PerformanceTier::Low};
    auto low = profile.get_whisper_config();
    // Low ignores the profile: two threads and no GPU even with one core and a GPU.
    EXPECT_EQ(low.threads, 2u);
    EXPECT_EQ(low.beam_size, 1u);
    EXPECT_EQ(low.temperature, 0.4f);
    EXPECT_FALSE(low.use_gpu);
    EXPECT_EQ(low.level, 0);

    // Medium takes the smaller of 10 cores and 4, and passes the profile's GPU flag through,
    // unlike Low.
    profile = {10, true, GpuType::Metal, 8, PerformanceTier::Medium};
    auto medium = profile.get_whisper_config();
    EXPECT_EQ(medium.threads, 4u);
    EXPECT_EQ(medium.beam_size, 2u);
    EXPECT_EQ(medium.temperature, 0.3f);
    EXPECT_TRUE(medium.use_gpu);
    EXPECT_EQ(medium.level, 1);
}

TEST(HardwareProfile, TextForm) {
    HardwareProfile profile{10, true, GpuType::Metal, 8, PerformanceTier::High};
    // The whole text is compared, so field order, spacing and spelling are all part of what is
    // tested.
    EXPECT_EQ(to_string(profile),
              "HardwareProfile { cpu_cores: 10, has_gpu_acceleration: true, gpu_type: Metal, memory_gb: 8, "
              "performance_tier: High }");
    EXPECT_EQ(to_string(GpuType::OpenCL), "OpenCL");
    EXPECT_EQ(to_string(PerformanceTier::Ultra), "Ultra");
}

// Runs a shell command and returns what it wrote to standard output. A pipe that cannot be opened
// gives an empty string. The exit status is not reported, so callers judge by the text alone.
std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
}

// The first two processors this test may run on, as a taskset list ("3,5"), or nothing.
std::optional<std::string> two_usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This uses the fixed-size mask. If the kernel refuses that size, the result is none and the
    // calling test is skipped.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    std::string list;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        // The counter goes up inside the expression, so only the first entry goes without a comma:
        // processors 3 and 5 give "3", then "3,5".
        list += (found++ == 0 ? "" : ",") + std::to_string(cpu);
    }
    // A single processor counts as none, since the test needs a mask of exactly two.
    return found == 2 ? std::optional<std::string>(list) : std::nullopt;
}

// Detection counts the threads of the process's affinity mask, and it happens once: the probe changes
// MEMORY_GB after its first detection and prints the profile again.
TEST(HardwareProfile, DetectionHonoursTheAffinityMaskOnce) {
    auto cpus = two_usable_processors();
    if (!cpus) GTEST_SKIP() << "needs two usable processors";
    // MEMORY_GB is set for the child process only. Standard error is merged in, so a message from
    // taskset or the shell shows up in the failed comparison.
    std::string output =
        run("MEMORY_GB=32 taskset -c " + *cpus + " " QUORIX_BIN_DIR "/meetings-core-hardware-probe 2>&1");
    // Two cores come from the taskset mask and 32 GB from the variable. The memory meets the Ultra
    // limit but 2 cores are below 8, so the tier is High.
    const std::string line =
        "HardwareProfile { cpu_cores: 2, has_gpu_acceleration: false, gpu_type: None, memory_gb: 32, "
        "performance_tier: High }\n";
    // The probe sets MEMORY_GB to 64 between its two prints; a second detection would show 64 in
    // the second line.
    EXPECT_EQ(output, line + line);
}

}  // namespace
