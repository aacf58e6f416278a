#include "schnittstelle.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "textwandlung.h"

#ifndef _WIN32
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#endif

struct SerielleVerbindung {
    std::unique_ptr<QSerialPort> port;
    std::string geraet;     // as chosen (a link stays a link)
    std::string kanonisch;  // every link resolved: the device itself
    // Who the device was at the open, so that another adapter that appears under the same
    // bare path is not taken for it.
    QString seriennummer;
    quint16 hersteller = 0, produkt = 0;
    int fd = -1;  // the port's descriptor; reads and writes go to it directly
    // The device went away: the port is closed underneath while the record still holds it
    // open, so that every later call does nothing until the next change of port.
    bool verschwunden = false;
};

namespace {

// A write that the line does not take within this time is given up, so that a controller
// that stopped reading cannot hold the session for good.
constexpr int SchreibGrenzeMs = 5000;

#ifndef _WIN32
// A hung-up terminal polls readable for ever; it has gone once nothing is left to read.
bool AufgelegtOhneDaten(int fd) {
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR)) == 0) return false;
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) != 0 || n == 0;
}
#endif

bool Nutzbar(const SerielleVerbindung* v) {
    return v != nullptr && !v->verschwunden && v->port->isOpen();
}

void Verlieren(Leitung& l, SerielleVerbindung* v) {
    if (v->verschwunden) return;
    v->verschwunden = true;
    if (v->port->isOpen()) v->port->close();
    v->fd = -1;
    l.Melder->PortVerloren(Uhr::now());
    l.Melder->PanelGesetzt(PanelSchnittstelle, l.Zustand.Statustext + " " + TextGetrennt);
    l.Melder->PanelGesetzt(PanelPortzustand, TextGetrennt);
}

// One line for the operator below the error box's text: which device, and what to fix.
std::string Fehlergrund(const std::string& geraet, const QSerialPort& port) {
    std::string grund;
    switch (port.error()) {
        case QSerialPort::DeviceNotFoundError:
            grund = "Ger\xE4t nicht vorhanden";
            break;
        case QSerialPort::PermissionError: {
#ifndef _WIN32
            if (::access(geraet.c_str(), R_OK | W_OK) != 0) {
                grund = "keine Berechtigung";
                struct stat st {};
                // Name the group only where joining it would give access.
                const mode_t gruppeRw = S_IRGRP | S_IWGRP;
                if (::stat(geraet.c_str(), &st) == 0 && (st.st_mode & gruppeRw) == gruppeRw) {
                    if (const group* g = ::getgrgid(st.st_gid))
                        grund += std::string(" (der Benutzer muss Mitglied der Gruppe \"") +
                                 g->gr_name + "\" sein)";
                }
                break;
            }
#endif
            grund = "von einem anderen Programm belegt";
            break;
        }
        default:
            grund = NachWindows1252(port.errorString());
            break;
    }
    return "Ger\xE4t " + geraet + ": " + grund;
}

}  // namespace

std::string PortGeraet(int nummer) {
    if (nummer < 1) return {};
    const std::string name = "VARNEK_COM" + std::to_string(nummer);
    if (const char* wert = std::getenv(name.c_str()); wert != nullptr && *wert != '\0') return wert;
#ifdef _WIN32
    return "COM" + std::to_string(nummer);
#else
    return "/dev/ttyS" + std::to_string(nummer - 1);
#endif
}

namespace {

// A device's name as the status bar and the error box show it.
std::string Kurzname(const std::string& pfad) {
    // A pseudo-terminal's last part alone is a bare number.
    const bool pts = pfad.rfind("/dev/pts/", 0) == 0;
    const auto schraegstrich = pfad.find_last_of('/');
    std::string name = pts                                  ? pfad.substr(5)
                       : schraegstrich == std::string::npos ? pfad
                                                            : pfad.substr(schraegstrich + 1);
    // A name typed at length still fits a status panel and an error box.
    constexpr std::size_t laengstens = 40;
    if (name.size() > laengstens) {
        name.resize(laengstens);
        name += "...";
    }
    return name;
}

}  // namespace

std::string Portname(const Leitung& l) {
    if (l.Geraetewahl.empty()) return "COM" + std::to_string(l.Zustand.PortNummer);
    return Kurzname(l.Geraetewahl);
}

bool TerminalGeraet(const std::string& pfad, std::string& kanonisch, std::string& grund) {
#ifndef _WIN32
    char echt[PATH_MAX];
    if (pfad.empty() || ::realpath(pfad.c_str(), echt) == nullptr) {
        grund = "Ger\xE4t " + pfad + ": Ger\xE4t nicht vorhanden";
        return false;
    }
    kanonisch = echt;
    struct stat st {};
    if (::stat(echt, &st) != 0 || !S_ISCHR(st.st_mode)) {
        grund = "Ger\xE4t " + pfad + ": keine serielle Schnittstelle";
        return false;
    }
    // Decided from the device number alone: opening a watchdog, even to ask what it is,
    // would arm it. Pseudo-terminal slaves (136..143) have no entry in sysfs; the console,
    // /dev/tty and /dev/ptmx (major 5) are no line to a controller.
    const unsigned haupt = major(st.st_rdev);
    bool terminal = haupt >= 136 && haupt <= 143;
    if (!terminal && haupt != 5) {
        const std::string klasse = "/sys/dev/char/" + std::to_string(haupt) + ":" +
                                   std::to_string(minor(st.st_rdev)) + "/subsystem";
        char ziel[PATH_MAX];
        const ssize_t n = ::readlink(klasse.c_str(), ziel, sizeof ziel - 1);
        if (n > 0) {
            ziel[n] = 0;
            const std::string z(ziel);
            terminal = z.size() >= 4 && z.compare(z.size() - 4, 4, "/tty") == 0;
        }
    }
    if (!terminal) {
        grund = "Ger\xE4t " + pfad + ": keine serielle Schnittstelle";
        return false;
    }
    return true;
#else
    kanonisch = pfad;
    (void)grund;
    return true;
#endif
}

std::vector<GefundenerPort> PortsFinden() {
    std::vector<GefundenerPort> liste;
#ifndef _WIN32
    const char* umgebung = std::getenv("VARNEK_BY_ID_DIR");
    const std::string ordner =
        umgebung != nullptr && *umgebung != 0 ? umgebung : "/dev/serial/by-id";
    // Canonical device -> its stable name.
    std::map<std::string, std::string> stabil;
    if (DIR* d = ::opendir(ordner.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string pfad = ordner + "/" + e->d_name;
            std::string kanonisch, grund;
            if (TerminalGeraet(pfad, kanonisch, grund)) stabil.emplace(kanonisch, pfad);
        }
        ::closedir(d);
    }
#endif
    std::set<std::string> gesehen;
    const auto aufnehmen = [&](const std::string& kanonisch, const std::string& pfad,
                               const QSerialPortInfo& info) {
        if (!gesehen.insert(kanonisch).second) return;
        GefundenerPort g{pfad, Kurzname(pfad), {}};
        QStringList teile;
        for (const QString& t : {info.manufacturer(), info.description(), info.serialNumber()})
            if (!t.isEmpty()) teile << t;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            teile << QString::asprintf("%04x:%04x", info.vendorIdentifier(),
                                       info.productIdentifier());
        teile << QString::fromLocal8Bit(kanonisch.c_str());
        g.beschreibung = teile.join(QStringLiteral(", ")).toStdString();
        liste.push_back(std::move(g));
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string geraet = info.systemLocation().toLocal8Bit().toStdString();
        std::string kanonisch = geraet;
#ifndef _WIN32
        char echt[PATH_MAX];
        if (::realpath(geraet.c_str(), echt) != nullptr) kanonisch = echt;
        const auto s = stabil.find(kanonisch);
        aufnehmen(kanonisch, s != stabil.end() ? s->second : geraet, info);
#else
        aufnehmen(kanonisch, geraet, info);
#endif
    }
#ifndef _WIN32
    // Stable names whose device Qt does not list (pseudo-terminals).
    for (const auto& [kanonisch, pfad] : stabil)
        aufnehmen(kanonisch, pfad, QSerialPortInfo(QString::fromLocal8Bit(kanonisch.c_str())));
#endif
    return liste;
}

bool PortVerschwunden(const Leitung& l) {
    return l.Zustand.PortHandle != nullptr && l.Zustand.PortHandle->verschwunden;
}

bool PortNutzbar(const Leitung& l) {
    return l.Zustand.PortOffen == 1 && Nutzbar(l.Zustand.PortHandle);
}

void IniSerielleSchnittstelle(Leitung& l) {
    TZustand& z = l.Zustand;
    z.Zahlentext = std::to_string(z.PortNummer);
    z.Statustext = l.Geraetewahl.empty() ? "COM " + z.Zahlentext : Portname(l);
    l.Melder->PanelGesetzt(PanelSchnittstelle, z.Statustext);
    SchnittstelleSchliessen(l);
    SchnittstelleOeffnen(l);
    if (z.PortOffen == 1) SchnittstelleLeeren(l);
}

void SchnittstelleOeffnen(Leitung& l) {
    TZustand& z = l.Zustand;
    if (z.PortOffen == 1) SchnittstelleSchliessen(l);

    auto v = std::make_unique<SerielleVerbindung>();
    v->geraet = l.Geraetewahl.empty() ? PortGeraet(z.PortNummer) : l.Geraetewahl;
    v->port = std::make_unique<QSerialPort>();
    std::string detail;
    bool offen = false;
    if (v->geraet.empty()) {
        detail = "Kein Anschluss gew\xE4hlt";
#ifndef _WIN32
    } else if (!l.Geraetewahl.empty() && !TerminalGeraet(v->geraet, v->kanonisch, detail)) {
#endif
    } else {
        if (v->kanonisch.empty()) {
            v->kanonisch = v->geraet;
#ifndef _WIN32
            char echt[PATH_MAX];
            if (::realpath(v->geraet.c_str(), echt) != nullptr) v->kanonisch = echt;
#endif
        }
        QSerialPort& port = *v->port;
        // Opened and locked by the device itself, so that two names of one device (a by-id
        // link and /dev/ttyUSB0) exclude each other.
        port.setPortName(QString::fromLocal8Bit(v->kanonisch.c_str()));
        port.setBaudRate(QSerialPort::Baud19200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        offen = port.open(QIODevice::ReadWrite);
        if (!offen) detail = Fehlergrund(v->geraet, port);
    }

    if (!offen) {
        z.PortHandle = nullptr;
        z.PortOffen = 0;
        l.Melder->PanelGesetzt(PanelPortzustand, TextNichtOffen);
        const std::string text = "\nSerielle Schnittstelle " + Portname(l) +
                                 " kann nicht ge\xF6"
                                 "ffnet werden !\n";
        l.Melder->Fehlerbox(text, "F E H L E R", detail);
        return;
    }

    QSerialPort& port = *v->port;
    // Modem lines cannot be switched on every device (a pseudo-terminal has none); that is
    // no reason to refuse the port.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    v->fd = static_cast<int>(port.handle());
    // Who the device is matters for a USB adapter that may come back; asking lists every
    // port of the machine (tens of milliseconds), so a pseudo-terminal is spared it.
    if (v->kanonisch.rfind("/dev/pts/", 0) != 0) {
        const QSerialPortInfo info(port);
        v->seriennummer = info.serialNumber();
        if (info.hasVendorIdentifier()) v->hersteller = info.vendorIdentifier();
        if (info.hasProductIdentifier()) v->produkt = info.productIdentifier();
    }
    l.Melder->PortGeoeffnet(Portname(l), v->geraet, Uhr::now());
    l.Melder->PanelGesetzt(PanelPortzustand, "");
    z.PortHandle = v.release();
    z.PortOffen = 1;
}

void SchnittstelleSchliessen(Leitung& l) {
    TZustand& z = l.Zustand;
    if (SerielleVerbindung* v = z.PortHandle) {
        if (Nutzbar(v)) {
            // Frames are written whole before their call returns; nothing is left to drain.
            v->port->close();
            l.Melder->PortGeschlossen(Uhr::now());
        }
        delete v;
    }
    z.PortHandle = nullptr;
    z.PortOffen = 0;
}

void SchnittstelleLeeren(Leitung& l) {
    SerielleVerbindung* v = l.Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    v->port->clear(QSerialPort::AllDirections);
    v->port->clearError();
}

void ZeichenSenden(Leitung& l) {
    SerielleVerbindung* v = l.Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    const std::string frame = Chunktext(l.Zustand.Sendepuffer);
#ifndef _WIN32
    std::size_t fort = 0;
    const auto grenze = Uhr::now() + std::chrono::milliseconds(SchreibGrenzeMs);
    while (fort < frame.size()) {
        const ssize_t n = ::write(v->fd, frame.data() + fort, frame.size() - fort);
        if (n > 0) {
            fort += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            Verlieren(l, v);
            break;
        }
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(grenze - Uhr::now());
        if (rest.count() <= 0 || l.Ende) break;
        // A stop does not cut a frame in half: once it is set (its wake-up stays signalled),
        // the port or the time limit ends this wait.
        const Wecker* wecker = l.Abbruch ? nullptr : &l.Abbruchwecker;
        if (Warten(v->fd, true, {wecker}, static_cast<int>(rest.count())) ==
            Warteergebnis::Aufgelegt) {
            Verlieren(l, v);
            break;
        }
    }
    if (fort > 0) l.Melder->Geschrieben(frame.substr(0, fort), Uhr::now());
#else
    v->port->write(frame.data(), static_cast<qint64>(frame.size()));
    while (v->port->bytesToWrite() > 0)
        if (!v->port->waitForBytesWritten(SchreibGrenzeMs)) break;
    l.Melder->Geschrieben(frame, Uhr::now());
#endif
}

void ZeichenLesen(Leitung& l) {
    SerielleVerbindung* v = l.Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    std::string& puffer = l.Zustand.Empfangspuffer;
    puffer.resize(EmpfangspufferGroesse);
    qint64 n = 0;
    // Bytes Qt fetched on its own (its notifier on a thread that runs an event loop) are
    // older than what the descriptor holds.
    if (v->port->bytesAvailable() > 0) {
        n = v->port->read(puffer.data(), static_cast<qint64>(EmpfangspufferGroesse));
    } else {
#ifndef _WIN32
        ssize_t r;
        do {
            r = ::read(v->fd, puffer.data(), EmpfangspufferGroesse);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && errno != EAGAIN) {
            puffer.clear();
            Verlieren(l, v);
            return;
        }
        // A hung-up terminal reads 0 for ever and polls readable; only the hang-up flag
        // tells it from a line that has nothing yet.
        pollfd p{v->fd, POLLIN, 0};
        if (r == 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            puffer.clear();
            Verlieren(l, v);
            return;
        }
        n = r;
#else
        v->port->waitForReadyRead(0);
        n = v->port->read(puffer.data(), static_cast<qint64>(EmpfangspufferGroesse));
#endif
    }
    puffer.resize(static_cast<std::size_t>(std::max<qint64>(n, 0)));
    if (!puffer.empty()) l.Melder->Gelesen(puffer, l.Lesegrund, Uhr::now());
}

void ZeichenWarten(Leitung& l, int ms) {
    if (ms <= 0 || l.Abbruch) return;
    SerielleVerbindung* v = l.Zustand.PortHandle;
    if (!Nutzbar(v)) {
        // Nothing can come: sleep out the time, but wake for a stop or the end.
        Warten(-1, false, {&l.Abbruchwecker}, ms);
        return;
    }
    if (v->port->bytesAvailable() > 0) return;
#ifndef _WIN32
    const Warteergebnis e = Warten(v->fd, false, {&l.Abbruchwecker}, ms);
    if (e == Warteergebnis::Aufgelegt || (e == Warteergebnis::Bereit && AufgelegtOhneDaten(v->fd)))
        Verlieren(l, v);
#else
    v->port->waitForReadyRead(ms);
#endif
}

bool Wiederverbinden(Leitung& l) {
    SerielleVerbindung* v = l.Zustand.PortHandle;
    if (v == nullptr || !v->verschwunden) return false;
#ifndef _WIN32
    // The chosen path afresh: a by-id link may point at another ttyUSB number now.
    std::string kanonisch, grund;
    if (!TerminalGeraet(v->geraet, kanonisch, grund)) return false;
    if (kanonisch.rfind("/dev/pts/", 0) != 0) {
        const QSerialPortInfo info(QString::fromLocal8Bit(kanonisch.c_str()));
        if (info.serialNumber() != v->seriennummer) return false;
        if ((info.hasVendorIdentifier() ? info.vendorIdentifier() : 0) != v->hersteller ||
            (info.hasProductIdentifier() ? info.productIdentifier() : 0) != v->produkt)
            return false;
    }
    QSerialPort& port = *v->port;
    port.setPortName(QString::fromLocal8Bit(kanonisch.c_str()));
    if (!port.open(QIODevice::ReadWrite)) {
        port.clearError();
        return false;
    }
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clear(QSerialPort::AllDirections);
    port.clearError();
    v->kanonisch = kanonisch;
    v->fd = static_cast<int>(port.handle());
    v->verschwunden = false;
    l.Melder->PortGeoeffnet(Portname(l), v->geraet, Uhr::now());
    l.Melder->PanelGesetzt(PanelSchnittstelle, l.Zustand.Statustext);
    l.Melder->PanelGesetzt(PanelPortzustand, "");
    return true;
#else
    return false;
#endif
}
