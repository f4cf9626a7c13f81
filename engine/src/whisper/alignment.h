// How a model is set up when it is loaded: the acceleration the hardware allows and the dynamic-time-warping
// (DTW) alignment heads chosen from the model's name.
//
// Whenever a DTW preset applies, flash attention is switched off: whisper.cpp cannot produce DTW timestamps
// with flash attention on. Every catalogue name has a preset, so catalogue models always load with DTW.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "hardware/hardware_profile.h"

namespace veska::whisper {

// whisper.cpp's alignment-heads presets, one per model family.
enum class DtwPreset {
    TinyEn, Tiny, BaseEn, Base, SmallEn, Small, MediumEn, Medium, LargeV1, LargeV2, LargeV3, LargeV3Turbo,
};

struct DtwParameters {
    DtwPreset preset;
    std::size_t working_memory_bytes = 128u * 1024 * 1024;

    bool operator==(const DtwParameters &) const = default;
};

// The preset for a model name, compared case-insensitively: the first of "large-v3-turbo", "large-v3",
// "large-v2", "large-v1" (or exactly "large"), "medium.en", "medium", "small.en", "small", "base.en", "base",
// "tiny.en", "tiny" that the name contains decides; none means DTW off.
std::optional<DtwParameters> dtw_parameters_for_model(std::string_view name);

struct AccelerationSettings {
    bool use_gpu = false;
    bool flash_attention_requested = false;
    int gpu_device = 0;
};

// GPU use follows the profile (this build has no GPU back end); flash attention is asked for on the High
// and Ultra tiers.
AccelerationSettings acceleration_for(const quorix::meetings_core::HardwareProfile &profile);

}  // namespace veska::whisper
