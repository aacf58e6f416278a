// varnek_cli: the console's session without a window, for test benches and scripts. The
// command runs on the main thread; Ctrl+C (SIGINT, SIGTERM) cuts it short like the window's
// stop, and "@S" goes out before the report.
#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "maskierung.h"
#include "mitschnitt.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "skript.h"
#include "textwandlung.h"

namespace {

enum Status { Erfolg = 0, Fehlschlag = 1, Aufruffehler = 2, Portfehler = 3 };

const char* const Befehlsliste =
    "Commands (the window's buttons; defaults are the window's start values):\n"
    "  version                          Versionsabfrage (@V)\n"
    "  status                           Statusabfrage (@X)\n"
    "  position [x|y|z]                 Position abfragen (@LX, default x)\n"
    "  startgeschw [HZ]                 Startgeschwindigkeit (#S, default 300)\n"
    "  rampenlaenge [MS]                Rampenlaenge (#R, default 100)\n"
    "  endgeschw [HZ] [WINKEL]          Endgeschwindigkeit and Bremswinkel (#E1/#E2,\n"
    "                                   default 1000 0); --nur-vektor, --nur-referenz\n"
    "  bremswinkel [WINKEL] [HZ]        the same frames, the angle first\n"
    "  refoffset [N]                    Referenzoffset XYZ (#OX/#OY/#OZ, default 25)\n"
    "  refrichtung [negativ|positiv]    Referenzrichtung XYZ (#DX/#DY/#DZ)\n"
    "  ausgang A1..A4 setzen|ruecksetzen  outputs A1..A4\n"
    "  wartezeit [MS]                   Wartezeit (W, default 0)\n"
    "  reset | stoppen | anhalten | pause | weiterfahrt | loeschen\n"
    "                                   @R, @S, @B, @A, @C, @E (del Festwertspeicher)\n"
    "  referenzfahrt [--achsen xyz]     Referenzfahrt ($H, default xyz)\n"
    "  vektor [X Y Z] [--absolut]       Vektor fahren (L1, default -2000 -2000 -2000,\n"
    "                                   relative)\n"
    "  folge                            Befehlsfolge uebertragen\n"
    "  speichern                        Befehlsfolge in Festwertspeicher\n"
    "  dauerbetrieb [--anzahl N]        continuous run (default 1000 frames)\n"
    "  senden TEXT [--eof]              any single frame (CR, or EOF with --eof)\n"
    "  skript FILE|-                    a script: one frame a line with <CR>/<EOF>, an\n"
    "                                   expected reply after a TAB, ';' comments,\n"
    "                                   '!pause MS' (see the README)\n"
    "\n"
    "Exit status: 0 every frame acknowledged (and as expected), 1 a time-out, a reply other\n"
    "than expected or a stop by Ctrl+C, 2 a usage error, 3 the port cannot be opened.\n";

std::mutex ausgabeSperre;

void Drucken(std::FILE* f, const std::string& zeile) {
    std::lock_guard<std::mutex> s(ausgabeSperre);
    std::fputs(zeile.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

std::string Utf8(const std::string& windows1252) {
    return AusWindows1252(windows1252).toStdString();
}

std::string Json(const std::string& utf8) {
    std::string r = "\"";
    for (const unsigned char c : utf8) {
        switch (c) {
            case '"':
                r += "\\\"";
                break;
            case '\\':
                r += "\\\\";
                break;
            default:
                if (c < 0x20) {
                    char h[8];
                    std::snprintf(h, sizeof h, "\\u%04x", c);
                    r += h;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

// Prints what the status bar would show, one line per frame, and counts for the exit status
// and the JSON report.
struct Ausgabe : Beobachter {
    bool json = false;
    bool leise = false;  // the transcript has stdout: its lines say it all
    std::string gesendet, empfangen, speicher = TextLeer;
    bool offen = false;  // a frame whose line is not printed yet
    int rahmen = 0, antworten = 0, zeitueberschreitungen = 0;
    Laufbericht lauf;  // the round trips, for the JSON report
    Zeitpunkt geschrieben{};
    bool rttOffen = false;
    struct Fehler {
        std::string art, text;
        int zeile = 0;
    };
    std::vector<Fehler> fehler;
    std::string boxText, boxDetail;
    bool box = false;

    void Zeile() {
        if (!offen) return;
        offen = false;
        if (json || leise) return;
        Drucken(stdout, "Serial Output: " + Maskieren(gesendet) +
                            "\tSerial Input: " + Maskieren(empfangen) + "\tSpeicher: " + speicher);
    }
    void RahmenGesendet(const std::string&, Zeitpunkt) override {
        Zeile();
        offen = true;
        ++rahmen;
    }
    void Geschrieben(const std::string&, Zeitpunkt t) override {
        geschrieben = t;
        rttOffen = true;
    }
    void Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) override {
        if (art == Leseart::Antwort && rttOffen && !bytes.empty() && bytes.back() == '\r') {
            lauf.rtt.push_back(std::chrono::duration<double, std::milli>(t - geschrieben).count());
            rttOffen = false;
        }
    }
    void AntwortEnde(const std::string&, Warteende e, Zeitpunkt) override {
        if (e == Warteende::MitCR) ++antworten;
        if (e == Warteende::Stille) {
            ++zeitueberschreitungen;
            fehler.push_back({TextKeineQuittierung, Maskieren(gesendet), 0});
        }
        rttOffen = false;
    }
    void PanelGesetzt(int panel, const std::string& text) override {
        if (panel == PanelGesendet) gesendet = text;
        if (panel == PanelEmpfangen) empfangen = text;
        if (panel == PanelSpeicher) speicher = text;
    }
    void Abfrageergebnis(Ergebnisfeld f, const std::string& text) override {
        Zeile();
        if (json || leise) return;
        Drucken(stdout, std::string(Ergebnisname(f)) + ": " + Maskieren(text));
    }
    void Abweichung(int zeile, const std::string& erwartet, const std::string& erhalten) override {
        fehler.push_back({"Abweichung",
                          "erwartet " + Maskieren(erwartet) + ", erhalten " + Maskieren(erhalten),
                          zeile});
        if (!json)
            Drucken(stderr, "varnek_cli: Zeile " + std::to_string(zeile) + ": erwartet " +
                                Maskieren(erwartet) + ", erhalten " + Maskieren(erhalten));
    }
    void Fehlerbox(const std::string& text, const std::string&,
                   const std::string& detail) override {
        box = true;
        boxText = text;
        boxDetail = detail;
    }
    void AblaufEnde(Ablauf, bool abgebrochen, int gesendetAnzahl, Zeitpunkt) override {
        Zeile();
        if (!json && !leise && abgebrochen)
            Drucken(stdout,
                    "Abbruch durch Bediener nach " + std::to_string(gesendetAnzahl) + " Rahmen");
    }
};

Sitzung* laufende = nullptr;
volatile sig_atomic_t unterbrochen = 0;

void Unterbrechen(int) {
    unterbrochen = 1;
    if (laufende != nullptr) {
        // Both are safe in a signal handler: a lock-free store and a write to an eventfd.
        laufende->Abbruch.store(true);
        laufende->Abbruchwecker.Wecken();
    }
}

bool Zahl(const QString& text, int& wert) {
    bool ok = false;
    const qlonglong z = text.toLongLong(&ok);
    if (!ok || z < INT32_MIN || z > INT32_MAX) return false;
    wert = static_cast<int>(z);
    return true;
}

struct Aufruf {
    Auftrag auftrag;
    int laufanzahl = DauerbetriebAnzahl;
};

// The command and its arguments as one command for the session; false and a message for a
// usage error.
bool Uebersetzen(const QStringList& args, const QCommandLineParser& p, Aufruf& aufruf,
                 std::string& fehler) {
    if (args.isEmpty()) {
        fehler = "no command given";
        return false;
    }
    const QString befehl = args[0];
    const QStringList rest = args.mid(1);
    Eingaben e = Eingaben::Startwerte();
    const auto knopf = [&](const char* name) {
        aufruf.auftrag = Auftrag::Knopf(*KnopfbefehlZu(name), e);
        return true;
    };
    const auto hoechstens = [&](int n) {
        if (rest.size() <= n) return true;
        fehler = "too many arguments for " + befehl.toStdString();
        return false;
    };
    // Numbers reach the controller as the window would send them; a value the window could
    // not hold (past 32 bits) is refused here rather than silently clipped.
    const auto feld = [&](int i, Eingabefeld f) {
        if (rest.size() <= i) return true;
        int wert = 0;
        if (!Zahl(rest[i], wert)) {
            fehler = "not a 32-bit number: " + rest[i].toStdString();
            return false;
        }
        e.Feld(f) = std::to_string(wert);
        return true;
    };

    struct Einfach {
        const char* befehl;
        const char* knopf;
    };
    static const Einfach einfach[] = {
        {"version", "VersionsabfrageButton"},
        {"status", "StatusabfrageButton"},
        {"reset", "ResetButton"},
        {"stoppen", "StoppenButton"},
        {"anhalten", "AnhaltenButton"},
        {"pause", "UnterbrechenButton"},
        {"weiterfahrt", "WeiterfahrtButton"},
        {"loeschen", "DelFestwertspeicherButton"},
        {"folge", "BefehlsfolgeButton"},
        {"speichern", "InFestwertspeicherButton"},
    };
    for (const Einfach& x : einfach)
        if (befehl == QLatin1String(x.befehl)) return hoechstens(0) && knopf(x.knopf);

    struct MitZahl {
        const char* befehl;
        const char* knopf;
        Eingabefeld feld;
    };
    static const MitZahl mitZahl[] = {
        {"startgeschw", "StartgeschwButton", Eingabefeld::Startgeschw},
        {"rampenlaenge", "RampenlaengeButton", Eingabefeld::Rampenlaenge},
        {"refoffset", "RefOffsetButton", Eingabefeld::RefOffset},
        {"wartezeit", "WartezeitButton", Eingabefeld::Wartezeit},
    };
    for (const MitZahl& x : mitZahl)
        if (befehl == QLatin1String(x.befehl))
            return hoechstens(1) && feld(0, x.feld) && knopf(x.knopf);

    if (befehl == "endgeschw" || befehl == "bremswinkel") {
        const bool zuerstWinkel = befehl == "bremswinkel";
        if (!hoechstens(2) ||
            !feld(0, zuerstWinkel ? Eingabefeld::Bremswinkel : Eingabefeld::Endgeschw) ||
            !feld(1, zuerstWinkel ? Eingabefeld::Endgeschw : Eingabefeld::Bremswinkel))
            return false;
        if (p.isSet("nur-vektor")) e.Haken_(Kontrollkaestchen::Referenzfahrt) = false;
        if (p.isSet("nur-referenz")) e.Haken_(Kontrollkaestchen::Vektorfahrt) = false;
        return knopf(zuerstWinkel ? "BremswinkelButton" : "EndgeschwButton");
    }
    if (befehl == "position") {
        if (!hoechstens(1)) return false;
        const QString achse = rest.isEmpty() ? QStringLiteral("x") : rest[0].toLower();
        const int i = achse == "x" ? 0 : achse == "y" ? 1 : achse == "z" ? 2 : -1;
        if (i < 0) {
            fehler = "axis must be x, y or z";
            return false;
        }
        e.Eintrag(Auswahlgruppe::Position) = i;
        return knopf("PositionButton");
    }
    if (befehl == "refrichtung") {
        if (!hoechstens(1)) return false;
        const QString r = rest.isEmpty() ? QStringLiteral("negativ") : rest[0];
        if (r != "negativ" && r != "positiv") {
            fehler = "direction must be negativ or positiv";
            return false;
        }
        e.Eintrag(Auswahlgruppe::RefRichtung) = r == "positiv" ? 1 : 0;
        return knopf("RefRichtungButton");
    }
    if (befehl == "ausgang") {
        if (rest.size() != 2) {
            fehler = "usage: ausgang A1..A4 setzen|ruecksetzen";
            return false;
        }
        const QString a = rest[0].toUpper();
        if (a.size() != 2 || a[0] != 'A' || a[1] < '1' || a[1] > '4' ||
            (rest[1] != "setzen" && rest[1] != "ruecksetzen")) {
            fehler = "usage: ausgang A1..A4 setzen|ruecksetzen";
            return false;
        }
        const std::string name =
            std::string(rest[1] == "setzen" ? "Setze" : "Reset") + a.toStdString() + "Button";
        aufruf.auftrag = Auftrag::Knopf(*KnopfbefehlZu(name), e);
        return true;
    }
    if (befehl == "referenzfahrt") {
        if (!hoechstens(0)) return false;
        const QString achsen = p.isSet("achsen") ? p.value("achsen").toLower() : "xyz";
        for (const QChar c : achsen)
            if (c != 'x' && c != 'y' && c != 'z') {
                fehler = "axes must be a selection of x, y and z";
                return false;
            }
        e.Haken_(Kontrollkaestchen::RefX) = achsen.contains('x');
        e.Haken_(Kontrollkaestchen::RefY) = achsen.contains('y');
        e.Haken_(Kontrollkaestchen::RefZ) = achsen.contains('z');
        return knopf("ReferenzButton");
    }
    if (befehl == "vektor") {
        if (!rest.isEmpty() && rest.size() != 3) {
            fehler = "usage: vektor [X Y Z] [--absolut]";
            return false;
        }
        if (!feld(0, Eingabefeld::VektorX) || !feld(1, Eingabefeld::VektorY) ||
            !feld(2, Eingabefeld::VektorZ))
            return false;
        // The window's fields hold seven characters, so its frames always fit; here the
        // numbers may be longer, and a frame past 30 characters is refused before anything
        // is sent. Relative moves leave out the axes that do not move.
        std::size_t laenge = 2;
        const bool absolut = p.isSet("absolut");
        for (const Eingabefeld f :
             {Eingabefeld::VektorX, Eingabefeld::VektorY, Eingabefeld::VektorZ})
            if (absolut || e.Feld(f) != "0") laenge += 2 + e.Feld(f).size();
        if (laenge > MaxBefehlstext) {
            fehler = "the vector frame would have " + std::to_string(laenge) +
                     " characters, a frame carries at most 30";
            return false;
        }
        e.Eintrag(Auswahlgruppe::Vektor) = p.isSet("absolut") ? 1 : 0;
        return knopf("VektorButton");
    }
    if (befehl == "dauerbetrieb") {
        if (!hoechstens(0)) return false;
        if (p.isSet("anzahl") &&
            (!Zahl(p.value("anzahl"), aufruf.laufanzahl) || aufruf.laufanzahl < 1)) {
            fehler = "--anzahl must be a number from 1";
            return false;
        }
        return knopf("DauerbetriebButton");
    }
    if (befehl == "senden") {
        if (rest.size() != 1) {
            fehler = "usage: senden TEXT [--eof]";
            return false;
        }
        const std::string text = NachWindows1252(rest[0]);
        if (text.size() > MaxBefehlstext) {
            fehler = "a frame carries at most 30 characters";
            return false;
        }
        aufruf.auftrag.art = Auftrag::Art::Senden;
        aufruf.auftrag.text = text;
        aufruf.auftrag.abschluss = p.isSet("eof") ? AbschlussEOF : AbschlussCR;
        return true;
    }
    if (befehl == "skript") {
        if (rest.size() != 1) {
            fehler = "usage: skript FILE|-";
            return false;
        }
        QFile f;
        const bool offen = rest[0] == "-" ? f.open(stdin, QIODevice::ReadOnly)
                                          : (f.setFileName(rest[0]), f.open(QIODevice::ReadOnly));
        if (!offen) {
            fehler = "cannot read " + rest[0].toStdString() + ": " + f.errorString().toStdString();
            return false;
        }
        const QByteArray inhalt = f.readAll();
        auto gelesen = SkriptLesen(std::string_view(inhalt.constData(), inhalt.size()));
        if (auto* f2 = std::get_if<Skriptfehler>(&gelesen)) {
            fehler = Fehlertext(*f2);
            return false;
        }
        aufruf.auftrag.art = Auftrag::Art::Skript;
        aufruf.auftrag.skript = std::move(std::get<std::vector<Skriptzeile>>(gelesen));
        return true;
    }
    fehler = "unknown command: " + befehl.toStdString();
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnek_cli"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The Varnek controller's command protocol on a serial line, without a "
                       "window.\n\n") +
        QString::fromLatin1(Befehlsliste));
    p.addHelpOption();
    p.addOption({"port", "COM1..COM4 (VARNEK_COM1.. map them), or a device path.", "PORT", "COM1"});
    p.addOption({"mitschnitt",
                 "Append the transcript of every byte to FILE ('-': standard "
                 "output).",
                 "FILE"});
    p.addOption({"json", "Print one JSON object with the counts at the end."});
    p.addOption({"eof", "senden: end the frame with EOF (0x01) instead of CR."});
    p.addOption({"absolut", "vektor: absolute coordinates."});
    p.addOption({"achsen", "referenzfahrt: the axes, e.g. xz.", "XYZ"});
    p.addOption({"anzahl", "dauerbetrieb: frames to send.", "N"});
    p.addOption({"nur-vektor", "endgeschw/bremswinkel: only #E1 (vector travel)."});
    p.addOption({"nur-referenz", "endgeschw/bremswinkel: only #E2 (reference travel)."});
    p.addPositionalArgument("command", "The command and its arguments (see above).");

    QStringList argumente = app.arguments();
    // "-2000" after vektor is a number: keep such arguments from the option parser.
    QStringList zahlen;
    for (int i = 1; i < argumente.size(); ++i) {
        bool ok = false;
        argumente[i].toLongLong(&ok);
        if (ok && argumente[i].startsWith('-')) {
            zahlen.append(argumente[i]);
            argumente[i] = QStringLiteral("@zahl%1").arg(zahlen.size() - 1);
        }
    }
    if (!p.parse(argumente)) {
        Drucken(stderr, "varnek_cli: " + p.errorText().toStdString());
        return Aufruffehler;
    }
    if (p.isSet("help")) {
        std::fputs(p.helpText().toLocal8Bit().constData(), stdout);
        return Erfolg;
    }
    QStringList args = p.positionalArguments();
    for (QString& a : args)
        if (a.startsWith("@zahl")) a = zahlen.value(a.mid(5).toInt());

    Aufruf aufruf;
    std::string fehler;
    if (!Uebersetzen(args, p, aufruf, fehler)) {
        Drucken(stderr, "varnek_cli: " + fehler + " (varnek_cli --help lists the commands)");
        return Aufruffehler;
    }

    Sitzung s;
    s.Laufanzahl = aufruf.laufanzahl;
    Ausgabe ausgabe;
    ausgabe.json = p.isSet("json");
    s.Anmelden(&ausgabe);
    std::unique_ptr<Mitschnitt> mitschnitt;
    if (p.isSet("mitschnitt")) {
        mitschnitt = std::make_unique<Mitschnitt>();
        const QString ziel = p.value("mitschnitt");
        if (ziel == "-") {
            ausgabe.leise = true;
            mitschnitt->Ausgabe([](const std::vector<std::string>& zeilen) {
                for (const std::string& z : zeilen) Drucken(stdout, z);
            });
        } else {
            std::string grund;
            if (!mitschnitt->DateiOeffnen(ziel.toLocal8Bit().toStdString(), grund)) {
                Drucken(stderr, "varnek_cli: " + grund);
                return Aufruffehler;
            }
        }
        mitschnitt->Schreibfehler(
            [](const std::string& g) { Drucken(stderr, "varnek_cli: " + g); });
        s.Anmelden(mitschnitt.get());
    }

    struct sigaction sa {};
    sa.sa_handler = Unterbrechen;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    laufende = &s;

    s.Ausfuehren(Auftrag::PortAusText(p.value("port").toLocal8Bit().toStdString()));
    int status = Erfolg;
    if (ausgabe.box || s.Zustand.PortOffen != 1) {
        std::string text = Utf8(ausgabe.boxText);
        while (!text.empty() && text.front() == '\n') text.erase(text.begin());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        Drucken(stderr, "varnek_cli: " + text);
        if (!ausgabe.boxDetail.empty()) Drucken(stderr, "varnek_cli: " + Utf8(ausgabe.boxDetail));
        status = Portfehler;
    } else if (!unterbrochen) {
        s.Ausfuehren(aufruf.auftrag);
        ausgabe.Zeile();
        if (unterbrochen) {
            // As the window's stop: the run has ended, now the axes stop.
            s.Abbruch = false;
            s.Abbruchwecker.Leeren();
            s.Melder->Hinweis("Abbruch durch Bediener", Uhr::now());
            protokoll::StoppenButtonClick(s);
            ausgabe.Zeile();
            status = Fehlschlag;
        }
        if (ausgabe.zeitueberschreitungen > 0 || !ausgabe.fehler.empty()) status = Fehlschlag;
    } else {
        status = Fehlschlag;
    }
    laufende = nullptr;
    SchnittstelleSchliessen(s);
    if (mitschnitt) mitschnitt->Ende();

    if (ausgabe.json) {
        const Laufbericht::Quantile q = ausgabe.lauf.Rundlauf();
        std::string j =
            "{\"befehl\":" + Json(args.join(' ').toStdString()) +
            ",\"port\":" + Json(p.value("port").toStdString()) +
            ",\"exit\":" + std::to_string(status) +
            ",\"rahmen\":" + std::to_string(ausgabe.rahmen) +
            ",\"antworten\":" + std::to_string(ausgabe.antworten) +
            ",\"zeitueberschreitungen\":" + std::to_string(ausgabe.zeitueberschreitungen) +
            ",\"abgebrochen\":" + (unterbrochen ? "true" : "false");
        char zahl[64];
        j += ",\"rtt_ms\":{";
        const std::pair<const char*, double> werte[] = {
            {"min", q.min}, {"median", q.median}, {"p99", q.p99}, {"max", q.max}};
        for (std::size_t i = 0; i < 4; ++i) {
            std::snprintf(zahl, sizeof zahl, "%s\"%s\":%.3f", i ? "," : "", werte[i].first,
                          werte[i].second);
            j += zahl;
        }
        j += "},\"fehler\":[";
        for (std::size_t i = 0; i < ausgabe.fehler.size(); ++i) {
            const auto& f = ausgabe.fehler[i];
            j += std::string(i ? "," : "") + "{\"art\":" + Json(f.art) +
                 ",\"text\":" + Json(f.text) +
                 (f.zeile > 0 ? ",\"zeile\":" + std::to_string(f.zeile) : "") + "}";
        }
        if (status == Portfehler)
            j += std::string(ausgabe.fehler.empty() ? "" : ",") +
                 "{\"art\":\"Port\",\"text\":" + Json(Utf8(ausgabe.boxDetail)) + "}";
        j += "]}";
        Drucken(stdout, j);
    }
    return status;
}
