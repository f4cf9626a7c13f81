#include "log/log.h"

#include <unistd.h>

#include <string>

namespace veska::log {

void report(std::string_view message) {
    std::string line = "veska-engine: ";
    line.append(message);
    line.push_back('\n');
    // One write call per line, so lines of different threads never interleave.
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace veska::log
