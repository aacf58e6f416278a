// varnek_cli: the console's session without a window, for test benches and scripts. The
// command runs on the main thread; Ctrl+C (SIGINT, SIGTERM) cuts it short like the window's
// stop, and "@S" goes out before the report.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "befehlszeile.h"
#include "kommando.h"
#include "maskierung.h"
#include "mitschnitt.h"
#include "praesentator.h"
#include "schnittstelle.h"
#include "sitzung.h"
#include "skript.h"
#include "textwandlung.h"

namespace {

std::mutex ausgabeSperre;

void Drucken(std::FILE* f, const std::string& zeile) {
    std::lock_guard<std::mutex> s(ausgabeSperre);
    std::fputs(zeile.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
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
struct Ausgabe : Beobachter, Anzeigeziel {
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
    bool imSkript = false;

    void Zeile() {
        if (!offen) return;
        offen = false;
        if (json || leise) return;
        Drucken(stdout, "Serial Output: " + Maskieren(gesendet) +
                            "\tSerial Input: " + Maskieren(empfangen) + "\tSpeicher: " + speicher);
    }
    void RahmenGesendet(const Rahmen&, Zeitpunkt) override {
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
    void AntwortEnde(const Antwort& a, Zeitpunkt) override {
        if (a.ende == Warteende::MitCR) ++antworten;
        if (a.ende == Warteende::Stille && !imSkript) {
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
    void SkriptzeileGeprueft(const Zeilenergebnis& z, Zeitpunkt) override {
        if (z.urteil != Urteil::Fehlgeschlagen) return;
        std::string text = "erwartet " + (z.erwartet.empty() ? "eine Antwort" : z.erwartet) +
                           ", erhalten " + (z.erhalten.empty() ? "nichts" : z.erhalten);
        if (z.grund != "andere Antwort als erwartet") text += " (" + z.grund + ")";
        fehler.push_back({"Abweichung", text, z.zeile});
        if (!json) Drucken(stderr, "varnek_cli: Zeile " + std::to_string(z.zeile) + ": " + text);
    }
    // A script judges its own replies: a silence can be what a line expects.
    void AblaufBeginn(Ablauf a, Zeitpunkt) override { imSkript = a == Ablauf::Skript; }
    void Fehlerbox(const std::string& text, const std::string&,
                   const std::string& detail) override {
        box = true;
        boxText = text;
        boxDetail = detail;
    }
    void AblaufEnde(Ablauf, bool abgebrochen, int gesendetAnzahl, Zeitpunkt) override {
        imSkript = false;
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
        laufende->StoppAusSignal();
    }
}

// The runner's driver of the session: the command runs on the main thread.
class Treiber : public Lauf {
  public:
    Treiber(Sitzung& s, Ausgabe& a, const Allgemeines& o) : s_(s), ausgabe_(a), optionen_(o) {}
    void Ausfuehren(const Auftrag& a) override {
        if (unterbrochen) return;
        s_.Ausfuehren(a);
        ausgabe_.Zeile();
    }
    bool Unterbrochen() const override { return unterbrochen != 0; }
    Sitzung& S() override { return s_; }
    const Allgemeines& Optionen() const override { return optionen_; }
    void Zeile(const std::string& text) override {
        if (!ausgabe_.json && !ausgabe_.leise) Drucken(stdout, text);
    }
    void Meldung(const std::string& text) override { Drucken(stderr, "varnek_cli: " + text); }

  private:
    Sitzung& s_;
    Ausgabe& ausgabe_;
    const Allgemeines& optionen_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnek_cli"));

    std::vector<std::string> worte;
    for (int i = 1; i < argc; ++i) worte.emplace_back(argv[i]);
    auto gelesen = BefehlszeileLesen(worte);
    if (auto* f = std::get_if<Aufruffehler>(&gelesen)) {
        Drucken(stderr, "varnek_cli: " + f->text + " (varnek_cli --help lists the commands)");
        return Aufruffehlerstatus;
    }
    const Befehlszeile& b = std::get<Befehlszeile>(gelesen);
    if (b.hilfe) {
        std::fputs(Hilfetext().c_str(), stdout);
        return Erfolg;
    }
    if (auto f = b.kommando->Vorbereiten()) {
        Drucken(stderr, "varnek_cli: " + f->text);
        return Aufruffehlerstatus;
    }

    const Allgemeines& o = b.allgemein;
    Sitzung s;
    Ausgabe ausgabe;
    ausgabe.json = o.json;
    Praesentator praesentator(ausgabe);
    s.Anmelden(&ausgabe);
    s.Anmelden(&praesentator);
    Treiber treiber(s, ausgabe, o);
    if (b.kommando->EigeneAusgabe()) ausgabe.leise = true;
    b.kommando->Anmelden(s);
    std::unique_ptr<Mitschnitt> mitschnitt;
    if (o.mitschnitt) {
        mitschnitt = std::make_unique<Mitschnitt>();
        const std::string& ziel = *o.mitschnitt;
        if (ziel == "-") {
            ausgabe.leise = true;
            mitschnitt->Ausgabe([](const std::vector<std::string>& zeilen) {
                for (const std::string& z : zeilen) Drucken(stdout, z);
            });
        } else {
            std::string grund;
            if (!mitschnitt->DateiOeffnen(ziel, grund)) {
                Drucken(stderr, "varnek_cli: " + grund);
                return Aufruffehlerstatus;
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

    int status = Erfolg;
    if (b.kommando->BrauchtPort()) s.Ausfuehren(Auftrag::PortAusText(o.port));
    if (!b.kommando->BrauchtPort()) {
        status = b.kommando->Ausfuehren(treiber);
    } else if (ausgabe.box || s.PortOffen() != 1) {
        std::string text = Utf8(ausgabe.boxText);
        while (!text.empty() && text.front() == '\n') text.erase(text.begin());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        Drucken(stderr, "varnek_cli: " + text);
        if (!ausgabe.boxDetail.empty()) Drucken(stderr, "varnek_cli: " + Utf8(ausgabe.boxDetail));
        status = Portfehler;
    } else if (!unterbrochen) {
        status = b.kommando->Ausfuehren(treiber);
        ausgabe.Zeile();
        if (unterbrochen) {
            // As the window's stop: the run has ended, now the axes stop.
            s.StoppAusfuehren();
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
        std::string befehl;
        for (const std::string& w : b.woerter) befehl += (befehl.empty() ? "" : " ") + w;
        const Laufbericht::Quantile q = ausgabe.lauf.Rundlauf();
        std::string j =
            "{\"befehl\":" + Json(befehl) + ",\"port\":" + Json(o.port) +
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
        j += "]" + b.kommando->JsonZusatz() + "}";
        Drucken(stdout, j);
    }
    return status;
}
