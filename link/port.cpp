#include "port.h"

#include <QSerialPort>

#include "fernleitung.h"
#include "textwandlung.h"

#ifndef _WIN32
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Hears nothing: a port without a session still has someone to tell.
Linkbeobachter niemand;

#ifndef _WIN32
// A hung-up terminal polls readable for ever; it has gone once nothing is left to read.
bool AufgelegtOhneDaten(int fd) {
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR)) == 0) return false;
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) != 0 || n == 0;
}
#endif

Oeffnungsfehler Fehlergrund(const std::string& geraet, const QSerialPort& port) {
    switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            return {Oeffnungsfehler::Art::NichtVorhanden, {}, {}};
        case QSerialPort::PermissionError: {
#ifndef _WIN32
            if (::access(geraet.c_str(), R_OK | W_OK) != 0) {
                Oeffnungsfehler f{Oeffnungsfehler::Art::KeineBerechtigung, {}, {}};
                struct stat st {};
                // Name the group only where joining it would give access.
                const mode_t gruppeRw = S_IRGRP | S_IWGRP;
                if (::stat(geraet.c_str(), &st) == 0 && (st.st_mode & gruppeRw) == gruppeRw)
                    if (const group* g = ::getgrgid(st.st_gid)) f.gruppe = g->gr_name;
                return f;
            }
#endif
            return {Oeffnungsfehler::Art::Belegt, {}, {}};
        }
        default:
            return {Oeffnungsfehler::Art::Sonstiges, {}, NachWindows1252(port.errorString())};
    }
}

}  // namespace

Port::Port(Linkbeobachter* melder)
    : melder_(melder != nullptr ? melder : &niemand), identitaet_(IdentitaetDesSystems) {}

Port::~Port() {
    Schliessen();
}

void Port::Melder(Linkbeobachter* melder) {
    melder_ = melder != nullptr ? melder : &niemand;
}

void Port::Identitaetsquelle(Identitaetsabfrage abfrage) {
    identitaet_ = abfrage ? std::move(abfrage) : Identitaetsabfrage(IdentitaetDesSystems);
}

bool Port::WeckerBereit() const {
    return !weckerFehlt_ && stopp_.Gueltig() && ende_.Gueltig();
}

bool Port::Nutzbar() const {
    if (fern_ != nullptr)
        return offen_ && !verschwunden_ && !gescheitert_ && fern_->Deskriptor() >= 0;
    return offen_ && !verschwunden_ && !gescheitert_ && port_ != nullptr && port_->isOpen();
}

bool Port::FernOeffnen(Oeffnungsfehler& fehler) {
    Fernadresse adresse;
    Adressfehler af;
    if (!FernadresseLesen(ziel_.geraet, adresse, af)) {
        fehler = {af.art == Adressfehler::Art::Abfrage ? Oeffnungsfehler::Art::Abfrage
                                                       : Oeffnungsfehler::Art::Adresse,
                  {},
                  {},
                  af.teil};
        return false;
    }
#ifndef _WIN32
    fern_ = std::make_unique<Fernleitung>(adresse);
    fernPauseMs_ = FernPauseMinMs;
    naechsterFernversuch_ = {};
    if (!fern_->Oeffnen(ende_, fehler, parameter_)) {
        fern_.reset();
        return false;
    }
    fd_ = fern_->Deskriptor();
    return true;
#else
    fehler = {Oeffnungsfehler::Art::Unerreichbar, {}, "not on Windows", {}};
    return false;
#endif
}

bool Port::Aufmachen(const std::string& kanonisch, Oeffnungsfehler& fehler) {
    port_ = std::make_unique<QSerialPort>();
    QSerialPort& port = *port_;
    // Opened and locked by the device itself, so that two names of one device (a by-id link
    // and /dev/ttyUSB0) exclude each other.
    port.setPortName(QString::fromLocal8Bit(kanonisch.c_str()));
    port.setBaudRate(QSerialPort::Baud19200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        fehler = Fehlergrund(ziel_.geraet, port);
        port_.reset();
        return false;
    }
    // Modem lines cannot be switched on every device (a pseudo-terminal has none); that is
    // no reason to refuse the port.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    fd_ = static_cast<int>(port.handle());
    return true;
}

bool Port::Oeffnen(const Portziel& ziel) {
    Schliessen();
    ziel_ = ziel;
    Oeffnungsfehler fehler;
    bool offen = false;
    std::string kanonisch;
    if (!WeckerBereit()) {
        fehler = {Oeffnungsfehler::Art::Wecker, {}, {}};
    } else if (ziel.geraet.empty()) {
        fehler = {Oeffnungsfehler::Art::KeinGeraet, {}, {}};
    } else if (IstFernadresse(ziel.geraet)) {
        offen = FernOeffnen(fehler);
    } else if (ziel.pruefen && !TerminalGeraet(ziel.geraet, kanonisch, fehler)) {
    } else {
        if (kanonisch.empty()) kanonisch = Kanonisch(ziel.geraet);
        parameter_ = {};
        offen = Aufmachen(kanonisch, fehler);
    }
    if (!offen) {
        melder_->PortNichtGeoeffnet(ziel.name, ziel.geraet, fehler, Uhr::now());
        return false;
    }
    kanonisch_ = kanonisch;
    wer_ = fern_ != nullptr ? Geraeteidentitaet{} : identitaet_(kanonisch);
    offen_ = true;
    verschwunden_ = false;
    gescheitert_ = false;
    melder_->PortGeoeffnet(ziel.name, ziel.geraet, parameter_, Uhr::now());
    return true;
}

void Port::Schliessen() {
    if (fern_ != nullptr) {
        const bool da = offen_ && !verschwunden_;
        fern_.reset();
        if (da) melder_->PortGeschlossen(Uhr::now());
    }
    if (offen_ && !verschwunden_ && port_ != nullptr && port_->isOpen()) {
        // Frames are written whole before their call returns; nothing is left to drain.
        port_->close();
        melder_->PortGeschlossen(Uhr::now());
    }
    port_.reset();
    fd_ = -1;
    offen_ = false;
    verschwunden_ = false;
    gescheitert_ = false;
}

void Port::Leeren() {
    if (!Nutzbar()) return;
#ifndef _WIN32
    if (fern_ != nullptr) {
        fern_->Leeren();
        return;
    }
#endif
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
}

void Port::Verlieren() {
    if (verschwunden_) return;
    verschwunden_ = true;
    if (port_ != nullptr && port_->isOpen()) port_->close();
    if (fern_ != nullptr) fern_->Schliessen();
    fd_ = -1;
    melder_->PortVerloren(Uhr::now());
}

#ifndef _WIN32
std::size_t Port::Ausgeben(const std::string& draht,
                           const std::function<long(const char*, std::size_t)>& senden) {
    std::size_t fort = 0;
    const auto grenze = Uhr::now() + std::chrono::milliseconds(schreibGrenzeMs_);
    while (fort < draht.size()) {
        const long n = schreibaufruf_
                           ? schreibaufruf_(fd_, draht.data() + fort, draht.size() - fort)
                           : senden(draht.data() + fort, draht.size() - fort);
        if (n > 0) {
            fort += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Verlieren();
            break;
        }
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(grenze - Uhr::now());
        if (rest.count() <= 0 || aufgegeben_) break;
        // Only the end's wake-up: a stop lets the frame finish.
        const Warteergebnis e = ::Warten(fd_, true, {&ende_}, static_cast<int>(rest.count()));
        if (e == Warteergebnis::Aufgelegt) {
            Verlieren();
            break;
        }
    }
    return fort;
}
#endif

std::size_t Port::Schreiben(const std::string& bytes) {
    if (!Nutzbar()) return 0;
#ifndef _WIN32
    if (fern_ != nullptr) return FernSchreiben(bytes);
    const std::size_t fort =
        Ausgeben(bytes, [this](const char* b, std::size_t n) { return ::write(fd_, b, n); });
    // Part of the bytes went out to a device still there: whatever follows would join them.
    if (fort > 0 && fort < bytes.size() && !verschwunden_) gescheitert_ = true;
    if (fort > 0) melder_->Geschrieben(bytes.substr(0, fort), Uhr::now());
    return fort;
#else
    port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    while (port_->bytesToWrite() > 0)
        if (!port_->waitForBytesWritten(SchreibGrenzeMs)) break;
    melder_->Geschrieben(bytes, Uhr::now());
    return bytes.size();
#endif
}

std::string Port::Lesen(Leseart grund) {
    return Lesen([grund](const std::string&) { return grund; });
}

std::string Port::Lesen(const std::function<Leseart(const std::string&)>& grund) {
    if (!Nutzbar()) return {};
#ifndef _WIN32
    if (fern_ != nullptr) {
        // One read of the socket, its data bytes at most Lesegroesse: a remote reply comes in
        // chunks as a local one does.
        std::string daten;
        if (fern_->Empfangen(daten, Lesegroesse) == Fernleitung::Lage::Verloren) {
            Verlieren();
            return {};
        }
        if (!daten.empty()) melder_->Gelesen(daten, grund(daten), Uhr::now());
        return daten;
    }
#endif
    std::string puffer(Lesegroesse, '\0');
    qint64 n = 0;
    // Bytes Qt fetched on its own (its notifier on a thread that runs an event loop) are
    // older than what the descriptor holds.
    if (port_->bytesAvailable() > 0) {
        n = port_->read(puffer.data(), static_cast<qint64>(Lesegroesse));
    } else {
#ifndef _WIN32
        ssize_t r;
        do {
            r = ::read(fd_, puffer.data(), Lesegroesse);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && errno != EAGAIN) {
            Verlieren();
            return {};
        }
        // A hung-up terminal reads 0 for ever and polls readable; only the hang-up flag
        // tells it from a line that has nothing yet.
        pollfd p{fd_, POLLIN, 0};
        if (r == 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            Verlieren();
            return {};
        }
        n = r;
#else
        port_->waitForReadyRead(0);
        n = port_->read(puffer.data(), static_cast<qint64>(Lesegroesse));
#endif
    }
    puffer.resize(static_cast<std::size_t>(std::max<qint64>(n, 0)));
    if (!puffer.empty()) melder_->Gelesen(puffer, grund(puffer), Uhr::now());
    return puffer;
}

Warteergebnis Port::Warten(int ms) {
    if (ms <= 0) return Warteergebnis::Zeit;
    if (!Nutzbar()) return Schlafen(ms) ? Warteergebnis::Zeit : Warteergebnis::Geweckt;
#ifndef _WIN32
    if (fern_ != nullptr) return FernWarten(ms);
#endif
    if (port_->bytesAvailable() > 0) return Warteergebnis::Bereit;
#ifndef _WIN32
    const Warteergebnis e = ::Warten(fd_, false, {&stopp_}, ms);
    if (e == Warteergebnis::Fehler) wartefehler_ = errno;
    if (e == Warteergebnis::Aufgelegt || (e == Warteergebnis::Bereit && AufgelegtOhneDaten(fd_))) {
        Verlieren();
        return Warteergebnis::Aufgelegt;
    }
    return e;
#else
    return port_->waitForReadyRead(ms) ? Warteergebnis::Bereit : Warteergebnis::Zeit;
#endif
}

Modemleitungen Port::ModemleitungenLesen() {
    Modemleitungen m;
    if (!Nutzbar()) return m;
#ifndef _WIN32
    if (fern_ != nullptr) {
        // The server's NOTIFY-MODEMSTATE, where it sends one; what data came meanwhile waits.
        if (fern_->Nachsehen() == Fernleitung::Lage::Verloren) {
            Verlieren();
            return m;
        }
        return fern_->Modem();
    }
    // Asked of the device itself: Qt's way marks an unsupported operation as the port's error
    // on a pseudo-terminal.
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return m;
    m.bekannt = true;
    m.cts = (bits & TIOCM_CTS) != 0;
    m.dsr = (bits & TIOCM_DSR) != 0;
    m.dcd = (bits & TIOCM_CAR) != 0;
    m.ri = (bits & TIOCM_RNG) != 0;
#else
    const QSerialPort::PinoutSignals s = port_->pinoutSignals();
    if (port_->error() == QSerialPort::UnsupportedOperationError) {
        port_->clearError();
        return m;
    }
    m.bekannt = true;
    m.cts = s.testFlag(QSerialPort::ClearToSendSignal);
    m.dsr = s.testFlag(QSerialPort::DataSetReadySignal);
    m.dcd = s.testFlag(QSerialPort::DataCarrierDetectSignal);
    m.ri = s.testFlag(QSerialPort::RingIndicatorSignal);
#endif
    return m;
}

bool Port::Schlafen(int ms) {
    return ::Warten(-1, false, {&stopp_}, ms) != Warteergebnis::Geweckt;
}

bool Port::Wiederverbinden() {
    if (!Verschwunden()) return false;
#ifndef _WIN32
    if (fern_ != nullptr) return FernWiederverbinden();
    // The chosen path afresh: a by-id link may point at another ttyUSB number now.
    std::string kanonisch;
    Oeffnungsfehler fehler;
    if (!TerminalGeraet(ziel_.geraet, kanonisch, fehler)) return false;
    if (identitaet_(kanonisch) != wer_) return false;
    if (!Aufmachen(kanonisch, fehler)) return false;
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
    kanonisch_ = kanonisch;
    verschwunden_ = false;
    melder_->PortZurueck(ziel_.name, ziel_.geraet, parameter_, Uhr::now());
    return true;
#else
    return false;
#endif
}

void Port::Wecken() {
    stopp_.Wecken();
}

void Port::WeckerLeeren() {
    stopp_.Leeren();
}

void Port::Aufgeben() {
    aufgegeben_ = true;
    ende_.Wecken();
    stopp_.Wecken();
}

#ifndef _WIN32
std::size_t Port::FernSchreiben(const std::string& bytes) {
    // Sent as the wire carries it (0xFF doubled); counted in data bytes.
    const std::string draht = fern_->Telnet() ? telnet::Kodieren(bytes) : bytes;
    const std::size_t fort = Ausgeben(draht, [this](const char* b, std::size_t n) {
        return fern_->SendenRoh(b, n);
    });  // wire bytes
    // The data bytes that went out whole; half of a doubled 0xFF is none of them.
    std::size_t daten = 0;
    for (std::size_t w = 0; daten < bytes.size();) {
        const bool doppelt = fern_->Telnet() && static_cast<unsigned char>(bytes[daten]) == 0xFF;
        const std::size_t breite = doppelt ? 2 : 1;
        if (w + breite > fort) break;
        w += breite;
        ++daten;
    }
    if (fort > 0 && fort < draht.size() && !verschwunden_) gescheitert_ = true;
    if (daten > 0) melder_->Geschrieben(bytes.substr(0, daten), Uhr::now());
    return daten;
}

bool Port::FernWiederverbinden() {
    // The same URL, resolved afresh, the line set and confirmed again. Tried at most every
    // fernPauseMs_, which doubles after each failure up to FernPauseMaxMs: a server that is
    // down costs a connect attempt now and then, and one that is back is found within
    // FernPauseMaxMs.
    const auto jetzt = Uhr::now();
    if (jetzt < naechsterFernversuch_) return false;
    Oeffnungsfehler fehler;
    Leitungsparameter p;
    if (!fern_->Oeffnen(ende_, fehler, p)) {
        naechsterFernversuch_ = Uhr::now() + std::chrono::milliseconds(fernPauseMs_);
        fernPauseMs_ = std::min(fernPauseMs_ * 2, FernPauseMaxMs);
        return false;
    }
    fern_->Leeren();
    fernPauseMs_ = FernPauseMinMs;
    parameter_ = p;
    fd_ = fern_->Deskriptor();
    verschwunden_ = false;
    melder_->PortZurueck(ziel_.name, ziel_.geraet, parameter_, Uhr::now());
    return true;
}

Warteergebnis Port::FernWarten(int ms) {
    // Readable is not yet data: negotiation and the server's notices are taken in here, and
    // the wait goes on until data, the end, a stop or the time.
    const auto grenze = Uhr::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (fern_->DatenVorrat()) return Warteergebnis::Bereit;
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(grenze - Uhr::now());
        const int r = static_cast<int>(std::max<long long>(rest.count(), 0));
        const Warteergebnis e = ::Warten(fd_, false, {&stopp_}, r);
        if (e == Warteergebnis::Fehler) wartefehler_ = errno;
        if (e != Warteergebnis::Bereit && e != Warteergebnis::Aufgelegt) return e;
        // The server closed or reset the connection: the device has gone, once the data
        // before its end is read.
        if (fern_->Nachsehen() == Fernleitung::Lage::Verloren) {
            Verlieren();
            return Warteergebnis::Aufgelegt;
        }
        if (fern_->DatenVorrat()) return Warteergebnis::Bereit;
        if (r == 0) return Warteergebnis::Zeit;
    }
}
#endif
