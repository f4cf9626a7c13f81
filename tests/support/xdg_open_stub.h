// A stand-in for the user's browser: while a StubBrowser lives, xdg-open first on PATH is a script that
// appends its arguments ("a|" for the one argument "a") and a line feed to a log, one line per address
// opened. PATH is restored when it goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "wait_until.h"

namespace quorix::testing {

class StubBrowser {
public:
    StubBrowser() {
        std::filesystem::create_directory(dir_.path() / "bin");
        const std::filesystem::path opener = dir_.path() / "bin" / "xdg-open";
        write_bytes(opener, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log().string() + "'\necho >> '" + log().string() +
                                "'\n");
        ::chmod(opener.c_str(), 0755);
        if (const char *path = std::getenv("PATH")) saved_path_ = path;
        ::setenv("PATH", ((dir_.path() / "bin").string() + ":" + saved_path_.value_or("")).c_str(), 1);
    }
    ~StubBrowser() {
        if (saved_path_)
            ::setenv("PATH", saved_path_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    StubBrowser(const StubBrowser &) = delete;
    StubBrowser &operator=(const StubBrowser &) = delete;

    std::filesystem::path log() const { return dir_.path() / "opened.log"; }

    // The lines logged once at least `expected` have arrived (the opener runs on its own).
    std::vector<std::string> opened(std::size_t expected,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::vector<std::string> lines;
        const bool arrived = wait_until(
            [&] {
                const std::string text = read_bytes(log());
                lines.clear();
                for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                    lines.push_back(text.substr(at, end - at));
                return lines.size() >= expected;
            },
            limit);
        EXPECT_TRUE(arrived) << "the browser opened " << lines.size() << " of " << expected;
        return lines;
    }

private:
    TempDir dir_;
    std::optional<std::string> saved_path_;
};

}  // namespace quorix::testing
