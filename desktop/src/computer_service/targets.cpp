#include "computer_service/targets.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/utf8.h"

namespace quorix::computer {

namespace {

constexpr std::string_view kTargetPrefix = "window:";
constexpr double kMinWidth = 80;
constexpr double kMinHeight = 60;

Json coordinate(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

bool is_target(const WindowEntry &entry, std::int32_t own_pid) {
    return entry.number != 0 && entry.owner_pid >= 1 && entry.owner_pid != own_pid &&
           entry.layer.value_or(0) == 0 && entry.sharing_state.value_or(0) != 0 && entry.alpha.value_or(1) > 0 &&
           !text::trim_whitespace(entry.owner_name).empty() && entry.bounds &&
           entry.bounds->width >= kMinWidth && entry.bounds->height >= kMinHeight;
}

ComputerTarget target_of(const WindowEntry &entry) {
    return ComputerTarget{
        .target_id = std::string(kTargetPrefix) + std::to_string(entry.number),
        .owner_name = entry.owner_name,
        .title = entry.title,
        .process_id = entry.owner_pid,
        .bounds = {entry.bounds->x, entry.bounds->y, entry.bounds->width, entry.bounds->height},
    };
}

}  // namespace

Json to_json(const ComputerTarget &target) {
    Json bounds = Json::object();
    bounds["x"] = coordinate(target.bounds.x);
    bounds["y"] = coordinate(target.bounds.y);
    bounds["width"] = coordinate(target.bounds.width);
    bounds["height"] = coordinate(target.bounds.height);
    Json out = Json::object();
    out["targetId"] = target.target_id;
    out["ownerName"] = target.owner_name;
    out["title"] = target.title;
    out["processId"] = target.process_id;
    out["bounds"] = std::move(bounds);
    return out;
}

Result<std::vector<ComputerTarget>> list_visible_windows(WindowSystem &windows) {
    auto entries = windows.on_screen_windows();
    if (!entries) return fail(std::string(kNoWindowList));
    const auto own_pid = static_cast<std::int32_t>(::getpid());
    std::vector<ComputerTarget> targets;
    for (const auto &entry : *entries)
        if (is_target(entry, own_pid)) targets.push_back(target_of(entry));
    // std::string compares as unsigned bytes: no case folding, no locale.
    std::stable_sort(targets.begin(), targets.end(), [](const ComputerTarget &a, const ComputerTarget &b) {
        if (a.owner_name != b.owner_name) return a.owner_name < b.owner_name;
        if (a.title != b.title) return a.title < b.title;
        return a.target_id < b.target_id;
    });
    targets.erase(std::unique(targets.begin(), targets.end(),
                              [](const ComputerTarget &a, const ComputerTarget &b) { return a.target_id == b.target_id; }),
                  targets.end());
    return targets;
}

Result<std::uint32_t> parse_target_id(std::string_view target_id) {
    if (target_id.size() <= kTargetPrefix.size() || !target_id.starts_with(kTargetPrefix))
        return fail(std::string(kTargetIdInvalid));
    std::string_view digits = target_id.substr(kTargetPrefix.size());
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t number = 0;
    // from_chars takes no sign, no blank and no overflow, and must use every character.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || number == 0)
        return fail(std::string(kTargetIdInvalid));
    return number;
}

Result<ComputerTarget> find_target(WindowSystem &windows, std::string_view target_id) {
    auto number = parse_target_id(target_id);
    if (!number) return fail(number.error());
    auto listed = list_visible_windows(windows);
    if (!listed) return fail(listed.error());
    for (auto &target : *listed) {
        auto listed_number = parse_target_id(target.target_id);
        if (listed_number && *listed_number == *number) return std::move(target);
    }
    return fail(std::string(kWindowGone));
}

}  // namespace quorix::computer
