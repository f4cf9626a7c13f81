/*
 * Maps a model's name to a DTW preset and a hardware profile to acceleration settings, as two
 * independent functions that keep no state.
 */
#include "whisper/alignment.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace veska::whisper {

std::optional<DtwParameters> dtw_parameters_for_model(std::string_view name) {
    std::string lower(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };

    // The turbo models have four decoder layers: the large-v3 heads would point past them.
    if (has("large-v3-turbo")) return DtwParameters{DtwPreset::LargeV3Turbo};
    // Longer names must be tested before the shorter ones they contain: "small.en-q5_1" also
    // contains "small" and would otherwise get the multilingual preset. Quantization suffixes need
    // no rows, since a substring is enough.
    if (has("large-v3")) return DtwParameters{DtwPreset::LargeV3};
    if (has("large-v2")) return DtwParameters{DtwPreset::LargeV2};
    // Bare "large" has to match exactly, so an unlisted name such as "large-v4" falls through to
    // no preset instead of taking the v1 heads.
    if (has("large-v1") || lower == "large") return DtwParameters{DtwPreset::LargeV1};
    if (has("medium.en")) return DtwParameters{DtwPreset::MediumEn};
    if (has("medium")) return DtwParameters{DtwPreset::Medium};
    if (has("small.en")) return DtwParameters{DtwPreset::SmallEn};
    if (has("small")) return DtwParameters{DtwPreset::Small};
    if (has("base.en")) return DtwParameters{DtwPreset::BaseEn};
    if (has("base")) return DtwParameters{DtwPreset::Base};
    if (has("tiny.en")) return DtwParameters{DtwPreset::TinyEn};
    if (has("tiny")) return DtwParameters{DtwPreset::Tiny};
    return std::nullopt;
}

AccelerationSettings acceleration_for(const quorix::meetings_core::HardwareProfile &profile) {
    using quorix::meetings_core::PerformanceTier;
    AccelerationSettings settings;
    settings.use_gpu = profile.has_gpu_acceleration;
    settings.flash_attention_requested = profile.performance_tier == PerformanceTier::High ||
                                         profile.performance_tier == PerformanceTier::Ultra;
    settings.gpu_device = 0;
    return settings;
}

}  // namespace veska::whisper
