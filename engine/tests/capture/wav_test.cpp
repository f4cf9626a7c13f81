// WAV files: the exact bytes the writer produces, the header kept current during a recording, the size
// limit, exclusive creation, and the reader's tolerance of chunks it does not expect.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "capture/wav.h"
#include "file_size_limit.h"
#include "temp_dir.h"

namespace veska::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads raw bytes to the end, without skipping whitespace. A file that cannot be opened yields an
// empty vector and no error, which is why tests check the size or rely on the bounds-checked
// readers below.
Bytes file_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bounds check falls on the field's last byte, and the pointer then steps back three to its
// first. Offset 40 in a 44-byte file checks byte 43 and passes; with one byte less, at() throws
// instead of reading past the end. memcpy copes with any alignment and takes the host's byte
// order, so the expected values hold on a little-endian machine.
std::uint32_t u32_at(const Bytes &bytes, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, &bytes.at(offset + 3) - 3, 4);
    return v;
}

std::uint16_t u16_at(const Bytes &bytes, std::size_t offset) {
    std::uint16_t v = 0;
    std::memcpy(&v, &bytes.at(offset + 1) - 1, 2);
    return v;
}

// Counts 16-bit samples from the end of a 44-byte header, so it fits files in the canonical layout
// and not ones with extra chunks. Index 15999 reads bytes 32042 and 32043, the last two of a
// one-second file.
std::int16_t sample_at(const Bytes &bytes, std::size_t index) {
    return static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * index));
}

TEST(WavFile, SixteenThousandSamplesMakeTheCanonicalLayout) {
    quorix::testing::TempDir dir;
    const auto path = dir / "meeting.wav";
    auto wav = WavFile::create(path, 16000, 1);
    ASSERT_TRUE(wav) << wav.error();
    const std::vector<float> block(320, 0.25f);
    // Fifty blocks of 320 samples make 16000 samples, one second of mono sound or 32000 bytes.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(wav->append_f32(block));
    auto finalized = wav->finalize();
    ASSERT_TRUE(finalized) << finalized.error();
    EXPECT_EQ(finalized.value(), path);

    const Bytes bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 32044u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight bytes of id and length: 32044 - 8 = 32036.
    EXPECT_EQ(u32_at(bytes, 4), 32036u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 1u);      // PCM
    EXPECT_EQ(u16_at(bytes, 22), 1u);      // channels
    EXPECT_EQ(u32_at(bytes, 24), 16000u);  // rate
    // Rate times channels times bytes per sample: 16000 * 1 * 2.
    EXPECT_EQ(u32_at(bytes, 28), 32000u);  // byte rate
    EXPECT_EQ(u16_at(bytes, 32), 2u);      // block align
    EXPECT_EQ(u16_at(bytes, 34), 16u);     // bits
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32_at(bytes, 40), 32000u);
    // 0.25 * 32767 is 8191.75, and the fraction is cut off. Rounding, or scaling by 32768, would
    // give 8192.
    EXPECT_EQ(sample_at(bytes, 0), 8191);
    EXPECT_EQ(sample_at(bytes, 15999), 8191);
    // The mask keeps the nine permission bits, and the comparison is exact: any access for group
    // or others fails the test.
    EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Finalised means finished, for both operations.
    EXPECT_EQ(wav->append_f32(block).error(), "WAV already finalized");
    EXPECT_EQ(wav->finalize().error(), "WAV already finalized");
}

TEST(WavFile, EmptyRecordingIsJustTheHeader) {
    quorix::testing::TempDir dir;
    auto wav = WavFile::create(dir / "empty.wav", 16000, 1);
    ASSERT_TRUE(wav);
    // The header is there from the start: an engine killed at once still leaves a valid file.
    const Bytes at_creation = file_bytes(dir / "empty.wav");
    ASSERT_TRUE(wav->finalize());
    const Bytes bytes = file_bytes(dir / "empty.wav");
    // Finalising an empty recording must not change a byte, because the header written by create()
    // already describes zero samples.
    EXPECT_EQ(at_creation, bytes);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32_at(bytes, 4), 36u);
    EXPECT_EQ(u32_at(bytes, 40), 0u);
    // A data chunk of length zero is a valid recording without samples to the reader, unlike a
    // file with no data chunk at all, which is an error.
    auto read = read_wav(dir / "empty.wav");
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->samples.empty());
}

TEST(WavFile, SamplesAreClampedTruncatedAndReadBack) {
    quorix::testing::TempDir dir;
    auto wav = WavFile::create(dir / "values.wav", 16000, 1);
    ASSERT_TRUE(wav);
    // One value for each conversion rule. 1.5 and -1.5 are clamped to full scale, 0.5 gives
    // 16383.5 and is cut to 16383, -0.00001 gives about -0.33 and is cut towards zero, and NaN
    // becomes silence. Negative full scale is -32767, not -32768, since both signs use the same
    // factor.
    const std::vector<float> input = {1.5f, -1.5f, 0.5f, -0.00001f, std::numeric_limits<float>::quiet_NaN()};
    ASSERT_TRUE(wav->append_f32(input));
    ASSERT_TRUE(wav->finalize());

    const Bytes bytes = file_bytes(dir / "values.wav");
    const std::int16_t expected[] = {32767, -32767, 16383, 0, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(sample_at(bytes, i), expected[i]) << i;

    auto read = read_wav(dir / "values.wav");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->sample_rate, 16000u);
    EXPECT_EQ(read->channels, 1u);
    ASSERT_EQ(read->samples.size(), 5u);
    // The writer multiplies by 32767 and the reader divides by 32768, so a full-scale sample does
    // not come back as exactly 1.0.
    EXPECT_FLOAT_EQ(read->samples[0], 32767.0f / 32768.0f);  // 0.999969
    EXPECT_FLOAT_EQ(read->samples[1], -32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(read->samples[2], 16383.0f / 32768.0f);
    EXPECT_EQ(read->samples[3], 0.0f);
}

// An engine killed mid-recording leaves a file whose header covers everything but the last second.
TEST(WavFile, HeaderIsKeptCurrentWhileRecording) {
    quorix::testing::TempDir dir;
    const auto path = dir / "live.wav";
    auto wav = WavFile::create(path, 16000, 1);
    ASSERT_TRUE(wav);
    std::vector<float> written;
    std::vector<float> block(320);
    for (int b = 0; b < 125; ++b) {  // 2.5 s
        // A ramp that repeats every 1000 samples and rises by 0.0005 per sample. That step is well
        // above the tolerance used below, so a sample lost, doubled or shifted by one place shows
        // up in the comparison.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>((b * 320 + i) % 1000) / 2000.0f;
        ASSERT_TRUE(wav->append_f32(block));
        written.insert(written.end(), block.begin(), block.end());
    }

    // The writer is still open here, so this is what a reader would find if the process ended at
    // this moment.
    const Bytes bytes = file_bytes(path);
    const std::uint32_t data_size = u32_at(bytes, 40);
    EXPECT_EQ(u32_at(bytes, 4), data_size + 36);
    // 125 blocks are 80000 bytes of samples, of which the header must cover at least the first two
    // full seconds, 64000 bytes.
    EXPECT_GE(data_size, 2u * 32000u);  // at most the last second is missing
    // The header may lag behind the file but must never promise bytes that are not there yet.
    EXPECT_LE(data_size + 44u, bytes.size());

    auto read = read_wav(path);
    ASSERT_TRUE(read) << read.error();
    // The reader stops at the length the header gives, even where more sample bytes follow in the
    // file.
    ASSERT_EQ(read->samples.size(), data_size / 2);
    for (std::size_t i = 0; i < read->samples.size(); ++i) {
        // The tolerance is two 16-bit steps. Truncation loses less than one step, and the 32767 to
        // 32768 mismatch at most half a step for values below 0.5.
        ASSERT_NEAR(read->samples[i], written[i], 1.0 / 16384) << i;
    }

    // A writer dropped without finalisation (a failed start) still leaves everything it accepted.
    wav = quorix::fail("dropped");
    auto dropped = read_wav(path);
    ASSERT_TRUE(dropped) << dropped.error();
    EXPECT_EQ(dropped->samples.size(), written.size());
}

TEST(WavFile, StopsAtTheSizeLimitAndStaysValid) {
    quorix::testing::TempDir dir;
    const auto path = dir / "long.wav";
    // The limit is odd on purpose for the arithmetic: the first block takes 640 bytes and leaves
    // 361, which holds 180 whole samples. The data ends at 640 + 360 = 1000 bytes and the last
    // byte of the allowance stays unused.
    auto wav = WavFile::create(path, 16000, 1, WavOptions{.max_data_bytes = 1001});
    ASSERT_TRUE(wav);
    const std::vector<float> block(320, 0.5f);
    EXPECT_TRUE(wav->append_f32(block));
    auto full = wav->append_f32(block);
    // The block that crosses the limit is stored as far as it fits and still reported as an error,
    // so a failed append does not mean that nothing was written.
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "WAV file size limit reached");
    EXPECT_EQ(wav->data_bytes(), 1000u);  // whole samples only

    // Already valid before finalisation, and still so after.
    auto before = read_wav(path);
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(before->samples.size(), 500u);
    // Once full, the writer keeps refusing. Finalising must still succeed, because reaching the
    // limit is not a write failure.
    EXPECT_FALSE(wav->append_f32(block));
    ASSERT_TRUE(wav->finalize());
    const Bytes bytes = file_bytes(path);
    EXPECT_EQ(bytes.size(), 1044u);
    EXPECT_EQ(u32_at(bytes, 40), 1000u);
}

TEST(WavFile, NeverOpensAnExistingFileOrALink) {
    quorix::testing::TempDir dir;
    const auto existing = dir / "existing.wav";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // create() meets the file.
    std::ofstream(existing) << "keep me";
    const auto target = dir / "target";
    std::ofstream(target) << "keep me too";
    const auto link = dir / "link.wav";
    std::filesystem::create_symlink(target, link);
    const auto dangling = dir / "dangling.wav";
    // The link points to a file that does not exist. An open that followed it would create
    // "planted" in the target's place, which the last check of this test rules out.
    std::filesystem::create_symlink(dir / "planted", dangling);

    EXPECT_EQ(WavFile::create(existing, 16000, 1).error(), "File exists");
    EXPECT_FALSE(WavFile::create(link, 16000, 1));
    EXPECT_FALSE(WavFile::create(dangling, 16000, 1));
    // Missing parent directories are not created.
    EXPECT_FALSE(WavFile::create(dir / "missing-dir" / "x.wav", 16000, 1));

    // A refusal alone is not enough: the contents must also have survived, since an open that
    // truncates would do its damage before reporting anything.
    EXPECT_EQ(quorix::testing::read_bytes(existing), "keep me");
    EXPECT_EQ(quorix::testing::read_bytes(target), "keep me too");
    EXPECT_FALSE(std::filesystem::exists(dir / "planted"));
}

// A file put together chunk by chunk.
struct WavBuilder {
    // The RIFF size stays zero whatever is added later, so each case that parses also shows that
    // the reader does not depend on it.
    Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};

    // The stated size is separate from the body, so a case can claim more than it holds. The id
    // must have four characters, as in "fmt " with its blank. The pad byte is not counted in the
    // size and is non-zero, so a reader that fails to skip it finds the next id one byte out of
    // step.
    WavBuilder &chunk(const char *id, std::uint32_t size, const Bytes &body, bool pad = false) {
        bytes.insert(bytes.end(), id, id + 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (pad) bytes.push_back(0xEE);
        return *this;
    }
    // The body is the 16-byte PCM form: format 1, channels, rate, byte rate, block align, bits.
    // Byte rate stays zero and block align stays 2 even for stereo, so the accepted cases show
    // that the reader does not reject a file over either.
    WavBuilder &fmt(std::uint16_t channels = 1, std::uint32_t rate = 16000) {
        Bytes body = {1, 0, static_cast<std::uint8_t>(channels), static_cast<std::uint8_t>(channels >> 8)};
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
        body.insert(body.end(), {0, 0, 0, 0, 2, 0, 16, 0});
        return chunk("fmt ", 16, body);
    }
    WavBuilder &data(const Bytes &body) { return chunk("data", static_cast<std::uint32_t>(body.size()), body); }
};

// Little-endian 16-bit samples 1, 2, 3 ... as bytes.
Bytes counting_samples(int count) {
    Bytes out;
    for (int i = 1; i <= count; ++i) out.insert(out.end(), {static_cast<std::uint8_t>(i), 0});
    return out;
}

// The type held in `expected` decides the check: a vector means the file must parse to these
// values, a string means it must fail with exactly this text. Stereo values are listed
// interleaved, as they lie in the file.
struct ReadCase {
    const char *name;
    Bytes file;
    std::variant<std::vector<int>, std::string> expected;  // sample values x 32768, or the error
    std::uint16_t channels = 1;
};

TEST(ReadWav, WalksChunksTolerantlyAndBoundsChecksThem) {
    // The LIST fillers make short files long enough for the chunk checks to decide. The cut-off
    // fmt case has 12 + 30 + 8 + 6 = 56 bytes, more than a bare header, so its error is about the
    // fmt chunk and not about the file. Sizes near 4 GiB catch offset sums that would wrap in 32
    // bits. A data chunk that claims too much is cut to what is there, while an fmt chunk that
    // does so is an error.
    const ReadCase cases[] = {
        {"plain", WavBuilder().fmt().data(counting_samples(3)).bytes, std::vector<int>{1, 2, 3}},
        {"data claims more than the file holds",
         WavBuilder().fmt().chunk("data", 100, counting_samples(3)).bytes, std::vector<int>{1, 2, 3}},
        {"data claims 4 GiB", WavBuilder().fmt().chunk("data", 0xFFFFFFFF, counting_samples(12)).bytes,
         std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"LIST chunk between fmt and data",
         WavBuilder().fmt().chunk("LIST", 4, {'I', 'N', 'F', 'O'}).data(counting_samples(2)).bytes,
         std::vector<int>{1, 2}},
        {"odd-sized chunk and its pad byte",
         WavBuilder().fmt().chunk("junk", 3, {9, 9, 9}, true).data(counting_samples(2)).bytes,
         std::vector<int>{1, 2}},
        {"odd last data byte is ignored", WavBuilder().fmt().data({1, 0, 2, 0, 7}).bytes, std::vector<int>{1, 2}},
        {"a later data chunk wins",
         WavBuilder().fmt().data(counting_samples(4)).data({9, 0}).bytes, std::vector<int>{9}},
        {"stereo", WavBuilder().fmt(2, 44100).data(counting_samples(4)).bytes, std::vector<int>{1, 2, 3, 4}, 2},
        {"data without fmt", WavBuilder().chunk("LIST", 20, Bytes(20)).data(counting_samples(2)).bytes,
         std::string("missing fmt chunk")},
        {"fmt with zero channels", WavBuilder().fmt(0).data(counting_samples(2)).bytes,
         std::string("missing fmt chunk")},
        {"fmt with rate 0", WavBuilder().fmt(1, 0).data(counting_samples(2)).bytes,
         std::string("missing fmt chunk")},
        {"fmt without data", WavBuilder().fmt().chunk("LIST", 4, Bytes(4)).bytes, std::string("no data chunk")},
        {"fmt of 14 bytes", WavBuilder().chunk("fmt ", 14, Bytes(14)).data(counting_samples(8)).bytes,
         std::string("fmt chunk too small")},
        {"fmt body cut off by the end of the file",
         WavBuilder().chunk("LIST", 22, Bytes(22)).chunk("fmt ", 16, {1, 0, 1, 0, 0x80, 0x3E}).bytes,
         std::string("fmt chunk too small")},
        {"fmt claims more than the file holds",
         WavBuilder().chunk("LIST", 22, Bytes(22)).chunk("fmt ", 0xFFFFFFF0, Bytes(16)).bytes,
         std::string("fmt chunk too small")},
        {"shorter than a header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         std::string("not a RIFF/WAVE file")},
        {"not RIFF", [] { auto b = WavBuilder().fmt().data(counting_samples(4)).bytes; b[0] = 'X'; return b; }(),
         std::string("not a RIFF/WAVE file")},
        {"not WAVE", [] { auto b = WavBuilder().fmt().data(counting_samples(4)).bytes; b[8] = 'X'; return b; }(),
         std::string("not a RIFF/WAVE file")},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_wav(c.file);
        if (const auto *error = std::get_if<std::string>(&c.expected)) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *error);
            // A failed result has no samples to look at, so the case ends here.
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        std::vector<int> values;
        // Undoes the reader's division. 32768 is a power of two, so small whole numbers come back
        // exactly and the cast cuts nothing off.
        for (float s : result->samples) values.push_back(static_cast<int>(s * 32768.0f));
        EXPECT_EQ(values, std::get<std::vector<int>>(c.expected));
        EXPECT_EQ(result->channels, c.channels);
    }
}

TEST(ReadWav, ReadsTheSpeechFixtureAndPassesFileErrorsOn) {
    auto jfk = read_wav(QUORIX_TEST_DATA_DIR "/audio/jfk.wav");
    ASSERT_TRUE(jfk) << jfk.error();
    EXPECT_EQ(jfk->sample_rate, 16000u);
    EXPECT_EQ(jfk->channels, 1u);
    // Eleven seconds at 16000 samples each.
    EXPECT_EQ(jfk->samples.size(), 176000u);

    EXPECT_EQ(read_wav("/nonexistent/meeting.wav").error(), "No such file or directory");
    EXPECT_EQ(read_wav("/").error(), "not a regular file");
    // This device never reaches an end, so the type of the file has to be checked before reading;
    // a reader that went on to the end of input would not return.
    EXPECT_EQ(read_wav("/dev/zero").error(), "not a regular file");
}

// A disk that fills mid-recording: the first failed write is kept, the file's header ends up matching the
// samples that reached the disk, and that is the length the writer reports.
TEST(WavFile, AFailedWriteLeavesAValidFileOfWhatReachedTheDisk) {
    quorix::testing::TempDir dir;
    const auto path = dir / "full.wav";
    // Room for the header and 40000 sample bytes. Blocks are 640 bytes, so 62 fit whole and the
    // 63rd is cut after 320 bytes. The outcome comes back as one string: first write error, result
    // of finalize() and the length the writer reports.
    const std::string outcome = quorix::testing::with_file_size_limit(44 + 40'000, [&] {
        auto wav = WavFile::create(path, 16000, 1);
        if (!wav) return "create: " + wav.error();
        std::string first_error;
        const std::vector<float> block(320, 0.5f);
        for (int b = 0; b < 150 && first_error.empty(); ++b) {  // 3 s, far more than fits
            (void)wav->append_f32(block);
            if (wav->write_error()) first_error = *wav->write_error();
        }
        // Finalising repairs the header yet still reports the write error, so a caller learns that
        // the recording is incomplete.
        auto finalized = wav->finalize();
        return first_error + "|" + (finalized ? std::string("finalized") : finalized.error()) + "|" +
               std::to_string(wav->held_data_bytes());
    });
    EXPECT_EQ(outcome, "File too large|File too large|40000");
    const Bytes bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 40'000u);
    // The header can be corrected although the file is at its limit, because its bytes lie inside
    // the part already written.
    EXPECT_EQ(u32_at(bytes, 40), 40'000u);
    EXPECT_EQ(u32_at(bytes, 4), 40'036u);
}

// Bytes of a file that a killed engine left: the canonical header saying `header_data` sample bytes, then
// `data` sample bytes.
Bytes killed_recording(std::uint32_t header_data, std::size_t data) {
    Bytes bytes(44 + data, 0x11);
    std::memcpy(bytes.data(), "RIFF", 4);
    const std::uint32_t riff = header_data + 36, fmt = 16, rate = 16000, byte_rate = 32000;
    const std::uint16_t pcm = 1, mono = 1, align = 2, bits = 16;
    std::memcpy(bytes.data() + 4, &riff, 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    std::memcpy(bytes.data() + 16, &fmt, 4);
    std::memcpy(bytes.data() + 20, &pcm, 2);
    std::memcpy(bytes.data() + 22, &mono, 2);
    std::memcpy(bytes.data() + 24, &rate, 4);
    std::memcpy(bytes.data() + 28, &byte_rate, 4);
    std::memcpy(bytes.data() + 32, &align, 2);
    std::memcpy(bytes.data() + 34, &bits, 2);
    std::memcpy(bytes.data() + 36, "data", 4);
    std::memcpy(bytes.data() + 40, &header_data, 4);
    return bytes;
}

struct RecoveryCase {
    const char *name;
    Bytes file;
    std::uint64_t data_bytes;  // what the recovered file holds
    bool repaired;
};

TEST(RecoverWav, BringsTheHeaderInLineWithTheFile) {
    // The length of the file decides, not the header: a header saying 32000 over 80000 bytes is
    // raised to 80000. With 80001 bytes the odd one is not counted, as a sample takes two. An
    // empty file counts as a recording of length zero whose header has to be written anew.
    const RecoveryCase cases[] = {
        {"header a second behind", killed_recording(32'000, 80'000), 80'000, true},
        {"half a sample at the end", killed_recording(32'000, 80'001), 80'000, true},
        {"header current", killed_recording(80'000, 80'000), 80'000, false},
        {"killed before any sample", killed_recording(0, 0), 0, false},
        {"killed inside the header", Bytes{}, 0, true},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        quorix::testing::TempDir dir;
        const auto path = dir / "rec.wav";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(c.file.data()),
                                                    static_cast<std::streamsize>(c.file.size()));
        // Rate and channels come from the caller because an empty file cannot supply them.
        auto recovered = recover_wav(path, 16000, 1);
        ASSERT_TRUE(recovered) << recovered.error();
        EXPECT_EQ(recovered->state, WavRecovery::State::recovered);
        EXPECT_EQ(recovered->data_bytes, c.data_bytes);
        EXPECT_DOUBLE_EQ(recovered->duration_s, static_cast<double>(c.data_bytes) / 32000.0);
        EXPECT_EQ(recovered->header_repaired, c.repaired);
        // Reading the file back checks the disk and not just the report. For the empty case it
        // succeeds because a whole header was put in place.
        auto read = read_wav(path);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->sample_rate, 16000u);
        EXPECT_EQ(read->samples.size(), c.data_bytes / 2);
    }
}

TEST(RecoverWav, LeavesAloneWhatIsNotARecordingItMayTouch) {
    quorix::testing::TempDir dir;
    // A missing file is a normal outcome with its own state, not an error.
    EXPECT_EQ(recover_wav(dir / "none.wav", 16000, 1)->state, WavRecovery::State::missing);

    // A file that a writer still holds is another engine's running recording.
    auto running = WavFile::create(dir / "running.wav", 16000, 1);
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->append_f32(std::vector<float>(16000, 0.5f)));
    const Bytes before = file_bytes(dir / "running.wav");
    // `running` has to stay alive up to here, since it is the open writer that makes the file
    // count as in use.
    EXPECT_EQ(recover_wav(dir / "running.wav", 16000, 1)->state, WavRecovery::State::in_use);
    EXPECT_EQ(file_bytes(dir / "running.wav"), before);

    // 100 bytes are more than a header, so the content is what rules this file out. An empty file,
    // by contrast, is accepted and repaired.
    std::ofstream(dir / "notes.wav") << std::string(100, 'x');
    EXPECT_EQ(recover_wav(dir / "notes.wav", 16000, 1).error(), "not a recording of this engine");
    // Opening a FIFO for reading normally blocks until a writer appears, so recovery must find out
    // the file type without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    EXPECT_EQ(recover_wav(dir / "fifo.wav", 16000, 1).error(), "not a regular file");
}

}  // namespace
}  // namespace veska::capture
