/*
 * Checks that an open ggml file has exactly the layout of one known whisper model, without loading
 * it. check_model_structure passes a single FileReader through check_header,
 * check_filters_and_vocabulary and check_tensors; each starts at the offset where the one before
 * stopped, so their order is the order of the file. Sizes and names found in the file are compared
 * with the expected hyper-parameters or a fixed limit before they are used to skip or allocate.
 * Weights and token texts are skipped, not examined, and the first mismatch ends the check with a
 * message.
 */
#include "whisper/model_structure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <ggml.h>

namespace veska::whisper {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "lmgg" in the file
constexpr std::int32_t kFftBins = 201;             // whisper's 400-point FFT, 201 frequencies
constexpr std::uint32_t kLongestToken = 1024;      // bytes; real vocabularies stay far below
// Bounds the string that check_tensors allocates from a length given by the file.
constexpr std::int32_t kLongestTensorName = 256;

struct CatalogueModel {
    std::string_view name;
    ModelHyperParameters hp;
};

// Width and head count are shared by encoder and decoder, so they are given once and stored twice.
// For "tiny" the result is {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1}.
constexpr ModelHyperParameters model(std::int32_t n_vocab, std::int32_t state, std::int32_t heads,
                                     std::int32_t audio_layers, std::int32_t text_layers, std::int32_t n_mels,
                                     std::int32_t ftype) {
    return {n_vocab, 1500, state, heads, audio_layers, 448, state, heads, text_layers, n_mels, ftype};
}

// Values of ggml's ggml_ftype, to which check_tensors casts them; they carry no quantisation
// version.
constexpr std::int32_t kF16 = 1, kQ5_0 = 8, kQ5_1 = 9;

// The published models of the catalogue, by name.
constexpr std::array kCatalogueModels = {
    CatalogueModel{"tiny", model(51865, 384, 6, 4, 4, 80, kF16)},
    CatalogueModel{"base", model(51865, 512, 8, 6, 6, 80, kF16)},
    CatalogueModel{"small", model(51865, 768, 12, 12, 12, 80, kF16)},
    CatalogueModel{"medium", model(51865, 1024, 16, 24, 24, 80, kF16)},
    CatalogueModel{"large-v3-turbo", model(51866, 1280, 20, 32, 4, 128, kF16)},
    CatalogueModel{"large-v3", model(51866, 1280, 20, 32, 32, 128, kF16)},
    CatalogueModel{"tiny-q5_1", model(51865, 384, 6, 4, 4, 80, kQ5_1)},
    CatalogueModel{"base-q5_1", model(51865, 512, 8, 6, 6, 80, kQ5_1)},
    CatalogueModel{"small-q5_1", model(51865, 768, 12, 12, 12, 80, kQ5_1)},
    CatalogueModel{"medium-q5_0", model(51865, 1024, 16, 24, 24, 80, kQ5_0)},
    CatalogueModel{"large-v3-turbo-q5_0", model(51866, 1280, 20, 32, 4, 128, kQ5_0)},
    CatalogueModel{"large-v3-q5_0", model(51866, 1280, 20, 32, 32, 128, kQ5_0)},
};

// Positioned reads from the file with a buffer, so the vocabulary's many small fields cost few system calls.
class FileReader {
public:
    // Borrows the descriptor and does not close it. The size is taken once, and all bounds are
    // measured against it.
    FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::uint64_t offset() const { return offset_; }
    // Cannot wrap below zero, because read and skip compare with it before they move the offset.
    std::uint64_t left() const { return size_ - offset_; }

    // Copies across buffer windows as needed. With the window at 0 and 65536 bytes long, a read of
    // 100 bytes at offset 65500 takes 36 bytes, refills at 65536 and takes the other 64.
    quorix::Status read(void *out, std::size_t bytes) {
        if (left() < bytes) return quorix::fail("the file ends early");
        auto *to = static_cast<std::uint8_t *>(out);
        while (bytes > 0) {
            // True for the empty buffer at the start as well, and after a skip that left the
            // window; a short skip inside it costs no new read.
            if (offset_ < buffer_at_ || offset_ >= buffer_at_ + buffer_.size()) {
                if (auto filled = fill(); !filled) return filled;
            }
            const std::size_t from = static_cast<std::size_t>(offset_ - buffer_at_);
            const std::size_t n = std::min(bytes, buffer_.size() - from);
            std::memcpy(to, buffer_.data() + from, n);
            to += n;
            bytes -= n;
            offset_ += n;
        }
        return {};
    }
    // Copies raw bytes, so T must be trivially copyable and numbers are taken in the machine's own
    // byte order.
    template <class T>
    quorix::Result<T> value() {
        T v{};
        if (auto r = read(&v, sizeof v); !r) return quorix::fail(r.error());
        return v;
    }
    // Moves the offset without touching the disk, which keeps the check quick on files with large
    // tensors. Comparing with left() instead of adding first means that a huge count cannot
    // overflow.
    quorix::Status skip(std::uint64_t bytes) {
        if (left() < bytes) return quorix::fail("the file ends early");
        offset_ += bytes;
        return {};
    }

private:
    quorix::Status fill() {
        // The last window is cut to what remains. read has already made sure that something does,
        // so the buffer is not empty here.
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, left())));
        std::size_t done = 0;
        while (done < buffer_.size()) {
            // pread leaves the descriptor's own position alone. It may return fewer bytes than
            // asked, hence the loop.
            ssize_t n = ::pread(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(offset_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return quorix::fail(std::generic_category().message(errno));
            // The range lies within the size taken at the start, so an end of file here means that
            // the file has shrunk since.
            if (n == 0) return quorix::fail("the file ends early");
            done += static_cast<std::size_t>(n);
        }
        // Moved only once the window is full, so that it names the offset of the bytes now in the
        // buffer.
        buffer_at_ = offset_;
        return {};
    }

    static constexpr std::uint64_t kBuffer = 64 * 1024;
    int fd_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
    std::uint64_t buffer_at_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// One row of the table that check_tensors ticks off; seen turns true when the file's entry has
// passed.
struct ExpectedTensor {
    ggml_type type;
    std::vector<std::int64_t> ne;  // ggml order, fastest dimension first
    bool seen = false;
};

// Every tensor whisper.cpp creates for the architecture, with its shape and type (whisper_model_load).
std::map<std::string, ExpectedTensor> expected_tensors(const ModelHyperParameters &hp, ggml_type wtype) {
    // Convolution weights are not quantised with the rest: for a Q5_0 or Q5_1 model they stay F16.
    const ggml_type conv = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const std::int64_t audio = hp.n_audio_state, text = hp.n_text_state;
    std::map<std::string, ExpectedTensor> t;
    auto add = [&](const std::string &name, ggml_type type, std::vector<std::int64_t> ne) {
        t[name] = ExpectedTensor{type, std::move(ne)};
    };
    // Adds the tensors of one layer: 15 for an encoder block, 24 for a decoder block with its
    // cross attention. With 7 more in the encoder and 4 in the decoder, "tiny" comes to 7 + 4 * 15
    // + 4 + 4 * 24 = 167.
    auto block = [&](const std::string &prefix, std::int64_t state, bool cross) {
        auto norm = [&](const std::string &name) {
            add(prefix + name + ".weight", GGML_TYPE_F32, {state});
            add(prefix + name + ".bias", GGML_TYPE_F32, {state});
        };
        auto attention = [&](const std::string &name) {
            for (const char *part : {"query", "key", "value", "out"}) {
                add(prefix + name + "." + part + ".weight", wtype, {state, state});
                // The key projection has no bias in whisper, so a file that holds one fails as
                // having an unknown tensor.
                if (std::strcmp(part, "key") != 0) add(prefix + name + "." + part + ".bias", GGML_TYPE_F32, {state});
            }
        };
        norm("mlp_ln");
        add(prefix + "mlp.0.weight", wtype, {state, 4 * state});
        add(prefix + "mlp.0.bias", GGML_TYPE_F32, {4 * state});
        add(prefix + "mlp.2.weight", wtype, {4 * state, state});
        add(prefix + "mlp.2.bias", GGML_TYPE_F32, {state});
        norm("attn_ln");
        attention("attn");
        if (cross) {
            norm("cross_attn_ln");
            attention("cross_attn");
        }
    };
    add("encoder.positional_embedding", GGML_TYPE_F32, {audio, hp.n_audio_ctx});
    add("encoder.conv1.weight", conv, {3, hp.n_mels, audio});
    // The bias is stored with two dimensions, 1 by width; a plain vector of the same length would
    // fail the dimension count.
    add("encoder.conv1.bias", GGML_TYPE_F32, {1, audio});
    add("encoder.conv2.weight", conv, {3, audio, audio});
    add("encoder.conv2.bias", GGML_TYPE_F32, {1, audio});
    add("encoder.ln_post.weight", GGML_TYPE_F32, {audio});
    add("encoder.ln_post.bias", GGML_TYPE_F32, {audio});
    for (std::int32_t i = 0; i < hp.n_audio_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", audio, false);
    add("decoder.positional_embedding", GGML_TYPE_F32, {text, hp.n_text_ctx});
    add("decoder.token_embedding.weight", wtype, {text, hp.n_vocab});
    add("decoder.ln.weight", GGML_TYPE_F32, {text});
    add("decoder.ln.bias", GGML_TYPE_F32, {text});
    for (std::int32_t i = 0; i < hp.n_text_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", text, true);
    return t;
}

std::string field_error(const char *name, std::int32_t found, std::int32_t expected) {
    return std::string(name) + " is " + std::to_string(found) + ", expected " + std::to_string(expected);
}

quorix::Status check_header(FileReader &in, const ModelHyperParameters &expected, ModelHyperParameters &found) {
    auto magic = in.value<std::uint32_t>();
    if (!magic) return quorix::fail(magic.error());
    if (*magic != kGgmlMagic) return quorix::fail("not a ggml model file");
    // Reads the whole struct at once, so its member order and size are the file format; a member
    // added or moved there would shift everything read afterwards.
    if (auto r = in.read(&found, sizeof found); !r) return r;
    const std::pair<const char *, std::int32_t ModelHyperParameters::*> fields[] = {
        {"n_vocab", &ModelHyperParameters::n_vocab},           {"n_audio_ctx", &ModelHyperParameters::n_audio_ctx},
        {"n_audio_state", &ModelHyperParameters::n_audio_state}, {"n_audio_head", &ModelHyperParameters::n_audio_head},
        {"n_audio_layer", &ModelHyperParameters::n_audio_layer}, {"n_text_ctx", &ModelHyperParameters::n_text_ctx},
        {"n_text_state", &ModelHyperParameters::n_text_state},   {"n_text_head", &ModelHyperParameters::n_text_head},
        {"n_text_layer", &ModelHyperParameters::n_text_layer},   {"n_mels", &ModelHyperParameters::n_mels},
    };
    for (const auto &[name, member] : fields) {
        if (found.*member != expected.*member) return quorix::fail(field_error(name, found.*member, expected.*member));
    }
    // The type may carry ggml's quantisation version in its thousands.
    const std::int32_t version = found.ftype / GGML_QNT_VERSION_FACTOR;
    // With a factor of 1000, an ftype of 2008 splits into version 2 and type 8 and matches a Q5_0
    // model. A version newer than the linked ggml is refused, while a plain 8 counts as version 0.
    if (found.ftype < 0 || found.ftype % GGML_QNT_VERSION_FACTOR != expected.ftype || version > GGML_QNT_VERSION)
        return quorix::fail(field_error("ftype", found.ftype, expected.ftype));
    return {};
}

quorix::Status check_filters_and_vocabulary(FileReader &in, const ModelHyperParameters &hp) {
    auto n_mel = in.value<std::int32_t>();
    if (!n_mel) return quorix::fail(n_mel.error());
    auto n_fft = in.value<std::int32_t>();
    if (!n_fft) return quorix::fail(n_fft.error());
    // Compared before the skip, so the product below comes from known numbers: 80 * 201 * 4 is
    // 64320 bytes, and 128 mel bands give 102912.
    if (*n_mel != hp.n_mels || *n_fft != kFftBins)
        return quorix::fail("the mel filter block is " + std::to_string(*n_mel) + " by " + std::to_string(*n_fft) +
                            ", expected " + std::to_string(hp.n_mels) + " by " + std::to_string(kFftBins));
    if (auto r = in.skip(std::uint64_t{static_cast<std::uint32_t>(*n_mel)} * static_cast<std::uint32_t>(*n_fft) * 4);
        !r)
        return r;

    auto tokens = in.value<std::int32_t>();
    if (!tokens) return quorix::fail(tokens.error());
    // Fewer tokens than n_vocab are accepted, since whisper.cpp makes up names for the rest
    // itself. Zero and negative counts are refused.
    if (*tokens <= 0 || *tokens > hp.n_vocab)
        return quorix::fail("the vocabulary holds " + std::to_string(*tokens) + " tokens, at most " +
                            std::to_string(hp.n_vocab) + " expected");
    for (std::int32_t i = 0; i < *tokens; ++i) {
        auto length = in.value<std::uint32_t>();
        if (!length) return quorix::fail(length.error());
        // Tested before the skip, so that a damaged length cannot jump over a large part of the
        // file; a length of 0 passes.
        if (*length > kLongestToken) return quorix::fail("token " + std::to_string(i) + " is too long");
        if (auto r = in.skip(*length); !r) return r;
    }
    return {};
}

// Walks the tensor entries in whatever order the file has them and matches each by name. hp must
// be the expected parameters, not those read from the file, whose ftype may include a version.
quorix::Status check_tensors(FileReader &in, const ModelHyperParameters &hp) {
    const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(hp.ftype));
    if (wtype == GGML_TYPE_COUNT) return quorix::fail("ftype " + std::to_string(hp.ftype) + " is unknown to ggml");
    std::map<std::string, ExpectedTensor> expected = expected_tensors(hp, wtype);
    std::size_t seen = 0;
    // The format has no tensor count, so entries run to the end of the file; stray bytes after the
    // last one are taken for another entry and fail.
    while (in.left() > 0) {
        std::int32_t head[3];  // n_dims, name length, type
        if (auto r = in.read(head, sizeof head); !r) return quorix::fail("the tensor table is cut short");
        const std::int32_t n_dims = head[0], length = head[1], type = head[2];
        // Must come before the next two reads: n_dims limits what goes into the four elements of
        // ne, and length sizes the name.
        if (n_dims < 1 || n_dims > 4 || length < 1 || length > kLongestTensorName)
            return quorix::fail("a tensor entry is damaged");
        std::int32_t ne[4] = {1, 1, 1, 1};
        if (auto r = in.read(ne, sizeof(std::int32_t) * static_cast<std::size_t>(n_dims)); !r)
            return quorix::fail("the tensor table is cut short");
        std::string name(static_cast<std::size_t>(length), '\0');
        if (auto r = in.read(name.data(), name.size()); !r) return quorix::fail("the tensor table is cut short");

        auto it = expected.find(name);
        if (it == expected.end()) return quorix::fail("unknown tensor " + name);
        ExpectedTensor &tensor = it->second;
        // Without this a repeated tensor would be counted twice and could hide a missing one in
        // the final count.
        if (tensor.seen) return quorix::fail("tensor " + name + " appears twice");
        if (type != static_cast<std::int32_t>(tensor.type))
            return quorix::fail("tensor " + name + " has type " + std::to_string(type) + ", expected " +
                                std::to_string(static_cast<int>(tensor.type)));
        // Comes before the shape loop, which looks at as many dimensions as the table has and
        // would overlook extra ones in the file.
        if (n_dims != static_cast<std::int32_t>(tensor.ne.size()))
            return quorix::fail("tensor " + name + " has the wrong number of dimensions");
        for (std::size_t d = 0; d < tensor.ne.size(); ++d)
            if (ne[d] != tensor.ne[d]) return quorix::fail("tensor " + name + " has the wrong shape");

        // A row is sized by type, as quantised types pack 32 values into a block. For "tiny",
        // encoder.conv1.weight has rows of 3 F16 values, 6 bytes, times 80 and 384, which makes
        // 184320. The shape comes from the table, so the file cannot inflate the product.
        std::uint64_t bytes = ggml_row_size(tensor.type, tensor.ne[0]);
        for (std::size_t d = 1; d < tensor.ne.size(); ++d) bytes *= static_cast<std::uint64_t>(tensor.ne[d]);
        if (auto r = in.skip(bytes); !r) return quorix::fail("tensor " + name + " runs past the end of the file");
        tensor.seen = true;
        ++seen;
    }
    // Unknown and repeated names have already failed, so equal counts mean that no expected tensor
    // is missing.
    if (seen != expected.size())
        return quorix::fail("the file holds " + std::to_string(seen) + " of the model's " +
                            std::to_string(expected.size()) + " tensors");
    return {};
}

}  // namespace

// Needs an exact match of the name; nullopt means that there is no known structure to check
// against.
std::optional<ModelHyperParameters> catalogue_hyper_parameters(std::string_view name) {
    for (const CatalogueModel &model : kCatalogueModels)
        if (model.name == name) return model.hp;
    return std::nullopt;
}

// The descriptor stays open and belongs to the caller, and its read position does not matter.
quorix::Status check_model_structure(int fd, const ModelHyperParameters &expected) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return quorix::fail(std::generic_category().message(errno));
    // Only a regular file has a size that bounds the reads and can be read at chosen offsets; a
    // pipe or a directory stops here.
    if (!S_ISREG(info.st_mode)) return quorix::fail("not a regular file");
    FileReader in(fd, static_cast<std::uint64_t>(info.st_size));
    ModelHyperParameters found;
    if (auto r = check_header(in, expected, found); !r) return r;
    if (auto r = check_filters_and_vocabulary(in, expected); !r) return r;
    // Gets expected, not found: the header check has shown that they agree, apart from a
    // quantisation version that ftype may carry.
    return check_tensors(in, expected);
}

}  // namespace veska::whisper
