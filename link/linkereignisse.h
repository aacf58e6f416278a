// What the link reports: what happened on the line, nothing of what it means. Every call comes
// on the thread that works the port, in the order things happened; an observer returns at once.
#pragma once

#include <chrono>
#include <string>

using Uhr = std::chrono::steady_clock;
using Zeitpunkt = Uhr::time_point;

// Why a chunk was read: a command's reply wait, the buffer-full poll, or bytes that were
// already waiting before a frame (a late reply).
enum class Leseart { Antwort, Abfrage, Vorab };

// The line's settings as the port set them at its open.
struct Leitungsparameter {
    int baud = 19200;
    int datenbits = 8;
    char paritaet = 'N';
    int stoppbits = 1;
    bool dtr = false;
    bool rts = false;
    // A remote port: how it is reached, and what its server confirmed of the settings above.
    enum class Fern { Keine, Rfc2217, Socket };
    Fern fern = Fern::Keine;
    std::string host;
    int tcpPort = 0;
    bool leitungBestaetigt = true;  // baud, data bits, parity, stop bits (socket://: never)
    bool flussBestaetigt = true;    // no flow control
    bool flussAbgewartet = true;    // its answer awaited (not with ign_set_control)
    bool dtrRtsBestaetigt = true;   // DTR and RTS off (ser2net does not confirm them on a pty)
};

// The modem's input lines as the device reports them; a device without them (a
// pseudo-terminal) reports none: `bekannt` false.
struct Modemleitungen {
    bool bekannt = false;
    bool cts = false, dsr = false, dcd = false, ri = false;
    bool operator==(const Modemleitungen& o) const {
        return bekannt == o.bekannt && cts == o.cts && dsr == o.dsr && dcd == o.dcd && ri == o.ri;
    }
    bool operator!=(const Modemleitungen& o) const { return !(*this == o); }
};

// Why a device could not be opened.
struct Oeffnungsfehler {
    enum class Art {
        KeinGeraet,         // no device belongs to the chosen name
        NichtVorhanden,     // no such device
        KeinTerminal,       // a file, a disk, a watchdog: no serial line
        KeineBerechtigung,  // the user may not open it
        Belegt,             // another program holds it
        Wecker,             // the wake-up of the waits could not be made
        Sonstiges,          // the system's own words in `system`
        // A remote port:
        Adresse,       // the name is no valid rfc2217:// or socket:// URL: `teil`
        Abfrage,       // a query other than ign_set_control: `teil` names it
        Unerreichbar,  // no connection: the system's reason in `system`
        KeinBinaer,    // the server agrees no BINARY transmission both ways
        Abgelehnt,     // the server answered a setting otherwise: `teil` names it
        Unbestaetigt,  // the server did not answer a setting within the bound: `teil`
        Serverende,    // the server closed the connection at the open: its words in `system`
    };
    Art art = Art::Sonstiges;
    // KeineBerechtigung: the group whose members may open it, where joining it would help.
    std::string gruppe;
    // Sonstiges: the system's reason (Windows-1252).
    std::string system;
    // A remote port's setting or the part of its name refused.
    std::string teil{};
};

class Linkbeobachter {
  public:
    virtual ~Linkbeobachter() = default;

    // `name`: what the operator chose ("COM1", "ttyUSB0"); `geraet`: the device opened.
    virtual void PortGeoeffnet(const std::string& name, const std::string& geraet,
                               const Leitungsparameter& parameter, Zeitpunkt t) {
        (void)name, (void)geraet, (void)parameter, (void)t;
    }
    virtual void PortNichtGeoeffnet(const std::string& name, const std::string& geraet,
                                    const Oeffnungsfehler& fehler, Zeitpunkt t) {
        (void)name, (void)geraet, (void)fehler, (void)t;
    }
    virtual void PortGeschlossen(Zeitpunkt) {}
    // The device went away (hang-up, adapter pulled) while the port was open.
    virtual void PortVerloren(Zeitpunkt) {}
    // The same device came back and is open again; told as an open unless an observer wants
    // to tell the two apart.
    virtual void PortZurueck(const std::string& name, const std::string& geraet,
                             const Leitungsparameter& parameter, Zeitpunkt t) {
        PortGeoeffnet(name, geraet, parameter, t);
    }
    // The bytes that went out, once the write returned (also a part of a frame).
    virtual void Geschrieben(const std::string& bytes, Zeitpunkt) { (void)bytes; }
    virtual void Gelesen(const std::string& bytes, Leseart, Zeitpunkt) { (void)bytes; }
    // The modem lines, when first asked for and whenever they change while asked for.
    virtual void Modemzustand(const Modemleitungen& leitungen, Zeitpunkt) { (void)leitungen; }
};
