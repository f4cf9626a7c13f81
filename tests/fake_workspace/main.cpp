// quorix-fake-workspace: the fake workspace service as a program, for tests that drive a whole process.
//
//   quorix-fake-workspace --folder DIR [--answers FILE]
//
// Makes a test certificate authority in DIR (DIR/ca.pem is what SSL_CERT_FILE should name), serves on
// 127.0.0.1 at a free port, prints its origin ("https://127.0.0.1:PORT") as one line on standard output, and
// appends every request to DIR/requests.jsonl as one JSON line. FILE holds scripted answers, a JSON array of
// {"method", "path", "status", "headers": {name: value}, "body": text or any JSON value, "times": n} (times 0:
// every request from then on). It serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_workspace/fake_workspace.h"

namespace {

using quorix::testing::Answer;
using quorix::testing::FakeWorkspace;

int usage() {
    std::cerr << "usage: quorix-fake-workspace --folder DIR [--answers FILE]\n";
    return 2;
}

void load_answers(FakeWorkspace &fake, const std::string &file) {
    std::ifstream in(file);
    const auto list = nlohmann::json::parse(in);
    for (const auto &item : list) {
        Answer answer;
        answer.status = item.value("status", 200);
        if (const auto headers = item.find("headers"); headers != item.end()) {
            for (const auto &[name, value] : headers->items()) {
                answer.headers.emplace_back(name, value.get<std::string>());
            }
        }
        if (const auto body = item.find("body"); body != item.end()) {
            answer.body = body->is_string() ? body->get<std::string>() : body->dump();
        }
        const int times = item.value("times", 1);
        const auto method = item.at("method").get<std::string>();
        const auto path = item.at("path").get<std::string>();
        if (times == 0) {
            fake.always(method, path, answer);
        } else {
            fake.script(method, path, answer, times);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string folder;
    std::string answers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--folder") {
            folder = argv[++i];
        } else if (arg == "--answers") {
            answers = argv[++i];
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts, so all inherit it

    try {
        const auto authority = quorix::testing::TestAuthority::create(folder);
        FakeWorkspace fake(authority, {.log_file = std::filesystem::path(folder) / "requests.jsonl"});
        if (!answers.empty()) load_answers(fake, answers);
        std::cout << fake.origin() << std::endl;
        int signal = 0;
        sigwait(&stop_signals, &signal);
    } catch (const std::exception &e) {
        std::cerr << "quorix-fake-workspace: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
