/*
 * Turns what an operator chose, or what the machine offers, into device paths that can be compared
 * and shown. The canonical path, with its links resolved, is the key throughout: the terminal
 * check yields it, the identity lookup takes it, and the port list uses it to join the by-id names
 * with Qt's ports and to drop duplicates. Devices are judged by file status and sysfs on POSIX; on
 * Windows paths pass through unchanged and unchecked. The functions share no state, but the
 * environment is read afresh at each call that needs it.
 */
#include "geraete.h"

#include <QSerialPortInfo>
#include <QStringList>
#include <cstdlib>
#include <map>
#include <set>

#include "fernadresse.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#endif

std::string PortGeraet(int nummer) {
    if (nummer < 1 || nummer > 4) return {};
    const std::string name = "VARNEK_COM" + std::to_string(nummer);
    // A variable that is set but empty counts as unset.
    if (const char* wert = std::getenv(name.c_str()); wert != nullptr && *wert != '\0') return wert;
#ifdef _WIN32
    return "COM" + std::to_string(nummer);
#else
    // The ttyS devices count from 0, so COM1 becomes /dev/ttyS0 and COM4 /dev/ttyS3.
    return "/dev/ttyS" + std::to_string(nummer - 1);
#endif
}

std::string Kurzname(const std::string& pfad) {
    // A pseudo-terminal's last part alone is a bare number.
    const bool pts = pfad.rfind("/dev/pts/", 0) == 0;
    const auto schraegstrich = pfad.find_last_of('/');
    // Dropping the five characters of "/dev/" leaves "pts/3"; otherwise "/dev/ttyUSB0" gives
    // "ttyUSB0", and a name without a slash stays whole.
    std::string name = pts                                  ? pfad.substr(5)
                       : schraegstrich == std::string::npos ? pfad
                                                            : pfad.substr(schraegstrich + 1);
    // A remote port: its host and TCP port; a URL that does not read, all after "://".
    Fernadresse fern;
    Adressfehler fehler;
    if (IstFernadresse(pfad))
        name =
            FernadresseLesen(pfad, fern, fehler) ? fern.Kurz() : pfad.substr(pfad.find("://") + 3);
    // A name typed at length still fits a status panel and an error box.
    constexpr std::size_t laengstens = 40;
    // Counted in bytes; a shortened name is 43 long with its dots.
    if (name.size() > laengstens) {
        name.resize(laengstens);
        name += "...";
    }
    return name;
}

// A plain prefix test, so the path must be resolved first: a by-id link to a pseudo-terminal would
// not match.
bool Pseudoterminal(const std::string& kanonisch) {
    return kanonisch.rfind("/dev/pts/", 0) == 0;
}

std::string Kanonisch(const std::string& pfad) {
#ifndef _WIN32
    char echt[PATH_MAX];
    if (!pfad.empty() && ::realpath(pfad.c_str(), echt) != nullptr) return echt;
#endif
    return pfad;
}

bool TerminalGeraet(const std::string& pfad, std::string& kanonisch, Oeffnungsfehler& fehler) {
#ifndef _WIN32
    char echt[PATH_MAX];
    if (pfad.empty() || ::realpath(pfad.c_str(), echt) == nullptr) {
        fehler = {Oeffnungsfehler::Art::NichtVorhanden, {}, {}};
        return false;
    }
    // Set before the type checks, so it is also filled when the call fails with KeinTerminal; only
    // the return value tells whether the device may be used.
    kanonisch = echt;
    struct stat st {};
    // Files, directories and disks end here. /dev/null is a character device too and gets past
    // this; its sysfs class rules it out below.
    if (::stat(echt, &st) != 0 || !S_ISCHR(st.st_mode)) {
        fehler = {Oeffnungsfehler::Art::KeinTerminal, {}, {}};
        return false;
    }
    // Decided from the device number alone: opening a watchdog, even to ask what it is,
    // would arm it. Pseudo-terminal slaves (136..143) have no entry in sysfs; the console,
    // /dev/tty and /dev/ptmx (major 5) are no line to a controller.
    const unsigned haupt = major(st.st_rdev);
    bool terminal = haupt >= 136 && haupt <= 143;
    if (!terminal && haupt != 5) {
        // For a device numbered 188:0 this reads /sys/dev/char/188:0/subsystem, a link whose
        // target ends in "/tty" for a terminal.
        const std::string klasse = "/sys/dev/char/" + std::to_string(haupt) + ":" +
                                   std::to_string(minor(st.st_rdev)) + "/subsystem";
        char ziel[PATH_MAX];
        const ssize_t n = ::readlink(klasse.c_str(), ziel, sizeof ziel - 1);
        if (n > 0) {
            // readlink writes no terminating zero; the size passed above keeps one byte free for
            // it. Without an entry n is negative and the device stays refused.
            ziel[n] = 0;
            const std::string z(ziel);
            // The slash is part of the comparison, so a class name that merely ends in "tty" does
            // not match. The length test keeps size() - 4 from wrapping round.
            terminal = z.size() >= 4 && z.compare(z.size() - 4, 4, "/tty") == 0;
        }
    }
    if (!terminal) {
        fehler = {Oeffnungsfehler::Art::KeinTerminal, {}, {}};
        return false;
    }
    return true;
#else
    kanonisch = pfad;
    (void)fehler;
    return true;
#endif
}

// Whatever the system does not report stays empty or 0, so two devices that report nothing compare
// equal.
Geraeteidentitaet IdentitaetDesSystems(const std::string& kanonisch) {
    Geraeteidentitaet id;
    if (Pseudoterminal(kanonisch)) return id;
    const QSerialPortInfo info(QString::fromLocal8Bit(kanonisch.c_str()));
    id.seriennummer = info.serialNumber().toStdString();
    if (info.hasVendorIdentifier()) id.hersteller = info.vendorIdentifier();
    if (info.hasProductIdentifier()) id.produkt = info.productIdentifier();
    return id;
}

std::vector<GefundenerPort> PortsFinden() {
    std::vector<GefundenerPort> liste;
#ifndef _WIN32
    const char* umgebung = std::getenv("VARNEK_BY_ID_DIR");
    const std::string ordner =
        umgebung != nullptr && *umgebung != 0 ? umgebung : "/dev/serial/by-id";
    // Canonical device -> its stable name.
    std::map<std::string, std::string> stabil;
    // A folder that cannot be opened only means that no stable names are known; the ports from Qt
    // are still listed.
    if (DIR* d = ::opendir(ordner.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string pfad = ordner + "/" + e->d_name;
            std::string kanonisch;
            Oeffnungsfehler fehler;
            // emplace keeps the first entry, so of two links to one device the one read first
            // gives the name. Entries that are no terminal are skipped and their reason dropped.
            if (TerminalGeraet(pfad, kanonisch, fehler)) stabil.emplace(kanonisch, pfad);
        }
        ::closedir(d);
    }
#endif
    std::set<std::string> gesehen;
    const auto aufnehmen = [&](const std::string& kanonisch, const std::string& pfad,
                               const QSerialPortInfo& info) {
        // The first call for a device wins. Qt's ports must therefore be added before the leftover
        // stable names, which then add only devices still missing.
        if (!gesehen.insert(kanonisch).second) return;
        GefundenerPort g{pfad, Kurzname(pfad), {}};
        QStringList teile;
        for (const QString& t : {info.manufacturer(), info.description(), info.serialNumber()})
            if (!t.isEmpty()) teile << t;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            teile << QString::asprintf("%04x:%04x", info.vendorIdentifier(),
                                       info.productIdentifier());
        // The canonical path always closes the description, so it still tells the device when
        // nothing else is known, as in "0403:6001, /dev/ttyUSB0".
        teile << QString::fromLocal8Bit(kanonisch.c_str());
        g.beschreibung = teile.join(QStringLiteral(", ")).toStdString();
        liste.push_back(std::move(g));
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string geraet = info.systemLocation().toLocal8Bit().toStdString();
        const std::string kanonisch = Kanonisch(geraet);
#ifndef _WIN32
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
