// The vocabulary prompt; see vocabulary.h.
#include "vocabulary/vocabulary.h"

#include <array>
#include <mutex>
#include <string_view>

namespace veska::vocabulary {

namespace {

// Names a meeting is likely to mention that a general speech model spells wrongly: the product's own names,
// people, companies and their products, places and the product's web domain. The order is fixed.
constexpr std::array<std::string_view, 18> kBuiltInVocabulary = {
    "Quorix",  "Veska",     "Zuli",       "quorix.ai", "Siobhan",    "Okonkwo",
    "Nguyen",  "Przybylski", "GitHub",    "PostgreSQL", "Kubernetes", "Figma",
    "Salesforce", "Nvidia", "Reykjavík",  "Wrocław",   "Schenectady", "Tbilisi",
};

std::mutex override_mutex;
std::optional<std::string> override_prompt;

std::string built_in_prompt() {
    std::string prompt;
    for (std::string_view name : kBuiltInVocabulary) {
        if (!prompt.empty()) prompt += ", ";
        prompt += name;
    }
    return prompt;
}

}  // namespace

std::string asr_prompt() {
    {
        std::lock_guard lock(override_mutex);
        if (override_prompt && !override_prompt->empty()) return *override_prompt;
    }
    static const std::string built_in = built_in_prompt();
    return built_in;
}

void set_asr_prompt_override(std::optional<std::string> prompt) {
    std::lock_guard lock(override_mutex);
    override_prompt = std::move(prompt);
}

}  // namespace veska::vocabulary
