/*
 * Exposes the model data linked into the program as a span between two external symbols, without
 * copying it.
 */
#include "speech_gate/silero_model.h"

extern "C" const std::byte quorix_silero_model_begin[];
extern "C" const std::byte quorix_silero_model_end[];

namespace veska::speech_gate {

std::span<const std::byte> silero_model_bytes() {
    return {quorix_silero_model_begin, quorix_silero_model_end};
}

}  // namespace veska::speech_gate
