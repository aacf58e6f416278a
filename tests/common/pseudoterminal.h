// A raw pseudo-terminal pair for link tests that need to play the controller's side by hand.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

// Holds both ends of a raw pseudo-terminal: the test writes and reads on the master, and other
// code can open the slave through `pfad`. The object owns both descriptors, with -1 for none, so
// it can't be copied.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string pfad;

    Pty() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        // Raw mode stops echo and CR/LF translation, so control bytes such as 0x03 pass unchanged.
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        pfad = ::ttyname(slave);
    }
    ~Pty() {
        schliessen();
        if (slave >= 0) ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void schliessen() {
        // Closing the master hangs up the slave; the -1 lets the destructor call this again
        // without a second close.
        if (master >= 0) ::close(master);
        master = -1;
    }

    void schreiben(const std::string& bytes) const {
        std::size_t fort = 0;
        while (fort < bytes.size()) {
            // A write may take only part, so the next one starts at `fort`; an error drops the
            // rest silently.
            const ssize_t n = ::write(master, bytes.data() + fort, bytes.size() - fort);
            if (n <= 0) return;
            fort += static_cast<std::size_t>(n);
        }
    }

    // What the console wrote, collected until `anzahl` bytes or `ms` without data.
    std::string lesen(std::size_t anzahl, int ms = 1000) const {
        std::string ergebnis;
        while (ergebnis.size() < anzahl) {
            pollfd p{master, POLLIN, 0};
            // `ms` starts afresh for each piece, so slow data can stretch the total wait.
            if (::poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) break;
            char puffer[4096];
            // May overshoot: asked for 3 with 5 waiting, it returns all 5.
            const ssize_t n = ::read(master, puffer, sizeof puffer);
            if (n <= 0) break;
            ergebnis.append(puffer, static_cast<std::size_t>(n));
        }
        return ergebnis;
    }
};
