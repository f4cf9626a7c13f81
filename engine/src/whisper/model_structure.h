// The structural check of a Whisper model file, made before whisper.cpp sees it.
//
// whisper.cpp trusts the file it loads: it sizes its allocations from the header's numbers and reads the
// tensors where the file's table puts them. A damaged header or table therefore does not fail the load; it
// ends the process (an abort inside ggml, a division by zero at the first transcription, tens of gigabytes
// allocated for a filter block). Every catalogue model has fixed hyper-parameters, so a file is accepted only
// when it is exactly the model it is named after:
// - the header's hyper-parameters equal the catalogue model's (the quantisation version beside the type may
//   be any that ggml reads);
// - the mel filter block has the model's mel count by 201 frequencies, and the vocabulary holds at most the
//   model's token count, each token of a sane length;
// - the tensor table names exactly the tensors of that architecture, each once, with the shape and type
//   whisper.cpp creates for it, and every tensor's data lies inside the file, which ends with the last one.
// Only the table is read; the weights themselves are skipped over.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace veska::whisper {

// A Whisper model's header, in the order the file holds it.
struct ModelHyperParameters {
    std::int32_t n_vocab = 0;
    std::int32_t n_audio_ctx = 0;
    std::int32_t n_audio_state = 0;
    std::int32_t n_audio_head = 0;
    std::int32_t n_audio_layer = 0;
    std::int32_t n_text_ctx = 0;
    std::int32_t n_text_state = 0;
    std::int32_t n_text_head = 0;
    std::int32_t n_text_layer = 0;
    std::int32_t n_mels = 0;
    std::int32_t ftype = 0;  // ggml's file type: 1 for f16, 8 for q5_0, 9 for q5_1
};

// The hyper-parameters of a catalogue model; none for a name outside the catalogue.
std::optional<ModelHyperParameters> catalogue_hyper_parameters(std::string_view name);

// Checks the model file open on `fd` (read with positioned reads; the offset is not moved) against
// `expected`. The error says what is wrong, for example "n_audio_head is 0, expected 6" or "tensor
// encoder.conv1.weight runs past the end of the file".
quorix::Status check_model_structure(int fd, const ModelHyperParameters &expected);

}  // namespace veska::whisper
