// The bytes of the Silero voice-activity model (the published 1.8 MB legacy ONNX file), built into the
// program so that the speech gate needs no file on disk.
#pragma once

#include <cstddef>
#include <span>

namespace veska::speech_gate {

std::span<const std::byte> silero_model_bytes();

}  // namespace veska::speech_gate
