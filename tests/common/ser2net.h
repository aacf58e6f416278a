// A real ser2net serving devices on 127.0.0.1, for the tests of remote ports: started as
// `ser2net -n -P PIDFILE -c FILE` (no daemon), on TCP ports picked free here, with a YAML
// configuration written for the devices given, and ended by its pid. Without ser2net the start
// fails with the reason: the tests fail, they never pass unseen.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct Ser2netPort {
    std::string geraet;
    bool telnet = true;                         // rfc2217:// (telnet with RFC 2217), else socket://
    std::string einstellung = "9600n81,local";  // ser2net's own line setting
    bool ohneRfc2217 = false;  // telnet without RFC 2217: a server that cannot set a line
    std::string verbinder;     // another connector than the device (e.g. "stdio,cat")
};

class Ser2net {
  public:
    Ser2net() = default;
    ~Ser2net() {
        Beenden();
        if (ordner_.empty()) return;
        for (const char* d : {"/pid", "/ser2net.yaml", "/ser2net.log"})
            ::unlink((ordner_ + d).c_str());
        ::rmdir(ordner_.c_str());
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Before Starten: run it in the network namespace `netz` (through `ip netns exec`),
    // listening on `adresse` there instead of 127.0.0.1.
    void Im(const std::string& netz, const std::string& adresse) {
        netz_ = netz;
        adresse_ = adresse;
    }

    // Serves each device on a TCP port of its own; false with the reason in `warum`.
    bool Starten(const std::vector<Ser2netPort>& ports, std::string& warum) {
        const std::string programm = Programm();
        if (programm.empty()) {
            warum = "ser2net is not installed (scripts/setup.sh installs it)";
            return false;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string muster =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/varnek_ser2net_XXXXXX";
        if (::mkdtemp(muster.data()) == nullptr) {
            warum = "no temporary directory";
            return false;
        }
        ordner_ = muster;
        ports_ = ports;
        // A port picked free may be taken by another test before ser2net binds it: then
        // ser2net does not listen, and the next try picks others.
        for (int versuch = 0; versuch < 5; ++versuch) {
            tcp_.clear();
            for (std::size_t i = 0; i < ports.size(); ++i) tcp_.push_back(FreierPort());
            Konfiguration();
            if (!Spawnen()) {
                warum = "cannot start " + programm;
                return false;
            }
            if (Lauscht()) return true;
            Beenden(SIGKILL);
        }
        warum = "ser2net does not listen: " + Log();
        return false;
    }

    // Ends it and starts it again on the same TCP ports; false when it does not listen.
    bool Neustarten(int signal = SIGTERM) {
        Beenden(signal);
        return Spawnen() && Lauscht();
    }

    std::string Url(std::size_t i) const {
        const std::string host = V6() ? "[" + adresse_ + "]" : adresse_;
        return std::string(ports_[i].telnet ? "rfc2217" : "socket") + "://" + host + ":" +
               std::to_string(tcp_[i]);
    }
    int TcpPort(std::size_t i) const { return tcp_[i]; }
    pid_t Pid() const { return pid_; }
    // The pid ser2net wrote into its pid file.
    pid_t Pidfile() const {
        std::ifstream in(ordner_ + "/pid");
        long p = -1;
        in >> p;
        return static_cast<pid_t>(p);
    }
    std::string Log() const {
        std::ifstream in(ordner_ + "/ser2net.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Ends it by its pid and waits for it.
    void Beenden(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int st = 0;
        // A SIGTERM that does not end it within 5 s ends with SIGKILL.
        for (int i = 0; i < 500 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &st, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }

  private:
    bool V6() const { return adresse_.find(':') != std::string::npos; }

    bool Spawnen() {
        std::vector<std::string> args = {Programm(),       "-n", "-P",
                                         ordner_ + "/pid", "-c", ordner_ + "/ser2net.yaml"};
        // ip netns exec execs ser2net itself: the pid stays ser2net's.
        if (!netz_.empty()) args.insert(args.begin(), {"/usr/sbin/ip", "netns", "exec", netz_});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        ::posix_spawn_file_actions_init(&fa);
        const std::string log = ordner_ + "/ser2net.log";
        ::posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                           0644);
        ::posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int r = ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&fa);
        if (r != 0) pid_ = -1;
        return r == 0;
    }

    static std::string Programm() {
        for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net",
                              "/usr/local/bin/ser2net"})
            if (::access(p, X_OK) == 0) return p;
        return {};
    }

    static int FreierPort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t l = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    void Konfiguration() const {
        std::ofstream f(ordner_ + "/ser2net.yaml");
        f << "%YAML 1.1\n---\n";
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            const Ser2netPort& p = ports_[i];
            const char* annehmer = !p.telnet       ? "tcp"
                                   : p.ohneRfc2217 ? "telnet,tcp"
                                                   : "telnet(rfc2217),tcp";
            const std::string verbinder =
                !p.verbinder.empty() ? p.verbinder : "serialdev," + p.geraet + "," + p.einstellung;
            f << "connection: &bank" << i << "\n"
              << "  accepter: " << annehmer << "," << adresse_ << "," << tcp_[i] << "\n"
              << "  connector: " << verbinder << "\n"
              << "  options:\n    mdns: false\n";
        }
    }

    // Every port listening, read from the kernel's table (a connection to try it would take
    // the device); false when ser2net ended or 5 s passed.
    bool Lauscht() {
        for (int i = 0; i < 500; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            // The table of ser2net's own network namespace.
            std::ifstream in("/proc/" + std::to_string(pid_) + (V6() ? "/net/tcp6" : "/net/tcp"));
            std::string alles((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            bool alle = true;
            for (const int p : tcp_) {
                // The address as the kernel prints it: its bytes in memory order, in hex
                // (IPv6: ::1 only).
                char muster[96];
                if (V6())
                    std::snprintf(muster, sizeof muster,
                                  "00000000000000000000000001000000:%04X "
                                  "00000000000000000000000000000000:0000 0A",
                                  p);
                else
                    std::snprintf(muster, sizeof muster, "%08X:%04X 00000000:0000 0A",
                                  static_cast<unsigned>(::inet_addr(adresse_.c_str())), p);
                if (alles.find(muster) == std::string::npos) alle = false;
            }
            if (alle) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string ordner_;
    std::string netz_, adresse_ = "127.0.0.1";
    std::vector<Ser2netPort> ports_;
    std::vector<int> tcp_;
    pid_t pid_ = -1;
};
