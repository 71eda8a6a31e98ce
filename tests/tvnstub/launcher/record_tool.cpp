// A stand-in for the packaging tool in the launcher's tests. Each start appends one
// block to the file named by TVNSTUB_TOOL_RECORD, in a single write:
//   start
//   cwd <working directory>
//   arg <argument>        (one line per argument)
//   end
// With TVNSTUB_TOOL_HOLD set to a number of seconds it stays running that long after
// recording, so that a test can have a tool that is running.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    std::string block = "start\n";
    std::vector<char> cwd(4096);
    block += "cwd ";
    if (getcwd(cwd.data(), cwd.size()) != nullptr) block += cwd.data();
    block += '\n';
    for (int i = 1; i < argc; ++i) block += std::string("arg ") + argv[i] + '\n';
    block += "end\n";

    if (const char* record = std::getenv("TVNSTUB_TOOL_RECORD"); record != nullptr && *record != '\0') {
        const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            const ssize_t written = write(fd, block.data(), block.size());
            close(fd);
            if (written != static_cast<ssize_t>(block.size())) return 2;
        }
    }
    if (const char* hold = std::getenv("TVNSTUB_TOOL_HOLD"); hold != nullptr) {
        for (long left = std::strtol(hold, nullptr, 10); left > 0; --left) sleep(1);
    }
    return 0;
}
