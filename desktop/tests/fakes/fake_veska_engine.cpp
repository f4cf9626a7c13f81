// fake-veska-engine: a stand-in for veska-engine that the desktop's tests script, so they can make the engine
// do what the real one rarely does (answer late, answer wrongly, die, chatter, never get ready).
//
// The script is the file named by the environment variable FAKE_VESKA_SCRIPT (the desktop passes its
// environment on to the engine). Without the variable the fake behaves like a healthy engine that knows only
// engine.hello and engine.shutdown. Each start appends to "<script>.log" (O_APPEND, one write per entry):
//     start <pid>
//     argv <the arguments after the program name, as a JSON array>
//     stdin <each line read from standard input, as it came>
//     exit <status>            (a normal exit; a killed fake writes nothing)
//
// Script format: one step per line; blank lines and lines starting with "#" are ignored. Steps before the
// first "on" line run at start, in order. "on METHOD" starts the block of steps run for each request of that
// method; several blocks for one method are used in turn and the last one repeats. A block's only output is
// what its steps write, so an empty block (or one holding just "silent") never answers.
//
//   ready                  write the default readiness line (protocol 0, engine_version "0.0.0-fake",
//                          capabilities ["capture-system"]). A start section without "ready" writes none.
//   stdout TEXT            write TEXT and "\n" to standard output
//   stderr TEXT            write TEXT and "\n" to standard error
//   stderr-fill BYTES      write BYTES bytes to standard error, as lines of at most 1 KiB
//   sleep MS               wait MS milliseconds (the fake serves one request at a time, so later ones wait)
//   exit CODE              exit now with that status
//   hang                   stop answering: read and log input until it ends, then exit 0
//   silent                 nothing (for readability)
//   reply JSON             a success reply: {"id":ID,"ok":true,"result":JSON,"v":0}
//   error MESSAGE          an error reply: {"error":{"code":"internal","message":MESSAGE},"id":ID,"ok":false,"v":0}
//
// In TEXT and JSON, "$ID" stands for the id of the request being answered (in a block) and "\xHH" for the
// byte with that hexadecimal value, so lines that are not UTF-8 can be written. Nothing else is an escape.
//
// Without a block of its own, engine.hello answers {"capabilities":[],"protocol_version":0},
// engine.shutdown answers {"flushed":true} and exits 0, and any other method gets the real engine's error
// "method M is not available in this engine build". A line that is not a request gets an error reply with
// the id "". The end of standard input ends the fake with status 0.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Step {
    std::string verb;
    std::string text;
};
using Block = std::vector<Step>;

struct Script {
    Block start{{"ready", ""}};
    std::map<std::string, std::vector<Block>> methods;
};

std::string log_path;

void write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void log(const std::string &entry) {
    if (log_path.empty()) return;
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_fd(fd, entry + "\n");
    ::close(fd);
}

[[noreturn]] void finish(int code) {
    log("exit " + std::to_string(code));
    std::_Exit(code);
}

// "\xHH" becomes that byte, "$ID" the request's id.
std::string expand(std::string_view text, const std::string &id) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "$ID") == 0) {
            out += id;
            i += 2;
        } else if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

Script read_script(const char *path) {
    Script script;
    if (!path) return script;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "fake-veska-engine: cannot read the script " << path << "\n";
        std::_Exit(70);
    }
    script.start.clear();
    Block *current = &script.start;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find(' ');
        Step step{line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)};
        if (step.verb == "on") {
            current = &script.methods[step.text].emplace_back();
        } else {
            current->push_back(std::move(step));
        }
    }
    return script;
}

nlohmann::json parse_json(const std::string &text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        std::cerr << "fake-veska-engine: the script's JSON does not parse: " << text << "\n";
        std::_Exit(70);
    }
    return value;
}

void reply(const std::string &id, const nlohmann::json &result) {
    nlohmann::json line = {{"v", 0}, {"id", id}, {"ok", true}, {"result", result}};
    write_fd(STDOUT_FILENO, line.dump() + "\n");
}

void reply_error(const std::string &id, const std::string &message) {
    nlohmann::json line = {{"v", 0}, {"id", id}, {"ok", false}, {"error", {{"code", "internal"}, {"message", message}}}};
    write_fd(STDOUT_FILENO, line.dump() + "\n");
}

[[noreturn]] void hang() {
    std::string line;
    while (std::getline(std::cin, line)) log("stdin " + line);
    finish(0);
}

void run(const Block &block, const std::string &id) {
    for (const auto &step : block) {
        const std::string text = expand(step.text, id);
        if (step.verb == "ready") {
            write_fd(STDOUT_FILENO,
                     R"({"event":"engine.ready","payload":{"capabilities":["capture-system"],"engine_version":"0.0.0-fake","protocol_version":0},"seq":1,"v":0})"
                     "\n");
        } else if (step.verb == "stdout") {
            write_fd(STDOUT_FILENO, text + "\n");
        } else if (step.verb == "stderr") {
            write_fd(STDERR_FILENO, text + "\n");
        } else if (step.verb == "stderr-fill") {
            long left = std::stol(text);
            while (left > 0) {
                const long size = std::min(left, 1024L);
                write_fd(STDERR_FILENO, std::string(static_cast<std::size_t>(size - 1), 'e') + "\n");
                left -= size;
            }
        } else if (step.verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(text)));
        } else if (step.verb == "exit") {
            finish(std::stoi(text));
        } else if (step.verb == "hang") {
            hang();
        } else if (step.verb == "reply") {
            reply(id, parse_json(text));
        } else if (step.verb == "error") {
            reply_error(id, text);
        } else if (step.verb != "silent") {
            std::cerr << "fake-veska-engine: unknown step " << step.verb << "\n";
            std::_Exit(70);
        }
    }
}

void answer(Script &script, const std::string &line) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id") || !request["id"].is_string() || !request.contains("method") ||
        !request["method"].is_string()) {
        reply_error("", "invalid request");
        return;
    }
    const std::string id = request["id"];
    const std::string method = request["method"];
    if (auto found = script.methods.find(method); found != script.methods.end()) {
        auto &blocks = found->second;
        Block block = blocks.front();
        if (blocks.size() > 1) blocks.erase(blocks.begin());
        run(block, id);
    } else if (method == "engine.hello") {
        reply(id, {{"protocol_version", 0}, {"capabilities", nlohmann::json::array()}});
    } else if (method == "engine.shutdown") {
        reply(id, {{"flushed", true}});
        finish(0);
    } else {
        reply_error(id, "method " + method + " is not available in this engine build");
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *script_path = std::getenv("FAKE_VESKA_SCRIPT");
    if (script_path) log_path = std::string(script_path) + ".log";
    log("start " + std::to_string(::getpid()));
    log("argv " + nlohmann::json(std::vector<std::string>(argv + 1, argv + argc))
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    Script script = read_script(script_path);
    run(script.start, "");

    std::string line;
    while (std::getline(std::cin, line)) {
        log("stdin " + line);
        answer(script, line);
    }
    finish(0);
}
