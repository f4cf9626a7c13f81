// The entry point's option rules as units: the models directory (not visible from outside until a model is
// loaded), the environment's notion of an absent variable, and the recordings directory's path.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/options.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using veska::entry::Environment;
using quorix::testing::TempDir;

// The map is moved into the lambda, so the returned function owns its variables and can outlive
// the caller's copy. A name not in the map gives nullopt; an empty value would be handed over as
// an empty string.
Environment fake_environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char *name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Options, TheModelsDirectoryComesFromTheOptionTheEnvironmentOrTheWorkingDirectory) {
    enum class Local { none, directory, file };
    struct Case {
        const char *name;
        std::vector<std::string> args;  // after the program name
        std::optional<std::string> env;  // VESKA_ENGINE_MODELS as the environment hands it over
        Local local;                     // what "models" in the working directory is
        std::optional<std::string> expected;  // "{cwd}" stands for the working directory
    };
    // The order of precedence is option, environment, then ./models if it is a directory. The
    // first --models takes the next argument whatever it looks like, even "--db". With no value or
    // an empty one it counts as not given, and the environment decides. The forms --models=/a and
    // -m are not recognised.
    const Case cases[] = {
        {"--models wins over everything", {"--models", "/opt/m"}, "/env/m", Local::directory, "/opt/m"},
        {"the first --models", {"--models", "/a", "--models", "/b"}, std::nullopt, Local::none, "/a"},
        {"a value beginning with --", {"--models", "--db"}, std::nullopt, Local::none, "--db"},
        {"the environment", {"--db", "x.sqlite"}, "/env/m", Local::directory, "/env/m"},
        {"--models as the last argument", {"--models"}, "/env/m", Local::none, "/env/m"},
        {"an empty --models", {"--models", ""}, "/env/m", Local::none, "/env/m"},
        {"./models when it is a directory", {}, std::nullopt, Local::directory, "{cwd}/models"},
        {"not ./models when it is a plain file", {}, std::nullopt, Local::file, std::nullopt},
        {"nothing at all", {"--models=/a", "-m", "/b"}, std::nullopt, Local::none, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, passed in as an argument, so the process's real
        // working directory plays no part and nothing is left over from the case before.
        TempDir cwd;
        if (c.local == Local::directory) fs::create_directory(cwd / "models");
        if (c.local == Local::file) std::ofstream(cwd / "models") << "not a directory";
        // The program name comes first, as in argv.
        std::vector<std::string> args = {"veska-engine"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::map<std::string, std::string> variables;
        if (c.env) variables["VESKA_ENGINE_MODELS"] = *c.env;

        auto dir = veska::entry::resolve_models_dir(args, fake_environment(variables), cwd.path());
        std::optional<fs::path> expected;
        // The temporary path is not known when the table is built, so the placeholder is replaced
        // here. Without an expected value the optional stays empty and must equal an empty result.
        if (c.expected)
            expected = *c.expected == "{cwd}/models" ? cwd / "models" : fs::path(*c.expected);
        EXPECT_EQ(dir, expected);
    }
}

TEST(Options, AVariableThatIsUnsetEmptyOrNotUtf8IsAbsent) {
    const char *name = "VESKA_ENGINE_OPTIONS_TEST";
    struct Case {
        const char *name;
        const char *value;  // nullptr: unset
        std::optional<std::string> expected;
    };
    // The byte 0xFF cannot occur in UTF-8, so that path is treated as if the variable were unset,
    // while accented letters in valid UTF-8 pass through unchanged.
    const Case cases[] = {
        {"unset", nullptr, std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", "/data/\xFF/veska.sqlite", std::nullopt},
        {"UTF-8 beyond ASCII", "/données/veska.sqlite", "/données/veska.sqlite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This changes the real environment of the process, because process_environment() reads
        // from there. The variable is set or removed anew for each case, so no case sees the
        // previous value.
        if (c.value) ::setenv(name, c.value, 1);
        else ::unsetenv(name);
        EXPECT_EQ(veska::entry::process_environment(name), c.expected);
    }
    ::unsetenv(name);
}

// Restores the working directory at the end of a test that changes it.
class WorkingDirectory {
public:
    // The old directory is saved in the initialiser list, before the body changes to the new one.
    explicit WorkingDirectory(const fs::path &dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(Options, TheRecordingsDirectoryIsAbsoluteWhateverTheDatabasePathIs) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    // The temporary directory may be reached through a symbolic link, while the working directory
    // is reported with links resolved, so the expected paths start from the resolved form.
    const fs::path real = fs::canonical(dir.path());
    auto env = fake_environment({});
    // Declared after `dir` and therefore destroyed before it: the process leaves the directory
    // before the TempDir object goes.
    WorkingDirectory in(dir.path());

    EXPECT_EQ(veska::entry::prepare_recordings_dir("veska.sqlite", env), real / "recordings");
    // The detour through ".." has to be gone from the result, which is compared as a path and not
    // by what it points to.
    EXPECT_EQ(veska::entry::prepare_recordings_dir("./sub/../sub/x.sqlite", env), real / "sub" / "recordings");
    // The call creates the directory as well as naming it, although no database file exists here.
    EXPECT_TRUE(fs::is_directory(real / "recordings"));
    EXPECT_TRUE(fs::is_directory(real / "sub" / "recordings"));
}

TEST(Options, EachInMemoryEngineGetsAFreshPrivateRecordingsDirectory) {
    TempDir tmp;
    // TMPDIR comes from the environment passed in, so the directories land inside this test's own
    // temporary directory.
    auto env = fake_environment({{"TMPDIR", tmp.path().string()}});
    // No database path means an in-memory engine, which has no file to place its recordings
    // beside.
    fs::path first = veska::entry::prepare_recordings_dir(std::nullopt, env);
    fs::path second = veska::entry::prepare_recordings_dir(std::nullopt, env);
    EXPECT_NE(first, second);
    for (const fs::path &dir : {first, second}) {
        EXPECT_EQ(dir.parent_path(), tmp.path());
        EXPECT_EQ(dir.filename().string().rfind("veska-engine-recordings-", 0), 0u) << dir;
        struct stat st{};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask includes the set-id and sticky bits, so the mode must be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

}  // namespace
