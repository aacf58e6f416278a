// A check run in a forked child, so that it may lower the process's limits or take another
// identity without touching the test process. A fork, not a spawn: the child runs our code,
// in the state the test set up. The child reports through a pipe; it makes only plain calls
// and ends with _exit, so nothing of the parent's is torn down twice.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

// What the child found: its exit code and its text. `code` is -1 when it did not exit by
// itself (or no child was made); the text then says so.
struct Befund {
    Befund(const char* t) : text(t) {}
    Befund(std::string t) : text(std::move(t)) {}
    Befund(int c, std::string t) : code(c), text(std::move(t)) {}
    int code = 0;
    std::string text;
};

inline Befund ImKind(const std::function<Befund()>& pruefung) {
    int rohr[2];
    if (::pipe(rohr) != 0) return {-1, "no pipe"};
    const pid_t kind = ::fork();
    if (kind < 0) return {-1, "no fork"};
    if (kind == 0) {
        ::close(rohr[0]);
        const Befund b = pruefung();
        [[maybe_unused]] const ssize_t n = ::write(rohr[1], b.text.data(), b.text.size());
        ::_exit(b.code);
    }
    ::close(rohr[1]);
    std::string text;
    char puffer[512];
    for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;)
        text.append(puffer, static_cast<std::size_t>(n));
    ::close(rohr[0]);
    int status = 0;
    if (::waitpid(kind, &status, 0) != kind) return {-1, "not reaped: " + text};
    if (!WIFEXITED(status)) return {-1, "child died: " + text};
    return {WEXITSTATUS(status), text};
}
