// The vocabulary prompt: proper nouns handed to Whisper as its initial prompt, so that it favours their
// spellings ("Quorix", not "Corix").
//
// The prompt is the built-in list unless an override holding text has been set. The override lives behind a
// lock because transcriptions on several threads read it.
#pragma once

#include <optional>
#include <string>

namespace veska::vocabulary {

// The prompt of the next transcription: the override when it holds non-empty text, else the built-in
// vocabulary joined with ", ".
std::string asr_prompt();

// Replaces the override; absent (or empty) restores the built-in vocabulary.
void set_asr_prompt_override(std::optional<std::string> prompt);

}  // namespace veska::vocabulary
