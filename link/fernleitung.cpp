#include "fernleitung.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Bytes a server may send before its port is set, kept for the error box when it closes.
constexpr std::size_t Textgrenze = 200;

std::string Fehlername(int nummer) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = ::strerrordesc_np(nummer)) return name;
#endif
    return "error " + std::to_string(nummer);
}

int RestMs(Uhr::time_point ende) {
    const auto r = std::chrono::ceil<std::chrono::milliseconds>(ende - Uhr::now()).count();
    return r > 0 ? static_cast<int>(r) : 0;
}

std::string Vierbytes(std::uint32_t wert) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((wert >> (24 - 8 * i)) & 0xFF);
    return s;
}

// Printable ASCII of a server's words; the rest dropped, CR LF ending them.
std::string Worte(const std::string& text) {
    std::string w;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n') {
            if (!w.empty()) break;
            continue;
        }
        if (b >= 0x20 && b < 0x7F) w += c;
    }
    return w;
}

}  // namespace

Fernleitung::Fernleitung(const Fernadresse& adresse)
    : adresse_(adresse), schicht_(adresse.art == Fernadresse::Art::Rfc2217) {}

Fernleitung::~Fernleitung() {
    Schliessen();
}

void Fernleitung::Schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ende_ = false;
    vorrat_.clear();
}

bool Fernleitung::Verbinden(const Wecker& ende, Oeffnungsfehler& fehler) {
    addrinfo wie{};
    // ai_family left 0: IPv4 and IPv6 alike.
    wie.ai_socktype = SOCK_STREAM;
    wie.ai_flags = AI_NUMERICSERV;
    addrinfo* liste = nullptr;
    const std::string port = std::to_string(adresse_.port);
    // Resolved once per open; each address tried in turn within the one bound.
    const int r = ::getaddrinfo(adresse_.host.c_str(), port.c_str(), &wie, &liste);
    if (r != 0) {
        fehler = {Oeffnungsfehler::Art::Unerreichbar, {}, ::gai_strerror(r), {}};
        return false;
    }
    const auto frist = Uhr::now() + std::chrono::milliseconds(VerbindungsfristMs);
    int letzter = ETIMEDOUT;
    for (addrinfo* a = liste; a != nullptr && fd_ < 0; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            letzter = errno;
            continue;
        }
        int e = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (e == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {ende.Deskriptor(), POLLIN, 0}};
            int n;
            do {
                n = ::poll(p, ende.Gueltig() ? 2 : 1, RestMs(frist));
            } while (n < 0 && errno == EINTR);
            if (n > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                socklen_t l = sizeof e;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &l) != 0) e = errno;
            } else {
                e = n > 0 ? ECANCELED : n == 0 ? ETIMEDOUT : errno;
            }
        }
        if (e != 0) {
            letzter = e;
            ::close(fd);
            if (e == ECANCELED) break;
            continue;
        }
        fd_ = fd;
    }
    ::freeaddrinfo(liste);
    if (fd_ < 0) {
        fehler = {Oeffnungsfehler::Art::Unerreichbar, {}, Fehlername(letzter), {}};
        return false;
    }
    // Frames are small and each waits for its reply: none may sit in Nagle's buffer.
    const int eins = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
    // A peer that vanished without a FIN (a pulled cable, a dead switch) is found, in a run
    // and idle (see the bounds in fernleitung.h).
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &eins, sizeof eins);
    const int leerlauf = KeepaliveLeerlaufS, abstand = KeepaliveAbstandS, proben = KeepaliveProben;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &leerlauf, sizeof leerlauf);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &abstand, sizeof abstand);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &proben, sizeof proben);
#ifdef TCP_USER_TIMEOUT
    const unsigned unbestaetigt = UnbestaetigtMs;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &unbestaetigt, sizeof unbestaetigt);
#endif
    return true;
}

void Fernleitung::Endtext(Oeffnungsfehler& fehler, const std::string& text) {
    const std::string w = Worte(text);
    // ser2net: "Port already in use", "Port's device already in use".
    std::string klein = w;
    std::transform(klein.begin(), klein.end(), klein.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (klein.find("in use") != std::string::npos)
        fehler = {Oeffnungsfehler::Art::Belegt, {}, w, {}};
    else
        fehler = {Oeffnungsfehler::Art::Serverende, {}, w, {}};
}

// After a wait of the open that did not run out: the end cut it short, or bytes came (taken
// in, and the first of them kept to name a refusal; bytes before the port is set are no
// reply) or the server closed. False with the open's error when it cannot go on.
bool Fernleitung::Oeffnungsbytes(Warteergebnis e, std::string& text, Oeffnungsfehler& fehler) {
    if (e == Warteergebnis::Geweckt) {
        fehler = {Oeffnungsfehler::Art::Unerreichbar, {}, Fehlername(ECANCELED), {}};
        return false;
    }
    std::string daten;
    const Lage l = Empfangen(daten, 4096);
    if (text.size() < Textgrenze) text += daten.substr(0, Textgrenze - text.size());
    if (l == Lage::Verloren || e == Warteergebnis::Aufgelegt) {
        Endtext(fehler, text);
        return false;
    }
    return true;
}

bool Fernleitung::Proben(const Wecker& ende, Oeffnungsfehler& fehler) {
    const auto frist = Uhr::now() + std::chrono::milliseconds(SocketprobeMs);
    std::string text;
    for (;;) {
        const Warteergebnis e = ::Warten(fd_, false, {&ende}, RestMs(frist));
        if (e == Warteergebnis::Zeit) return true;
        if (!Oeffnungsbytes(e, text, fehler)) return false;
    }
}

bool Fernleitung::Verhandeln(const Wecker& ende, Oeffnungsfehler& fehler,
                             Leitungsparameter& parameter) {
    using namespace telnet;
    schicht_.Beginnen();
    AusgabeSenden();
    const auto frist = Uhr::now() + std::chrono::milliseconds(BestaetigungsfristMs);
    struct Soll {
        std::uint8_t befehl;
        std::string wert;
        const char* name;
    };
    std::vector<Soll> soll = {
        {SetBaudrate, Vierbytes(19200), "SET-BAUDRATE 19200"},
        {SetDatasize, std::string(1, '\x08'), "SET-DATASIZE 8"},
        {SetParity, std::string(1, '\x01'), "SET-PARITY NONE"},
        {SetStopsize, std::string(1, '\x01'), "SET-STOPSIZE 1"},
    };
    const Soll fluss{SetControl, std::string(1, static_cast<char>(KeinFluss)),
                     "SET-CONTROL NO-FLOW-CONTROL"};
    bool gesendet = false;
    std::string text;
    for (;;) {
        if (schicht_.BinaerAbgelehnt()) {
            fehler = {Oeffnungsfehler::Art::KeinBinaer, {}, {}, {}};
            return false;
        }
        if (schicht_.ComportAbgelehnt()) {
            fehler = {Oeffnungsfehler::Art::Abgelehnt, {}, {}, "COM-PORT-OPTION"};
            return false;
        }
        if (!gesendet && schicht_.BinaerHin() && schicht_.BinaerHer() && schicht_.ComportAn()) {
            // The line first, then DTR and RTS and the purge, which are not waited for.
            for (const Soll& s : soll) schicht_.Comportbefehl(s.befehl, s.wert);
            schicht_.Comportbefehl(fluss.befehl, fluss.wert);
            schicht_.Comportbefehl(SetControl, std::string(1, static_cast<char>(DtrAus)));
            schicht_.Comportbefehl(SetControl, std::string(1, static_cast<char>(RtsAus)));
            schicht_.Comportbefehl(PurgeData, std::string(1, static_cast<char>(BeidePuffer)));
            AusgabeSenden();
            if (!adresse_.ohneSteuerbestaetigung) soll.push_back(fluss);
            gesendet = true;
        }
        if (gesendet) {
            bool alle = true;
            for (const Soll& s : soll) {
                const Schicht::Rueckmeldung& r = schicht_.Antwort(s.befehl);
                if (s.befehl == SetControl ? !schicht_.SteuerungBestaetigt(KeinFluss)
                                           : r.anzahl == 0) {
                    alle = false;
                    continue;
                }
                if (s.befehl != SetControl && r.wert != s.wert) {
                    fehler = {Oeffnungsfehler::Art::Abgelehnt, {}, {}, s.name};
                    return false;
                }
            }
            if (alle) break;
        }
        const Warteergebnis e = ::Warten(fd_, false, {&ende}, RestMs(frist));
        if (e == Warteergebnis::Zeit) {
            if (!schicht_.BinaerHin() || !schicht_.BinaerHer()) {
                fehler = {Oeffnungsfehler::Art::KeinBinaer, {}, {}, {}};
            } else if (!schicht_.ComportAn()) {
                fehler = {Oeffnungsfehler::Art::Unbestaetigt, {}, {}, "COM-PORT-OPTION"};
            } else {
                fehler = {Oeffnungsfehler::Art::Unbestaetigt, {}, {}, {}};
                for (const Soll& s : soll)
                    if (schicht_.Antwort(s.befehl).anzahl == 0 ||
                        (s.befehl == SetControl && !schicht_.SteuerungBestaetigt(KeinFluss))) {
                        fehler.teil = s.name;
                        break;
                    }
            }
            return false;
        }
        if (!Oeffnungsbytes(e, text, fehler)) return false;
    }
    parameter.flussBestaetigt = schicht_.SteuerungBestaetigt(KeinFluss);
    parameter.flussAbgewartet = !adresse_.ohneSteuerbestaetigung;
    parameter.dtrRtsBestaetigt =
        schicht_.SteuerungBestaetigt(DtrAus) && schicht_.SteuerungBestaetigt(RtsAus);
    return true;
}

bool Fernleitung::Oeffnen(const Wecker& ende, Oeffnungsfehler& fehler,
                          Leitungsparameter& parameter) {
    Schliessen();
    schicht_ = telnet::Schicht(Telnet());
    parameter = {};
    parameter.fern = Telnet() ? Leitungsparameter::Fern::Rfc2217 : Leitungsparameter::Fern::Socket;
    parameter.host = adresse_.host;
    parameter.tcpPort = adresse_.port;
    if (!Verbinden(ende, fehler)) return false;
    const bool gut = Telnet() ? Verhandeln(ende, fehler, parameter) : Proben(ende, fehler);
    if (!gut) {
        Schliessen();
        return false;
    }
    if (!Telnet()) {
        parameter.leitungBestaetigt = false;
        parameter.flussBestaetigt = false;
        parameter.dtrRtsBestaetigt = false;
    }
    vorrat_.clear();
    return true;
}

long Fernleitung::SendenRoh(const char* bytes, std::size_t n) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::send(fd_, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Fernleitung::AusgabeSenden() {
    if (fd_ < 0 || !schicht_.AusgabeWartet()) return;
    const std::string a = schicht_.Ausgabe();
    std::size_t fort = 0;
    // Answers are a few bytes; a socket that takes none of them now (a server that reads
    // nothing) loses them, as it would lose any answer.
    while (fort < a.size()) {
        const long n = SendenRoh(a.data() + fort, a.size() - fort);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fort += static_cast<std::size_t>(n);
    }
}

Fernleitung::Lage Fernleitung::Ziehen(std::size_t hoechstens) {
    if (fd_ < 0 || ende_) return Lage::Verloren;
    // The wire holds at least as many bytes as the data they carry.
    char puffer[4096];
    const std::size_t wie = std::min(hoechstens, sizeof puffer);
    long r;
    do {
        r = ::recv(fd_, puffer, wie, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        ende_ = true;
        return Lage::Verloren;
    }
    if (r < 0) return Lage::Nichts;
    const std::size_t vorher = vorrat_.size();
    schicht_.Aufnehmen(puffer, static_cast<std::size_t>(r), vorrat_);
    AusgabeSenden();
    return vorrat_.size() > vorher ? Lage::Daten : Lage::Nichts;
}

Fernleitung::Lage Fernleitung::Empfangen(std::string& daten, std::size_t hoechstens) {
    if (vorrat_.empty() && !ende_) Ziehen(hoechstens);
    if (!vorrat_.empty()) {
        const std::size_t n = std::min(hoechstens, vorrat_.size());
        daten.append(vorrat_, 0, n);
        vorrat_.erase(0, n);
        return Lage::Daten;
    }
    return ende_ || fd_ < 0 ? Lage::Verloren : Lage::Nichts;
}

Fernleitung::Lage Fernleitung::Nachsehen() {
    // Bounded as a reply is; what a server floods beyond stays in the socket. A server that
    // negotiates without end is read 16 times here, no more.
    constexpr std::size_t Vorratsgrenze = 64 * 1024;
    for (int i = 0; i < 16 && !ende_ && fd_ >= 0 && vorrat_.size() < Vorratsgrenze; ++i) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        Ziehen(4096);
    }
    if (!vorrat_.empty()) return Lage::Daten;
    return ende_ || fd_ < 0 ? Lage::Verloren : Lage::Nichts;
}

void Fernleitung::Leeren() {
    if (fd_ < 0) return;
    if (Telnet()) {
        schicht_.Comportbefehl(telnet::PurgeData,
                               std::string(1, static_cast<char>(telnet::BeidePuffer)));
        AusgabeSenden();
    }
    // What has arrived: its data dropped, its negotiation taken; a lost connection is left for
    // the next wait to see.
    Nachsehen();
    vorrat_.clear();
}

Modemleitungen Fernleitung::Modem() const {
    Modemleitungen m;
    const int z = schicht_.Modemzustand();
    if (z < 0) return m;
    m.bekannt = true;
    m.dcd = (z & 0x80) != 0;
    m.ri = (z & 0x40) != 0;
    m.dsr = (z & 0x20) != 0;
    m.cts = (z & 0x10) != 0;
    return m;
}
