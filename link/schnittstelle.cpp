#include "schnittstelle.h"

#include "textwandlung.h"

#include <QSerialPort>
#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

struct SerielleVerbindung {
    std::unique_ptr<QSerialPort> port;
    std::string geraet;
    int fd = -1;  // the port's descriptor; reads and writes go to it directly
    // The device went away: the port is closed underneath while the record still holds it
    // open, so that every later call does nothing until the next change of port.
    bool verschwunden = false;
};

namespace {

// A write that the line does not take within this time is given up, so that a controller
// that stopped reading cannot hold the session for good.
constexpr int SchreibGrenzeMs = 5000;

bool Nutzbar(const SerielleVerbindung* v) {
    return v != nullptr && !v->verschwunden && v->port->isOpen();
}

void Verlieren(Leitung& l, SerielleVerbindung* v) {
    if (v->verschwunden) return;
    v->verschwunden = true;
    if (v->port->isOpen()) v->port->close();
    v->fd = -1;
    l.Melder->PortVerloren(Uhr::now());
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

bool PortVerschwunden(const Leitung& l) {
    return l.Zustand.PortHandle != nullptr && l.Zustand.PortHandle->verschwunden;
}

bool PortNutzbar(const Leitung& l) {
    return l.Zustand.PortOffen == 1 && Nutzbar(l.Zustand.PortHandle);
}

void IniSerielleSchnittstelle(Leitung& l) {
    TZustand& z = l.Zustand;
    z.Zahlentext = std::to_string(z.PortNummer);
    z.Statustext = "COM " + z.Zahlentext;
    l.Melder->PanelGesetzt(PanelSchnittstelle, z.Statustext);
    SchnittstelleSchliessen(l);
    SchnittstelleOeffnen(l);
    if (z.PortOffen == 1) SchnittstelleLeeren(l);
}

void SchnittstelleOeffnen(Leitung& l) {
    TZustand& z = l.Zustand;
    if (z.PortOffen == 1) SchnittstelleSchliessen(l);

    auto v = std::make_unique<SerielleVerbindung>();
    v->geraet = PortGeraet(z.PortNummer);
    v->port = std::make_unique<QSerialPort>();
    std::string detail;
    bool offen = false;
    if (v->geraet.empty()) {
        detail = "Kein Anschluss gew\xE4hlt";
    } else {
        QSerialPort& port = *v->port;
        port.setPortName(QString::fromLocal8Bit(v->geraet.c_str()));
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
        const std::string text = "\nSerielle Schnittstelle COM" + std::to_string(z.PortNummer) +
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
    l.Melder->PortGeoeffnet("COM" + std::to_string(z.PortNummer), v->geraet, Uhr::now());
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
        // A stop does not cut a frame in half; only the end of the session does.
        const auto e = Warten(v->fd, true, {&l.Abbruchwecker}, static_cast<int>(rest.count()));
        if (e == Warteergebnis::Aufgelegt) {
            Verlieren(l, v);
            break;
        }
        if (e == Warteergebnis::Geweckt && !l.Ende) {
            const auto r2 = std::chrono::ceil<std::chrono::milliseconds>(grenze - Uhr::now());
            if (Warten(v->fd, true, {}, static_cast<int>(std::max<long>(r2.count(), 0))) ==
                Warteergebnis::Aufgelegt) {
                Verlieren(l, v);
                break;
            }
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
    if (Warten(v->fd, false, {&l.Abbruchwecker}, ms) == Warteergebnis::Aufgelegt) Verlieren(l, v);
#else
    v->port->waitForReadyRead(ms);
#endif
}
