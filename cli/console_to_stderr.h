#pragma once
// The store prints plain console lines on standard output; while a command
// works they go to standard error, so that standard output carries only the
// command's own result lines.
#include <cstdio>
#include <unistd.h>

class ConsoleToStderr {
public:
    ConsoleToStderr() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ConsoleToStderr() { restore(); }
    ConsoleToStderr(const ConsoleToStderr&) = delete;
    ConsoleToStderr& operator=(const ConsoleToStderr&) = delete;
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};
