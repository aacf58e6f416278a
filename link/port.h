// The one serial port of a session: 19200 baud, 8N1, raw, DTR and RTS off. The only code that
// opens, configures, purges, locks, reads, writes, waits on and closes a device; it owns the
// device's descriptor and the wake-ups that cut its waits short. Qt Serial Port opens,
// configures and locks a local device; a remote one (rfc2217://, socket://) is the same port
// with a TCP connection behind it (fernleitung.h), waited on by the same poll.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "geraete.h"
#include "linkereignisse.h"
#include "warten.h"

class QSerialPort;
class Fernleitung;

// What to open: the operator's name for it and the device behind the name.
struct Portziel {
    std::string name;      // "COM1", or a device's short name ("HOST:PORT" for a remote one)
    std::string geraet;    // the device or a remote port's URL; empty: the name has none
    bool pruefen = false;  // a path the operator gave: opened only if it is a terminal device
};

class Port {
  public:
    // Bytes one read takes at the most; what is beyond stays for the next read.
    static constexpr std::size_t Lesegroesse = 4096;
    // A write that the line does not take within this time is given up, so that a controller
    // that stopped reading cannot hold the session for good.
    static constexpr int SchreibGrenzeMs = 5000;

    explicit Port(Linkbeobachter* melder = nullptr);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Who hears the link's events; never null afterwards (null: nobody).
    void Melder(Linkbeobachter* melder);
    // How a device's identity is looked up, for the open and a return (tests give a
    // pseudo-terminal one).
    void Identitaetsquelle(Identitaetsabfrage abfrage);
    // The wake-ups could be made: without them no wait could be cut short, so no port opens.
    bool WeckerBereit() const;
    // The owner's own wake-up could not be made either: no port opens.
    void WeckerFehlt() { weckerFehlt_ = true; }

    // Closes what is open, then opens, configures and locks `ziel`. Reports the open or why
    // it failed.
    bool Oeffnen(const Portziel& ziel);
    void Schliessen();
    // Discards what waits in both directions.
    void Leeren();

    // A port is held: from a successful open until it is closed, also while its device is gone.
    bool Offen() const { return offen_; }
    // The held port's device went away: nothing is read or written until it returns or the
    // port is closed.
    bool Verschwunden() const { return offen_ && verschwunden_; }
    // A write gave up in the middle of its bytes: the controller may hold the cut part, so
    // nothing more goes out until the port is closed and opened again.
    bool Gescheitert() const { return offen_ && gescheitert_; }
    // The port is open, its device there and no write was cut: bytes can go out.
    bool Nutzbar() const;
    // The system's error number of the last wait that failed.
    int Wartefehler() const { return wartefehler_; }
    const Portziel& Ziel() const { return ziel_; }

    // Writes all `bytes`, waiting while the line takes nothing; returns how many went out.
    // Fewer when the device went, the line took nothing within SchreibGrenzeMs, or the end was
    // signalled. A stop does not cut a write: the controller never sees half a frame joined to
    // the next.
    std::size_t Schreiben(const std::string& bytes);
    // The bytes that have already arrived, at most Lesegroesse; never waits.
    std::string Lesen(Leseart grund);
    // The same, with the reason told from the bytes read, before the observers hear them.
    std::string Lesen(const std::function<Leseart(const std::string&)>& grund);
    // Until bytes may be read, the device went, a stop or the end was signalled, or `ms`
    // passed. Without a usable device it sleeps out the time, woken by a stop or the end.
    Warteergebnis Warten(int ms);
    // CTS, DSR, DCD and RI now; unknown without a usable device or where it has none.
    Modemleitungen ModemleitungenLesen();
    // Sleeps `ms`, woken by a stop or the end; false when woken.
    bool Schlafen(int ms);
    // While the device has gone: if the same device is back (the chosen path followed afresh,
    // with the identity it had at the open), it is opened again at the same settings and
    // purged. True when the port is usable again. A remote port connects to the same URL
    // again, at most every FernPauseMinMs, doubling to FernPauseMaxMs while it fails.
    static constexpr int FernPauseMinMs = 250;
    static constexpr int FernPauseMaxMs = 2000;
    bool Wiederverbinden();

    // From any thread. The stop's wake-up stays signalled until emptied.
    void Wecken();
    void WeckerLeeren();
    // From any thread: the end. A write in progress gives up at once, and no later write waits
    // for the line; the waits are woken as by a stop.
    void Aufgeben();

    // Tests only: the write system call and the write's time limit, to cut a frame on purpose.
    using Schreibaufruf = std::function<long(int fd, const char* bytes, std::size_t n)>;
    void Schreibaufruf_(Schreibaufruf aufruf) { schreibaufruf_ = std::move(aufruf); }
    void Schreibgrenze(int ms) { schreibGrenzeMs_ = ms; }

  private:
    void Verlieren();
    bool FernOeffnen(Oeffnungsfehler& fehler);
    std::size_t FernSchreiben(const std::string& bytes);
    // The one write loop, local and remote: `draht` through `senden` until it is out, the
    // line is lost, the time limit passes or the end gives it up. Bytes that went out.
    std::size_t Ausgeben(const std::string& draht,
                         const std::function<long(const char*, std::size_t)>& senden);
    Warteergebnis FernWarten(int ms);
    bool FernWiederverbinden();
    bool Aufmachen(const std::string& kanonisch, Oeffnungsfehler& fehler);

    Linkbeobachter* melder_;
    Identitaetsabfrage identitaet_;
    Wecker stopp_, ende_;
    std::atomic<bool> aufgegeben_{false};

    std::unique_ptr<QSerialPort> port_;
    std::unique_ptr<Fernleitung> fern_;  // a remote port's connection, instead of port_
    Portziel ziel_;
    std::string kanonisch_;  // every link resolved: the device itself
    Geraeteidentitaet wer_;  // who the device was at the open
    Leitungsparameter parameter_;
    int fd_ = -1;
    bool offen_ = false;
    bool verschwunden_ = false;
    bool gescheitert_ = false;
    bool weckerFehlt_ = false;
    int wartefehler_ = 0;
    Schreibaufruf schreibaufruf_;
    int schreibGrenzeMs_ = SchreibGrenzeMs;
    int fernPauseMs_ = FernPauseMinMs;
    Zeitpunkt naechsterFernversuch_{};
};
