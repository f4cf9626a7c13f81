// veska-make-test-model: turns a tensor-less Whisper model file into a loadable model with random weights.
//
// The input holds a real model's header (hyper-parameters, mel filters, vocabulary) and nothing after it. We
// append every tensor whisper.cpp's loader creates for that architecture, with its exact name, shape and type
// (f16 matrices and convolutions as real f16 files carry them, f32 biases, norms and positional embeddings),
// filled with small deterministic pseudo-random values. Norm weights are 1 and biases 0 and each matrix is
// scaled by 1/sqrt(fan-in), so activations stay near unit size and decoding stays finite. One decoder
// dimension is not random: it makes the end-of-text token likely after about a dozen tokens, so that a run
// ends instead of decoding to its length limit at every fallback temperature. The text such a model decodes
// is meaningless; what it exercises is real: file size, loading, encoding, decoding, probabilities, timings.
//
// Usage: veska-make-test-model INPUT OUTPUT. The output is written beside itself as OUTPUT.tmp and renamed,
// so a reader never sees half a model.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;
constexpr std::int32_t kTypeF32 = 0;
constexpr std::int32_t kTypeF16 = 1;

struct HyperParameters {
    std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer;
    std::int32_t n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype;
};

// Reads little-endian values from the header and checks that nothing follows the vocabulary.
class HeaderReader {
public:
    explicit HeaderReader(const std::vector<char> &bytes) : bytes_(bytes) {}
    template <class T>
    T read() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }
    void skip(std::size_t n) { need(n); offset_ += n; }
    std::size_t offset() const { return offset_; }

private:
    void need(std::size_t n) const {
        if (bytes_.size() - offset_ < n) throw std::runtime_error("the model header is truncated");
    }
    const std::vector<char> &bytes_;
    std::size_t offset_ = 0;
};

HyperParameters parse_header(const std::vector<char> &bytes) {
    HeaderReader in(bytes);
    if (in.read<std::uint32_t>() != kGgmlMagic) throw std::runtime_error("not a ggml model file");
    HyperParameters hp{};
    for (std::int32_t *field : {&hp.n_vocab, &hp.n_audio_ctx, &hp.n_audio_state, &hp.n_audio_head,
                                &hp.n_audio_layer, &hp.n_text_ctx, &hp.n_text_state, &hp.n_text_head,
                                &hp.n_text_layer, &hp.n_mels, &hp.ftype}) {
        *field = in.read<std::int32_t>();
    }
    if (hp.ftype != kTypeF32 && hp.ftype != kTypeF16) {
        throw std::runtime_error("only f32 and f16 models are supported, ftype is " + std::to_string(hp.ftype));
    }
    auto n_mel = in.read<std::int32_t>();
    auto n_fft = in.read<std::int32_t>();
    in.skip(static_cast<std::size_t>(n_mel) * static_cast<std::size_t>(n_fft) * sizeof(float));
    auto n_tokens = in.read<std::int32_t>();
    for (std::int32_t i = 0; i < n_tokens; ++i) in.skip(in.read<std::uint32_t>());
    if (in.offset() != bytes.size()) throw std::runtime_error("the input already holds tensors");
    return hp;
}

// IEEE half precision, round to nearest even. Our values are small and finite.
std::uint16_t to_half(float value) {
    std::uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::int32_t exponent = static_cast<std::int32_t>((x >> 23) & 0xffu) - 127 + 15;
    std::uint32_t mantissa = x & 0x7fffffu;
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(half);
}

// splitmix64 seeded from the tensor's name, so every tensor's values are fixed whatever the order.
class Random {
public:
    explicit Random(const std::string &name) {
        state_ = 0xcbf29ce484222325ull;
        for (unsigned char c : name) state_ = (state_ ^ c) * 0x100000001b3ull;
    }
    // Uniform in [-1, 1).
    float next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<float>(z >> 40) * (2.0f / 16777216.0f) - 1.0f;
    }

private:
    std::uint64_t state_;
};

enum class Fill { Ones, Zeros, Random };

class TensorWriter {
public:
    explicit TensorWriter(std::FILE *out) : out_(out) {}

    // ne is in ggml order (fastest dimension first); `scale` bounds the random values.
    // `shape`, if given, replaces the value at each flat index.
    using Shaper = std::function<float(std::size_t index, float value)>;

    void write(const std::string &name, std::int32_t type, std::vector<std::int32_t> ne, Fill fill,
               float scale = 0.0f, const Shaper &shape = {}) {
        put<std::int32_t>(static_cast<std::int32_t>(ne.size()));
        put<std::int32_t>(static_cast<std::int32_t>(name.size()));
        put<std::int32_t>(type);
        std::size_t count = 1;
        for (auto n : ne) {
            put<std::int32_t>(n);
            count *= static_cast<std::size_t>(n);
        }
        put_bytes(name.data(), name.size());

        Random random(name);
        constexpr std::size_t kBlock = 1 << 16;
        std::vector<float> values;
        std::vector<std::uint16_t> halves;
        for (std::size_t done = 0; done < count; done += kBlock) {
            const std::size_t n = std::min(kBlock, count - done);
            values.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                float v = fill == Fill::Ones ? 1.0f : fill == Fill::Zeros ? 0.0f : random.next() * scale;
                values[i] = shape ? shape(done + i, v) : v;
            }
            if (type == kTypeF16) {
                halves.resize(n);
                for (std::size_t i = 0; i < n; ++i) halves[i] = to_half(values[i]);
                put_bytes(halves.data(), n * sizeof(std::uint16_t));
            } else {
                put_bytes(values.data(), n * sizeof(float));
            }
        }
    }

private:
    template <class T>
    void put(T value) { put_bytes(&value, sizeof value); }
    void put_bytes(const void *data, std::size_t size) {
        if (std::fwrite(data, 1, size, out_) != size) throw std::runtime_error("write failed");
    }
    std::FILE *out_;
};

// Uniform values with a standard deviation of 1/sqrt(fan_in).
float scale_for(std::int32_t fan_in) { return std::sqrt(3.0f / static_cast<float>(fan_in)); }

// One transformer block of the encoder or decoder: norms, attention (the key has no bias) and the MLP.
void write_block(TensorWriter &w, const std::string &prefix, std::int32_t wtype, std::int32_t state,
                 bool cross_attention) {
    auto norm = [&](const std::string &name) {
        w.write(prefix + name + ".weight", kTypeF32, {state}, Fill::Ones);
        w.write(prefix + name + ".bias", kTypeF32, {state}, Fill::Zeros);
    };
    auto attention = [&](const std::string &name) {
        for (const char *part : {"query", "key", "value", "out"}) {
            const std::string base = prefix + name + "." + part;
            w.write(base + ".weight", wtype, {state, state}, Fill::Random, scale_for(state));
            if (std::strcmp(part, "key") != 0) w.write(base + ".bias", kTypeF32, {state}, Fill::Zeros);
        }
    };
    norm("attn_ln");
    attention("attn");
    if (cross_attention) {
        norm("cross_attn_ln");
        attention("cross_attn");
    }
    norm("mlp_ln");
    w.write(prefix + "mlp.0.weight", wtype, {state, 4 * state}, Fill::Random, scale_for(state));
    w.write(prefix + "mlp.0.bias", kTypeF32, {4 * state}, Fill::Zeros);
    w.write(prefix + "mlp.2.weight", wtype, {4 * state, state}, Fill::Random, scale_for(4 * state));
    w.write(prefix + "mlp.2.bias", kTypeF32, {state}, Fill::Zeros);
}

void write_tensors(TensorWriter &w, const HyperParameters &hp) {
    const std::int32_t wtype = hp.ftype == kTypeF32 ? kTypeF32 : kTypeF16;
    const std::int32_t conv_type = wtype;
    const std::int32_t audio = hp.n_audio_state;
    const std::int32_t text = hp.n_text_state;

    w.write("encoder.positional_embedding", kTypeF32, {audio, hp.n_audio_ctx}, Fill::Random, 0.1f);
    w.write("encoder.conv1.weight", conv_type, {3, hp.n_mels, audio}, Fill::Random, scale_for(3 * hp.n_mels));
    w.write("encoder.conv1.bias", kTypeF32, {1, audio}, Fill::Zeros);
    w.write("encoder.conv2.weight", conv_type, {3, audio, audio}, Fill::Random, scale_for(3 * audio));
    w.write("encoder.conv2.bias", kTypeF32, {1, audio}, Fill::Zeros);
    for (std::int32_t i = 0; i < hp.n_audio_layer; ++i) {
        write_block(w, "encoder.blocks." + std::to_string(i) + ".", wtype, audio, false);
    }
    w.write("encoder.ln_post.weight", kTypeF32, {audio}, Fill::Ones);
    w.write("encoder.ln_post.bias", kTypeF32, {audio}, Fill::Zeros);

    // Dimension 0 of the decoder carries only a signal that grows with the position and that only the
    // end-of-text token reads, so a decode ends after a few tokens instead of running to its length limit.
    const std::int32_t end_of_text = hp.n_vocab >= 51865 ? 50257 : 50256;
    constexpr float kGrowthPerPosition = 0.3f;
    constexpr float kEndOfTextWeight = 4.0f;
    w.write("decoder.positional_embedding", kTypeF32, {text, hp.n_text_ctx}, Fill::Random, 0.1f,
            [&](std::size_t i, float v) {
                return i % static_cast<std::size_t>(text) == 0 ? kGrowthPerPosition * static_cast<float>(i / text) : v;
            });
    w.write("decoder.token_embedding.weight", wtype, {text, hp.n_vocab}, Fill::Random, scale_for(text),
            [&](std::size_t i, float v) {
                if (i % static_cast<std::size_t>(text) != 0) return v;
                return static_cast<std::int32_t>(i / text) == end_of_text ? kEndOfTextWeight : 0.0f;
            });
    for (std::int32_t i = 0; i < hp.n_text_layer; ++i) {
        write_block(w, "decoder.blocks." + std::to_string(i) + ".", wtype, text, true);
    }
    w.write("decoder.ln.weight", kTypeF32, {text}, Fill::Ones);
    w.write("decoder.ln.bias", kTypeF32, {text}, Fill::Zeros);
}

void make_model(const std::filesystem::path &input, const std::filesystem::path &output) {
    std::ifstream in(input, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + input.string());
    std::vector<char> header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const HyperParameters hp = parse_header(header);

    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
    const std::filesystem::path temporary = output.string() + ".tmp";
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::fopen(temporary.c_str(), "wb"), &std::fclose);
    if (!out) throw std::runtime_error("cannot create " + temporary.string());
    std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 20);
    if (std::fwrite(header.data(), 1, header.size(), out.get()) != header.size()) {
        throw std::runtime_error("write failed");
    }
    TensorWriter writer(out.get());
    write_tensors(writer, hp);
    if (std::fclose(out.release()) != 0) throw std::runtime_error("write failed");
    std::filesystem::rename(temporary, output);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        make_model(argv[1], argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veska-make-test-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
