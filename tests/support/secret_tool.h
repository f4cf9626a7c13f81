// The secret store as another program sees it: secret-tool, run inside the test's private keyring session
// (tests/facilities/with-keyring). Items are named by the two attributes service and account.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace quorix::testing {

// The standard output of a shell command; a failing command is a test failure.
inline std::string output_of(const std::string &command) {
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    return out;
}

// Stores bytes under service and account the way another program would.
inline void store_with_secret_tool(const std::string &service, const std::string &account, const std::string &bytes) {
    const std::string command = "secret-tool store --label=other service " + service + " account " + account;
    FILE *pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), pipe);
    ASSERT_EQ(::pclose(pipe), 0) << command;
}

// Every item under service and account, with its attributes and secret, as secret-tool lists them.
inline std::string search_with_secret_tool(const std::string &service, const std::string &account) {
    return output_of("secret-tool search --all service " + service + " account " + account + " 2>&1");
}

// Deletes every item under service and account.
inline void clear_with_secret_tool(const std::string &service, const std::string &account) {
    // secret-tool clear fails when nothing matched, which is fine here.
    const std::string command = "secret-tool clear service " + service + " account " + account + " 2>/dev/null";
    if (FILE *pipe = ::popen(command.c_str(), "r")) ::pclose(pipe);
}

}  // namespace quorix::testing
