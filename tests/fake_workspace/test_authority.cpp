/*
 * Prepares what a client needs to trust the fake: certificates made by the openssl program and
 * environment variables that are put back afterwards. TestAuthority::create runs openssl three
 * times, each step reading files the earlier ones wrote, and a failed step throws and ends the
 * sequence. TrustedSetup joins the two halves by making an authority in its folder and pointing
 * SSL_CERT_FILE at it. The environment belongs to the whole process, so the order of construction
 * and destruction matters.
 */
#include "fake_workspace/fake_workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char **environ;

namespace quorix::testing {

namespace {

// Runs openssl with these arguments, its output into `transcript`; throws with that output when it fails.
void run_openssl(std::vector<std::string> args, const std::filesystem::path &transcript) {
    // Inserted before the pointers below are taken, since it moves the strings; args[1] is then
    // the openssl subcommand named in the error.
    args.insert(args.begin(), "openssl");
    std::vector<char *> argv;
    for (auto &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated on each run, so an error quotes only the step that failed.
    posix_spawn_file_actions_addopen(&actions, 1, transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start openssl (is it installed?)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(transcript);
        throw std::runtime_error("openssl " + args[1] + " failed: " +
                                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
}

}  // namespace

// The authority signs itself, the server makes a key and a signing request, and the authority
// signs that request with server.ext. The inner block closes server.ext, and so flushes it, before
// openssl reads it.
TestAuthority TestAuthority::create(const std::filesystem::path &folder) {
    std::filesystem::create_directories(folder);
    const auto path = [&](const char *name) { return (folder / name).string(); };
    const std::filesystem::path transcript = folder / "openssl.log";

    {
        std::ofstream extensions(folder / "server.ext");
        extensions << "basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=IP:127.0.0.1\n";
    }
    run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Quorix test authority",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                transcript);
    run_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 path("server.key"), "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"},
                transcript);
    run_openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext")},
                transcript);
    return TestAuthority{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied into a string at once, because changing the variable may invalidate getenv's pointer.
    // An empty earlier_ means the variable was not set, which differs from set to an empty text.
    if (const char *earlier = std::getenv(name_.c_str())) earlier_ = earlier;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (earlier_) {
        ::setenv(name_.c_str(), earlier_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Members are built in the order they are declared, so the folder exists before the authority and
// the authority before its path is used. Destruction runs backwards and restores the environment
// before the folder object goes.
detail::TrustedSetup::TrustedSetup()
    : authority(TestAuthority::create(dir.path())),
      trust("SSL_CERT_FILE", authority.ca_file.string()),
      no_proxy("no_proxy", std::nullopt),
      no_proxy_upper("NO_PROXY", std::nullopt) {}

}  // namespace quorix::testing
