// Tally and binding rules of name fusion; see name_fusion.h.
#include "speakers/name_fusion.h"

#include <algorithm>
#include <limits>

namespace veska::speakers {
namespace {

// A caption turn is measured against the spans known so far, its overlaps are added to a tally per
// speaker and key, and the whole tally is then evaluated afresh. Evaluation reduces the tally to
// one summary per speaker, plans changes against the current bindings, and only then applies them.
// Bindings (speaker to key) and owners (key to speaker) mirror each other and must change
// together. Sums and products stop at the largest 64-bit value instead of wrapping.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kMax : product;
}

struct Summary {
    SpeakerIndex speaker = 0;
    std::uint64_t total = 0;
    std::string best_key;
    std::uint64_t best = 0;
};

struct Plan {
    SpeakerIndex speaker = 0;
    std::string speaker_key;
    std::string display_name;
    std::uint64_t overlap = 0;
};

}  // namespace

void NameFusion::add_span(const SpeakerSpan &span) { spans_.push_back(span); }

std::vector<NameAssignment> NameFusion::add_turn(CaptionTurn turn) {
    if (turn.is_local_user || turn.end_ms <= turn.start_ms) return {};

    for (const auto &span : spans_) {
        std::uint64_t from = std::max(span.start_ms, turn.start_ms);
        std::uint64_t to = std::min(span.end_ms, turn.end_ms);
        // Guards the unsigned subtraction too: from 5000 and to 4000 would wrap to a huge overlap.
        if (to > from) {
            auto &sum = tally_[{span.speaker, turn.speaker_key}];
            sum = saturating_add(sum, to - from);
        }
    }
    // Beyond the cap a turn still counts as evidence; it just cannot lend its display name.
    if (turns_.size() < kMaxStoredTurns) turns_.push_back(std::move(turn));
    return evaluate();
}

std::vector<NameAssignment> NameFusion::evaluate() {
    std::vector<Summary> summaries;
    for (const auto &[speaker_and_key, overlap] : tally_) {
        const auto &[speaker, key] = speaker_and_key;
        // The tally is ordered by speaker first, so one speaker's keys are adjacent and a new
        // speaker starts a new summary. Its total starts at 0 because the shared addition below
        // counts this first key.
        if (summaries.empty() || summaries.back().speaker != speaker) summaries.push_back({speaker, 0, key, overlap});
        auto &summary = summaries.back();
        summary.total = saturating_add(summary.total, overlap);
        if (overlap > summary.best) {
            summary.best = overlap;
            summary.best_key = key;
        }
    }

    std::vector<Plan> plans;
    for (const auto &s : summaries) {
        if (s.best < kMinimumOverlapMs) continue;
        const bool owned = owners_.contains(s.best_key);
        auto bound = bindings_.find(s.speaker);
        if (bound != bindings_.end()) {
            if (bound->second.speaker_key == s.best_key) {
                // Confirming raises the bar for a rival key: bound at 4000 ms and confirmed at
                // 10000, the speaker moves only from 15000 on.
                bound->second.overlap_ms = s.best;
                continue;
            }
            // A bound speaker is held to this ratio instead of the 60 % share, which applies only
            // to speakers without a binding.
            if (owned || saturating_mul(2, s.best) < saturating_mul(3, bound->second.overlap_ms)) continue;
        } else if (owned || saturating_mul(100, s.best) < saturating_mul(60, s.total)) {
            continue;
        }
        plans.push_back({s.speaker, s.best_key, display_name_for(s.best_key), s.best});
    }

    std::vector<NameAssignment> assignments;
    for (auto &plan : plans) {
        // Two speakers may have planned for the same free key; the first (lower index) has it by now.
        if (owners_.contains(plan.speaker_key)) continue;
        auto bound = bindings_.find(plan.speaker);
        // Releases the old key, which would otherwise stay owned with no speaker bound to it.
        // Plans are already made by now, so another speaker passed over for that key can get it at
        // the next evaluation at the earliest.
        if (bound != bindings_.end()) owners_.erase(bound->second.speaker_key);
        owners_[plan.speaker_key] = plan.speaker;
        bindings_[plan.speaker] = BoundName{plan.speaker_key, plan.display_name, plan.overlap};
        assignments.push_back({plan.speaker, std::move(plan.display_name)});
    }
    return assignments;
}

std::string NameFusion::display_name_for(const std::string &key) const {
    auto latest = std::find_if(turns_.rbegin(), turns_.rend(),
                               [&](const CaptionTurn &t) { return t.speaker_key == key; });
    // The newest stored turn supplies the name; a key first seen after the store filled up is
    // shown as the key itself.
    return latest != turns_.rend() ? latest->speaker_name : key;
}

}  // namespace veska::speakers
