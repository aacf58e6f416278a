#include "schnittstelle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "anzeige.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

struct SerielleVerbindung {
    std::unique_ptr<QSerialPort> port;
    std::string geraet;
    // The device went away: Qt then reports read errors without end and keeps the port open,
    // so the port is closed underneath while the record still holds it open.
    bool verschwunden = false;
};

namespace {

// A write that the line does not take within this time is given up, so that a controller
// that stopped reading cannot hang the window for good.
constexpr int SchreibGrenzeMs = 5000;

bool IstGeraeteverlust(QSerialPort::SerialPortError fehler) {
    return fehler == QSerialPort::ReadError || fehler == QSerialPort::ResourceError ||
           fehler == QSerialPort::WriteError;
}

// Marks the connection as gone and closes the device underneath, outside Qt's own read path.
void Verlieren(SerielleVerbindung* v) {
    if (v->verschwunden) return;
    v->verschwunden = true;
    QSerialPort* port = v->port.get();
    QMetaObject::invokeMethod(
        port,
        [port] {
            if (port->isOpen()) port->close();
        },
        Qt::QueuedConnection);
}

bool Nutzbar(const SerielleVerbindung* v) {
    return v != nullptr && !v->verschwunden && v->port->isOpen();
}

// After a call that may have failed: a loss of the device turns the port silent; any other
// error (time-out of a non-blocking poll, unsupported modem lines on a pty) is cleared.
void FehlerPruefen(SerielleVerbindung* v) {
    const auto fehler = v->port->error();
    if (fehler == QSerialPort::NoError) return;
    if (IstGeraeteverlust(fehler)) {
        v->verschwunden = true;
        v->port->close();
        return;
    }
    v->port->clearError();
}

std::string Latin(const QString& s) {
    return s.toLocal8Bit().toStdString();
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
            grund = Latin(port.errorString());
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

bool PortVerschwunden() {
    return Zustand.PortHandle != nullptr && Zustand.PortHandle->verschwunden;
}

void IniSerielleSchnittstelle() {
    Zustand.Zahlentext = std::to_string(Zustand.PortNummer);
    Zustand.Statustext = "COM " + Zustand.Zahlentext;
    if (Fenster != nullptr) Fenster->StatuspanelSetzen(7, Zustand.Statustext);
    SchnittstelleSchliessen();
    SchnittstelleOeffnen();
    if (Zustand.PortOffen == 1) SchnittstelleLeeren();
}

void SchnittstelleOeffnen() {
    if (Zustand.PortOffen == 1) SchnittstelleSchliessen();

    auto v = std::make_unique<SerielleVerbindung>();
    v->geraet = PortGeraet(Zustand.PortNummer);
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
        Zustand.PortHandle = nullptr;
        Zustand.PortOffen = 0;
        const std::string text = "\nSerielle Schnittstelle COM" +
                                 std::to_string(Zustand.PortNummer) +
                                 " kann nicht ge\xF6"
                                 "ffnet werden !\n";
        if (Fenster != nullptr) Fenster->Fehlerbox(text, "F E H L E R", detail);
        return;
    }

    QSerialPort& port = *v->port;
    // Modem lines cannot be switched on every device (a pseudo-terminal has none); that is
    // no reason to refuse the port.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    SerielleVerbindung* roh = v.get();
    QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                     [roh](QSerialPort::SerialPortError fehler) {
                         if (IstGeraeteverlust(fehler)) Verlieren(roh);
                     });
    Zustand.PortHandle = v.release();
    Zustand.PortOffen = 1;
}

void SchnittstelleSchliessen() {
    if (SerielleVerbindung* v = Zustand.PortHandle) {
        if (Nutzbar(v)) {
            // Bytes handed to the port belong on the line before it closes.
            while (v->port->bytesToWrite() > 0 && v->port->waitForBytesWritten(SchreibGrenzeMs)) {
            }
            v->port->close();
        }
        delete v;
    }
    Zustand.PortHandle = nullptr;
    Zustand.PortOffen = 0;
}

void SchnittstelleLeeren() {
    SerielleVerbindung* v = Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    v->port->clear(QSerialPort::AllDirections);
    FehlerPruefen(v);
}

void ZeichenSenden() {
    SerielleVerbindung* v = Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    v->port->clearError();
    const std::string frame = Chunktext(Zustand.Sendepuffer);
    v->port->write(frame.data(), static_cast<qint64>(frame.size()));
    // Qt only queues the bytes; hand them to the line now, as the caller expects.
    while (v->port->bytesToWrite() > 0) {
        if (!v->port->waitForBytesWritten(SchreibGrenzeMs)) break;
    }
    FehlerPruefen(v);
}

void ZeichenLesen() {
    SerielleVerbindung* v = Zustand.PortHandle;
    if (!Nutzbar(v)) return;
    v->port->clearError();
    // Take in what the system has received that Qt has not fetched yet; this does not wait.
    if (v->port->bytesAvailable() == 0) {
        v->port->waitForReadyRead(0);
        FehlerPruefen(v);
        if (v->verschwunden) return;
    }
    const qint64 n = std::min<qint64>(v->port->bytesAvailable(), EmpfangspufferGroesse);
    if (n <= 0) return;
    Zustand.Empfangspuffer.resize(static_cast<std::size_t>(n));
    const qint64 gelesen = v->port->read(Zustand.Empfangspuffer.data(), n);
    Zustand.Empfangspuffer.resize(static_cast<std::size_t>(std::max<qint64>(gelesen, 0)));
}

void ZeichenWarten(int ms) {
    if (ms <= 0) return;
    SerielleVerbindung* v = Zustand.PortHandle;
    const bool lesbar = Nutzbar(v);
    if (lesbar && v->port->bytesAvailable() > 0) return;

    if (QCoreApplication::instance() == nullptr) {
        if (lesbar) {
            v->port->waitForReadyRead(ms);
            FehlerPruefen(v);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return;
    }

    // Block in the event loop: it sleeps in the system until the port or the timer wakes it,
    // and the window goes on painting meanwhile.
    QEventLoop schleife;
    QTimer zeit;
    zeit.setTimerType(Qt::PreciseTimer);
    zeit.setSingleShot(true);
    QObject::connect(&zeit, &QTimer::timeout, &schleife, &QEventLoop::quit);
    if (lesbar) {
        QObject::connect(v->port.get(), &QSerialPort::readyRead, &schleife, &QEventLoop::quit);
        QObject::connect(v->port.get(), &QSerialPort::errorOccurred, &schleife,
                         [&schleife](QSerialPort::SerialPortError fehler) {
                             if (IstGeraeteverlust(fehler)) schleife.quit();
                         });
    }
    zeit.start(ms);
    schleife.exec();
    if (lesbar && Zustand.PortHandle == v && !v->verschwunden && v->port->isOpen())
        FehlerPruefen(v);
}
