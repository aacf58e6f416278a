// A remote port's transport: a TCP connection to a port server (ser2net), raw for socket://,
// telnet with RFC 2217 for rfc2217://. It connects to the host the operator named (resolved
// once per open), agrees the options, sets the line and waits for the server's confirmations;
// then it moves the data bytes through the telnet layer. It never listens. POSIX only.
#pragma once

#include <string>

#include "fernadresse.h"
#include "linkereignisse.h"
#include "telnet.h"
#include "warten.h"

class Fernleitung {
  public:
    // The server's confirmations of the line settings, at the open.
    static constexpr int BestaetigungsfristMs = 2000;
    // Reaching the server at all.
    static constexpr int VerbindungsfristMs = 2000;
    // socket:// has no handshake: a server that refuses the client (ser2net's "Port already in
    // use") says so and closes within this time.
    static constexpr int SocketprobeMs = 200;
    // A half-open connection: bytes unacknowledged this long end it (TCP_USER_TIMEOUT), at
    // the retransmission step after it (1.7 s after the cable was pulled, measured): well
    // below a reply's 3 s, so that a run ends with the device gone, not with a time-out.
    // Idle, the first keepalive probe goes after KeepaliveLeerlaufS; unanswered, the same
    // bound ends the connection.
    static constexpr int UnbestaetigtMs = 1200;
    static constexpr int KeepaliveLeerlaufS = 2;
    static constexpr int KeepaliveAbstandS = 1;
    static constexpr int KeepaliveProben = 3;

    Fernleitung(const Fernadresse& adresse);
    ~Fernleitung();
    Fernleitung(const Fernleitung&) = delete;
    Fernleitung& operator=(const Fernleitung&) = delete;

    // Connects and negotiates; the wait gives up when `ende` is signalled. False with the
    // reason; `parameter` says what the server confirmed.
    bool Oeffnen(const Wecker& ende, Oeffnungsfehler& fehler, Leitungsparameter& parameter);
    void Schliessen();
    int Deskriptor() const { return fd_; }

    enum class Lage { Daten, Nichts, Verloren };
    // The data bytes that have arrived (never waits), at most `hoechstens`, appended to
    // `daten`: what was taken in before, else one read of the socket. Verloren once the
    // server closed or reset the connection and no data is left before its end.
    Lage Empfangen(std::string& daten, std::size_t hoechstens);
    // Data taken in earlier waits to be read.
    bool DatenVorrat() const { return !vorrat_.empty(); }
    // Takes in what arrived (bounded), so that the server's notices and its end are seen
    // without a reader; its data waits for Empfangen.
    Lage Nachsehen();
    // Sends wire bytes (the data already encoded); like send(2), never blocks, no SIGPIPE.
    long SendenRoh(const char* bytes, std::size_t n);
    // Answers to the server that wait (negotiation), sent now where the socket takes them.
    void AusgabeSenden();
    // Both buffers: the server's port (PURGE-DATA) and what has arrived here.
    void Leeren();
    Modemleitungen Modem() const;
    bool Telnet() const { return adresse_.art == Fernadresse::Art::Rfc2217; }

  private:
    bool Verbinden(const Wecker& ende, Oeffnungsfehler& fehler);
    bool Verhandeln(const Wecker& ende, Oeffnungsfehler& fehler, Leitungsparameter& parameter);
    bool Proben(const Wecker& ende, Oeffnungsfehler& fehler);
    void Endtext(Oeffnungsfehler& fehler, const std::string& text);
    bool Oeffnungsbytes(Warteergebnis e, std::string& text, Oeffnungsfehler& fehler);
    Lage Ziehen(std::size_t hoechstens);

    Fernadresse adresse_;
    telnet::Schicht schicht_;
    int fd_ = -1;
    std::string vorrat_;  // data bytes taken in, not yet read
    bool ende_ = false;   // the server closed or reset the connection
};
