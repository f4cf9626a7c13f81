// The model catalogue seen through WhisperEngine: where models are looked for, what discovery makes of the
// files it finds, the magic-number check, the alignment-heads choice and the refusals of load_model that
// happen before whisper.cpp is asked.
#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model_files.h"
#include "whisper/whisper_engine.h"

namespace {

using namespace veska::whisper;
using veska::test::make_model_file;
using quorix::testing::TempDir;

// Also the size from which discovery takes a file for a model at all: the cases below call a
// smaller one missing and a file of exactly this size damaged.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Checked with EXPECT because gtest's ASSERT macros return without a value, so they do not compile
// in a function that returns one.
std::shared_ptr<WhisperEngine> engine_in(const std::filesystem::path &dir) {
    auto engine = WhisperEngine::new_with_models_dir(dir, DownloadSettings{});
    EXPECT_TRUE(engine.ok());
    return engine.value();
}

// A name that is not in the list also comes back as ModelMissing, so the recorded failure is what
// tells a lost catalogue entry from a model listed as missing.
ModelStatus status_of(const std::vector<ModelInfo> &models, std::string_view name) {
    for (const auto &model : models) {
        if (model.name == name) return model.status;
    }
    ADD_FAILURE() << "no entry for " << name;
    return ModelMissing{};
}

// The folder is never created: discovery must treat that as no files rather than as an error, and
// still give each entry the path its file would have. Names are compared position by position, so
// reordering the catalogue fails here.
TEST(ModelCatalogue, AnAbsentFolderListsEveryModelAsMissingInCatalogueOrder) {
    TempDir dir;
    auto engine = engine_in(dir.path() / "not-there");
    auto models = engine->discover_models();
    const std::vector<std::string> expected = {"tiny",      "base",      "small",      "medium",
                                               "large-v3-turbo", "large-v3",  "tiny-q5_1",  "base-q5_1",
                                               "small-q5_1", "medium-q5_0", "large-v3-turbo-q5_0", "large-v3-q5_0"};
    // Fatal, because the loop uses the positions of models to index expected.
    ASSERT_EQ(models.size(), expected.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].name, expected[i]);
        EXPECT_EQ(models[i].status, ModelStatus(ModelMissing{})) << models[i].name;
        EXPECT_EQ(models[i].path, dir.path() / "not-there" / ("ggml-" + expected[i] + ".bin"));
    }
    EXPECT_EQ(models[2].size_mb, 466u);
    EXPECT_EQ(models[2].accuracy, "Good");
    EXPECT_EQ(models[2].speed, "Medium");
    EXPECT_EQ(models[2].description, "Better accuracy, moderate speed");
}

// The limits are whole numbers of MiB. The small model, listed with size_mb 466, is accepted from
// 439,353,344 bytes, which is 419 MiB or about nine tenths of the listed figure.
TEST(ModelCatalogue, SmallestAcceptedSizes) {
    const std::pair<const char *, std::uint64_t> expected[] = {
        {"tiny", 69'206'016},           {"base", 133'169'152},         {"small", 439'353'344},
        {"medium", 1'379'926'016},      {"large-v3-turbo", 1'461'714'944}, {"large-v3", 2'783'969'280},
        {"tiny-q5_1", 28'311'552},      {"base-q5_1", 53'477'376},     {"small-q5_1", 169'869'312},
        {"medium-q5_0", 484'442'112},   {"large-v3-turbo-q5_0", 515'899'392}, {"large-v3-q5_0", 972'029'952},
    };
    for (const auto &[name, bytes] : expected) {
        const CatalogueEntry *entry = find_catalogue_entry(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(min_accepted_bytes(*entry), bytes) << name;
    }
    // Lookup is case-sensitive, so load_model("Tiny") is answered with "not found" as well.
    EXPECT_EQ(find_catalogue_entry("Tiny"), nullptr);
}

// One file in an otherwise empty models folder: model gives the file name, size its length and
// head its first bytes.
struct DiscoveryCase {
    const char *name;
    const char *model;
    std::uint64_t size;
    std::string_view head;
    ModelStatus expected;
};

// Size is judged in two steps. Under 1 MiB the file counts as missing; from there up to the
// entry's minimum it is corrupted, with the size found and the size needed. A file that is long
// enough is corrupted too if its magic number is unknown, which is why the RIFF case carries the
// same number twice. The known magic numbers count in either byte order, and there is no upper
// limit on size.
const DiscoveryCase kDiscoveryCases[] = {
    {"exactly the smallest size", "small", 439'353'344, "lmgg", ModelAvailable{}},
    {"one byte short", "small", 439'353'343, "lmgg", ModelCorrupted{439'353'343, 439'353'344}},
    {"1 MiB is a damaged model", "tiny", kMiB, "lmgg", ModelCorrupted{kMiB, 69'206'016}},
    {"under 1 MiB is no model", "tiny", kMiB - 1, "lmgg", ModelMissing{}},
    {"empty file", "tiny", 0, "", ModelMissing{}},
    {"GGUF", "tiny", 69'206'016, "GGUF", ModelAvailable{}},
    {"GGUF reversed", "tiny", 69'206'016, "FUGG", ModelAvailable{}},
    {"ggml reversed", "tiny", 69'206'016, "ggml", ModelAvailable{}},
    {"ggmf", "tiny", 69'206'016, "fmgg", ModelAvailable{}},
    {"ggmf reversed", "tiny", 69'206'016, "ggmf", ModelAvailable{}},
    {"RIFF", "tiny", 69'206'016, "RIFF", ModelCorrupted{69'206'016, 69'206'016}},
    {"larger than the catalogue size", "tiny-q5_1", 200 * kMiB, "lmgg", ModelAvailable{}},
};

TEST(ModelCatalogue, DiscoveryJudgesFilesBySizeAndMagicNumber) {
    for (const auto &c : kDiscoveryCases) {
        // A new folder for each case, since several cases write the same ggml-tiny.bin.
        TempDir dir;
        make_model_file(dir.path() / ("ggml-" + std::string(c.model) + ".bin"), c.size, c.head);
        auto engine = engine_in(dir.path());
        EXPECT_EQ(describe(status_of(engine->discover_models(), c.model)), describe(c.expected)) << c.name;
    }
}

// real.bin is not a catalogue file name, so the tiny model can be found only through its link. The
// link for base points at nothing and must read as a missing model, not as a failure of the whole
// discovery.
TEST(ModelCatalogue, DiscoveryFollowsSymbolicLinks) {
    TempDir dir;
    make_model_file(dir.path() / "real.bin", 69'206'016);
    std::filesystem::create_symlink(dir.path() / "real.bin", dir.path() / "ggml-tiny.bin");
    std::filesystem::create_symlink(dir.path() / "nowhere.bin", dir.path() / "ggml-base.bin");
    auto models = engine_in(dir.path())->discover_models();
    EXPECT_EQ(status_of(models, "tiny"), ModelStatus(ModelAvailable{}));
    EXPECT_EQ(status_of(models, "base"), ModelStatus(ModelMissing{}));
}

TEST(ModelCatalogue, ValidationErrors) {
    TempDir dir;
    EXPECT_EQ(validate_model_file(dir.path() / "absent.bin").error(),
              "Failed to open model file: No such file or directory");
    // Three bytes are one fewer than the magic number needs, so the read fails before anything is
    // compared.
    make_model_file(dir.path() / "short.bin", 3, "lmg");
    EXPECT_EQ(validate_model_file(dir.path() / "short.bin").error(),
              "Failed to read model file header: unexpected end of file");
    make_model_file(dir.path() / "riff.bin", 100, "RIFF");
    EXPECT_EQ(validate_model_file(dir.path() / "riff.bin").error(),
              "Invalid model file: missing GGML/GGUF magic number. Found: \"RIFF\"");
    // Quotes, control characters and bytes that are not UTF-8 are shown escaped or replaced.
    make_model_file(dir.path() / "odd.bin", 100, std::string_view("\"\n\xff" "a", 4));
    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, the bytes ef bf bd. The literals are
    // split before the letter a because a hex escape would otherwise take it as another digit.
    EXPECT_EQ(validate_model_file(dir.path() / "odd.bin").error(),
              "Invalid model file: missing GGML/GGUF magic number. Found: \"\\\"\\n\xef\xbf\xbd" "a\"");
    // The length is passed explicitly: taken as a C string, this header would end at its first NUL
    // and be empty.
    make_model_file(dir.path() / "zeros.bin", 100, std::string_view("\0\0\0\x01", 4));
    EXPECT_EQ(validate_model_file(dir.path() / "zeros.bin").error(),
              "Invalid model file: missing GGML/GGUF magic number. Found: \"\\0\\0\\0\\u{1}\"");
    // Four bytes are enough here: validation reads the header and leaves the minimum size to
    // discovery and loading.
    make_model_file(dir.path() / "good.bin", 4, "lmgg");
    EXPECT_TRUE(WhisperEngine::validate_model_file(dir.path() / "good.bin").ok());
}

// What the two environment variables hold, with nullopt for unset, and the folder that should
// follow from them.
struct FolderCase {
    const char *name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // absent: the error
};

// XDG_DATA_HOME wins when it is an absolute path. Empty or relative, it is passed over in favour
// of HOME with .local/share added. An empty HOME counts as unset, and with neither usable there is
// no folder to fall back on.
const FolderCase kFolderCases[] = {
    {"data home set", "/data", "/home/u", "/data/QuorixMeetings/models"},
    {"only a home", std::nullopt, "/home/u", "/home/u/.local/share/QuorixMeetings/models"},
    {"empty data home", "", "/home/u", "/home/u/.local/share/QuorixMeetings/models"},
    {"relative data home is ignored", "data", "/home/u", "/home/u/.local/share/QuorixMeetings/models"},
    {"data home without a home", "/data", std::nullopt, "/data/QuorixMeetings/models"},
    {"neither", std::nullopt, std::nullopt, std::nullopt},
    {"empty home", std::nullopt, "", std::nullopt},
};

TEST(ModelCatalogue, DefaultModelsFolder) {
    for (const auto &c : kFolderCases) {
        // The variables are answered from the case instead of the process environment, so the
        // result does not depend on the machine running the tests.
        EnvironmentLookup environment = [&](const char *name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME") return c.xdg_data_home;
            if (std::string_view(name) == "HOME") return c.home;
            return std::nullopt;
        };
        // Passing nullopt as the folder is what makes the engine work out the default one.
        auto engine = WhisperEngine::new_with_models_dir(std::nullopt, DownloadSettings{}, environment);
        if (c.expected) {
            ASSERT_TRUE(engine.ok()) << c.name;
            EXPECT_EQ(engine.value()->models_dir(), *c.expected) << c.name;
        } else {
            ASSERT_FALSE(engine.ok()) << c.name;
            EXPECT_EQ(engine.error(), "Could not find system data directory") << c.name;
        }
    }
}

TEST(ModelCatalogue, ConstructionUsesTheGivenFolderAsItIsAndQuietsTheLibraries) {
    ::setenv("WHISPER_LOG_LEVEL", "4", 1);
    // Construction neither makes the path absolute nor creates the folder; a download creates it
    // when it needs it.
    auto engine = WhisperEngine::new_with_models_dir("relative/models", DownloadSettings{});
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(engine.value()->models_dir(), "relative/models");
    EXPECT_FALSE(std::filesystem::exists("relative/models"));
    // The variable was set to 4 above, so reading 1 shows that construction overwrites a value
    // already there. The change is made to the whole process and outlasts the engine.
    EXPECT_STREQ(std::getenv("WHISPER_LOG_LEVEL"), "1");
    EXPECT_STREQ(std::getenv("GGML_METAL_LOG_LEVEL"), "1");
    EXPECT_FALSE(engine.value()->is_model_loaded());
    EXPECT_EQ(engine.value()->current_model(), std::nullopt);
}

TEST(ModelCatalogue, DownloadBaseAddressSetting) {
    auto lookup = [](std::optional<std::string> value) {
        // Captures value by copy because the returned function is called after lookup's own
        // parameter is gone.
        return [value](const char *name) -> std::optional<std::string> {
            return std::string_view(name) == "VESKA_ENGINE_MODEL_BASE_URL" ? value : std::nullopt;
        };
    };
    EXPECT_EQ(DownloadSettings::from_environment(lookup("http://127.0.0.1:9/m")).base_url, "http://127.0.0.1:9/m");
    // A variable that is set but empty counts as unset and leaves the default address in place.
    EXPECT_EQ(DownloadSettings::from_environment(lookup("")).base_url, DownloadSettings{}.base_url);
    EXPECT_EQ(DownloadSettings::from_environment(lookup(std::nullopt)).base_url, DownloadSettings{}.base_url);
    EXPECT_THAT(DownloadSettings{}.base_url, testing::StartsWith("https://"));
}

struct DtwCase {
    const char *name;
    std::optional<DtwPreset> preset;
};

// Case is ignored and a quantisation suffix such as -q5_0 does not change the choice.
// large-v3-turbo needs its own answer although it begins with large-v3, and plain large means the
// first version. A known word at the start is not enough: largest gets no preset.
const DtwCase kDtwCases[] = {
    {"Small.EN", DtwPreset::SmallEn},
    {"large", DtwPreset::LargeV1},
    {"large-v1", DtwPreset::LargeV1},
    {"large-v2", DtwPreset::LargeV2},
    {"whisper-xl", std::nullopt},
    {"large-v3-turbo", DtwPreset::LargeV3Turbo},
    {"large-v3-turbo-q5_0", DtwPreset::LargeV3Turbo},
    {"large-v3", DtwPreset::LargeV3},
    {"large-v3-q5_0", DtwPreset::LargeV3},
    {"medium.en", DtwPreset::MediumEn},
    {"medium-q5_0", DtwPreset::Medium},
    {"small-q5_1", DtwPreset::Small},
    {"base.en", DtwPreset::BaseEn},
    {"base", DtwPreset::Base},
    {"TINY.en", DtwPreset::TinyEn},
    {"tiny-q5_1", DtwPreset::Tiny},
    {"largest", std::nullopt},
};

TEST(ModelCatalogue, AlignmentHeadsByModelName) {
    for (const auto &c : kDtwCases) {
        auto dtw = WhisperEngine::dtw_parameters_for_model(c.name);
        ASSERT_EQ(dtw.has_value(), c.preset.has_value()) << c.name;
        // The assertion above has shown that both sides agree, so here no preset was expected
        // either and there is nothing to dereference.
        if (!dtw) continue;
        EXPECT_EQ(dtw->preset, *c.preset) << c.name;
        EXPECT_EQ(dtw->working_memory_bytes, 128u * kMiB) << c.name;
    }
    // Guards additions to the catalogue: a new entry whose name yields no preset fails here.
    for (const auto &entry : model_catalogue()) {
        EXPECT_TRUE(dtw_parameters_for_model(entry.name).has_value()) << entry.name;
    }
}

struct RefusalCase {
    const char *name;
    const char *model;
    std::optional<std::uint64_t> size;  // absent: no file
    std::string_view head;
    std::string error;
};

// load_model gives each reason its own message: a name outside the catalogue, a file that is
// absent or under 1 MiB, and a file that is there but unusable. The last three cases share one
// message although they fail on the magic number, the size and the content.
const RefusalCase kRefusalCases[] = {
    {"outside the catalogue", "whisper-xl", std::nullopt, "", "Model whisper-xl not found"},
    {"case matters", "Tiny", std::nullopt, "", "Model Tiny not found"},
    {"no file", "tiny", std::nullopt, "", "Model tiny is not downloaded"},
    {"a stub under 1 MiB", "tiny", 600'000, "lmgg", "Model tiny is not downloaded"},
    {"wrong magic number", "tiny", 69'206'016, "RIFF", "Model tiny is corrupted and cannot be loaded"},
    {"one byte short", "tiny", 69'206'015, "lmgg", "Model tiny is corrupted and cannot be loaded"},
    // Size and magic are right but there is no model in it: refused before whisper.cpp sees it.
    {"no model after the magic", "tiny", 69'206'016, "lmgg", "Model tiny is corrupted and cannot be loaded"},
};

TEST(ModelCatalogue, LoadRefusesModelsThatAreNotReady) {
    for (const auto &c : kRefusalCases) {
        TempDir dir;
        if (c.size) make_model_file(dir.path() / ("ggml-" + std::string(c.model) + ".bin"), *c.size, c.head);
        auto engine = engine_in(dir.path());
        // Called without discover_models first, so loading has to judge the file in the folder by
        // itself.
        auto loaded = engine->load_model(c.model);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
        EXPECT_FALSE(engine->is_model_loaded()) << c.name;
        EXPECT_EQ(engine->current_model(), std::nullopt) << c.name;
    }
}

// whisper.cpp takes a file cut short after its vocabulary for an "empty model for testing" that fails only
// inside a transcription. Such a file never reaches it: too short, it is refused by size; padded to full size,
// its missing tensor table is.
TEST(ModelCatalogue, AModelFileWithoutTensorsIsNeverLoaded) {
    TempDir dir;
    const auto file = dir.path() / "ggml-tiny.bin";
    std::filesystem::copy_file(QUORIX_TEST_DATA_DIR "/whisper/for-tests-ggml-tiny.bin", file);
    auto engine = engine_in(dir.path());
    EXPECT_EQ(engine->load_model("tiny").error(), "Model tiny is not downloaded");
    // The same engine is asked again after each change of the file, so an earlier verdict must not
    // be reused. At 2 MiB the file is past the 1 MiB limit but far below the 66 MiB minimum, which
    // turns "not downloaded" into "corrupted".
    std::filesystem::resize_file(file, 2 * kMiB);
    EXPECT_EQ(engine->load_model("tiny").error(), "Model tiny is corrupted and cannot be loaded");
    // Growing a file fills it with zeros. It now has exactly the smallest accepted size, so the
    // size check no longer stops it.
    std::filesystem::resize_file(file, 69'206'016);
    EXPECT_EQ(engine->load_model("tiny").error(), "Model tiny is corrupted and cannot be loaded");
    EXPECT_FALSE(engine->is_model_loaded());
}

}  // namespace
