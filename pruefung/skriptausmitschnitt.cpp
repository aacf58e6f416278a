#include "skriptausmitschnitt.h"

#include <cmath>
#include <vector>

#include "laufstatistik.h"
#include "maskierung.h"
#include "mitschnittleser.h"
#include "rahmenzeile.h"
#include "wirkung.h"

namespace {

constexpr const char* Fluss = "(?:<0[23]>)*";
// One byte as the escapes write it.
constexpr const char* Einheit = "(?:[^<]|<[^>]+>)";

std::string RegexLiteral(const std::string& s) {
    std::string r;
    for (const char c : s) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
        r += c;
    }
    return r;
}

// "YYYY-MM-DD HH:MM:SS.mmm" (the reader has checked the layout) as seconds on a count of
// days: only differences matter.
double WandSekunden(const std::string& w) {
    const auto zahl = [&w](std::size_t von, std::size_t n) {
        int r = 0;
        for (std::size_t i = von; i < von + n; ++i) r = r * 10 + (w[i] - '0');
        return r;
    };
    // Days from the civil date (proleptic Gregorian).
    int j = zahl(0, 4);
    const int m = zahl(5, 2), d = zahl(8, 2);
    j -= m <= 2;
    const int era = (j >= 0 ? j : j - 399) / 400;
    const int jahr = j - era * 400;
    const int tag = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int tage = era * 146097 + jahr * 365 + jahr / 4 - jahr / 100 + tag;
    return tage * 86400.0 + zahl(11, 2) * 3600.0 + zahl(14, 2) * 60.0 + zahl(17, 2) +
           zahl(20, 3) / 1000.0;
}

// As the suites judge a frame: a vector move (the continuous run's too) or a reference run.
bool Bewegt(const std::string& text) {
    return RahmenWirkung(text).art == Wirkung::Art::Fahrt;
}

bool IstLaufname(const std::string& name) {
    for (Ablauf a :
         {Ablauf::Befehlsfolge, Ablauf::Festwertspeicher, Ablauf::Dauerbetrieb, Ablauf::Skript})
        if (name == Ablaufname(a)) return true;
    return false;
}

// The transcript's lines in, the script's lines out; the first reading only counts.
class Umsetzer {
  public:
    Umsetzer(const Skriptumsetzung& wie, std::ostream* aus) : wie_(wie), aus_(aus) {}

    int rahmen = 0, faelle = 0;
    std::string bewegt;  // the first frame that moves an axis, escaped
    std::string von, bis;

    void Zeile(const Mitschnittzeile& z) {
        if (von.empty()) von = z.wand;
        bis = z.wand;
        // The console was started again: t= begins again, or (a short start after a short
        // one) the wall clock moved on by more than t= did.
        const double wand = WandSekunden(z.wand);
        const double schritt = z.t - letztesT_;
        if (start_ == 0 || schritt < -1e-9 ||
            std::fabs((wand - letzteWand_) - schritt) > 0.002 + 0.001 * schritt) {
            Abschliessen();
            ++start_;
            lauf_ = 0;
            Fall("Start " + std::to_string(start_));
            Kommentar("Start " + std::to_string(start_) + " am " + z.wand);
        }
        letztesT_ = z.t;
        letzteWand_ = wand;
        switch (z.art) {
            case Mitschnittzeile::Art::TX:
                Abschliessen();
                offen_ = true;
                rahmen_ = z.inhalt;
                nummer_ = z.nummer;
                antworten_.clear();
                teil_.clear();
                break;
            case Mitschnittzeile::Art::RX:
                if (z.spaet || !offen_) {
                    Abschliessen();
                    Kommentar(std::string(z.spaet ? "sp\xC3\xA4t" : "ohne Rahmen") + ": " +
                              Maskieren(z.inhalt));
                    break;
                }
                teil_ += z.inhalt;
                // The first reply ends where the round trip was taken, a further one (a move's
                // "P") at its CR.
                if (z.rttMs >= 0 || (!antworten_.empty() && z.inhalt.back() == '\r')) {
                    antworten_.push_back(Erwartet(teil_));
                    teil_.clear();
                }
                break;
            case Mitschnittzeile::Art::Poll:
                Abschliessen();
                Kommentar("POLL: " + Maskieren(z.inhalt));
                break;
            case Mitschnittzeile::Art::Info:
                Info(z);
                break;
        }
    }

    void Ende() { Abschliessen(); }

  private:
    void Info(const Mitschnittzeile& z) {
        if (z.stilleS >= 0) {
            if (!offen_) return;
            // The wait ended in silence: nothing came, or a reply without its CR.
            antworten_.push_back(teil_.empty() ? "<->" : Erwartet(teil_));
            teil_.clear();
            return;
        }
        const std::string& text = z.inhalt;
        const auto beginn = text.rfind(" Beginn");
        if (beginn != std::string::npos && beginn + 7 == text.size() &&
            IstLaufname(text.substr(0, beginn))) {
            Abschliessen();
            Fall("Start " + std::to_string(start_) + ", " + text.substr(0, beginn) + " " +
                 std::to_string(++lauf_));
            return;
        }
        const auto ende = text.find(" Ende");
        if (ende != std::string::npos && IstLaufname(text.substr(0, ende))) {
            Abschliessen();
            Fall("Start " + std::to_string(start_) + ", nach " + text.substr(0, ende) + " " +
                 std::to_string(lauf_));
            return;
        }
        if (text.rfind("Port ", 0) == 0 || text.rfind("Abbruch", 0) == 0) {
            Abschliessen();
            Kommentar(text);
        }
    }

    std::string Erwartet(const std::string& antwort) const {
        // A rejection passes a script line only when expected exactly: never a pattern.
        const auto erstes = antwort.find_first_not_of("\x02\x03");
        const bool abgelehnt = erstes != std::string::npos && antwort[erstes] == '?';
        if (!wie_.muster || abgelehnt) return Maskieren(antwort);
        return "<~>" + AntwortMuster(antwort, rahmen_.substr(0, rahmen_.size() - 1));
    }

    void Fall(std::string name) {
        fall_ = std::move(name);
        fallGeschrieben_ = false;
    }

    void Kommentar(const std::string& text) {
        if (aus_) *aus_ << "; " << text << '\n';
    }

    void Abschliessen() {
        if (!offen_) return;
        offen_ = false;
        const char ende = rahmen_.empty() ? '\0' : rahmen_.back();
        const std::string text = rahmen_.empty() ? rahmen_ : rahmen_.substr(0, rahmen_.size() - 1);
        // What a script line cannot send stays a comment: a cut frame, one too long.
        std::string warum;
        const auto gelesen = RahmenzeileLesen(Maskieren(rahmen_));
        if (ende != '\r' && ende != '\x01')
            warum = "ohne Abschlusszeichen";
        else if (const auto* f = std::get_if<Zeilenfehler>(&gelesen))
            warum = Fehlertext(*f);
        if (!warum.empty()) {
            Kommentar("Zeile " + std::to_string(nummer_) + ": Rahmen " + Maskieren(rahmen_) +
                      " nicht als Skriptzeile: " + warum);
            return;
        }
        if (!fallGeschrieben_) {
            fallGeschrieben_ = true;
            ++faelle;
            if (aus_) *aus_ << "!fall " << fall_ << '\n';
        }
        ++rahmen;
        if (bewegt.empty() && Bewegt(text)) bewegt = Maskieren(rahmen_);
        if (!teil_.empty()) Kommentar("Antwort ohne Ende (abgebrochen): " + Maskieren(teil_));
        if (!aus_) return;
        *aus_ << Maskieren(rahmen_);
        for (const std::string& a : antworten_) *aus_ << '\t' << a;
        *aus_ << '\n';
    }

    const Skriptumsetzung& wie_;
    std::ostream* aus_;
    int start_ = 0, lauf_ = 0;
    double letztesT_ = 0;
    double letzteWand_ = 0;
    std::string fall_;
    bool fallGeschrieben_ = false;
    bool offen_ = false;
    std::string rahmen_;  // with its terminator
    std::size_t nummer_ = 0;
    std::vector<std::string> antworten_;
    std::string teil_;
};

}  // namespace

std::string AntwortMuster(const std::string& antwort, const std::string& frage) {
    std::string ohne;
    for (const char c : antwort)
        if (c != '\x02' && c != '\x03') ohne += c;
    const bool cr = !ohne.empty() && ohne.back() == '\r';
    std::string r = Fluss;
    if (frage == "@X" && cr && ohne.size() == 9 && ohne.rfind("@X", 0) == 0) {
        // Six status characters, whatever they are.
        r += "@X" + std::string(Einheit) + "{6}";
    } else if (frage.size() == 3 && frage.rfind("@L", 0) == 0 && cr && ohne.size() >= 4 &&
               ohne.rfind(frage, 0) == 0) {
        // The axis as asked, then a signed number.
        r += "@L" + RegexLiteral(Maskieren(frage.substr(2))) + "[-+ 0-9]*";
    } else {
        // The controller sends 0x02 and 0x03 when its buffer changes, between its replies'
        // writes: before a reply or before its CR.
        const std::string text = cr ? ohne.substr(0, ohne.size() - 1) : ohne;
        std::size_t anfang = 0;
        for (;;) {
            const std::size_t c = text.find('\r', anfang);
            r += RegexLiteral(Maskieren(text.substr(anfang, c - anfang)));
            if (c == std::string::npos) break;
            r += std::string(Fluss) + "<CR>";
            anfang = c + 1;
        }
    }
    if (cr) r += std::string(Fluss) + "<CR>";
    return r;
}

bool SkriptAusMitschnitt(std::istream& ein, const Skriptumsetzung& wie, std::ostream& aus,
                         std::string* fehler) {
    Umsetzer zaehlen(wie, nullptr);
    bool abgeschnitten = false;
    std::string warum;
    if (!MitschnittLesen(
            ein,
            [&](const Mitschnittzeile& z) {
                zaehlen.Zeile(z);
                return true;
            },
            &warum, &abgeschnitten)) {
        if (fehler) *fehler = "kein Mitschnitt: " + warum;
        return false;
    }
    zaehlen.Ende();
    ein.clear();
    ein.seekg(0);
    if (!ein) {
        if (fehler) *fehler = "nicht zweimal lesbar (eine Datei, keine Leitung)";
        return false;
    }
    aus << "; Skript aus dem Mitschnitt " << wie.quelle << '\n';
    aus << "; " << zaehlen.rahmen << " Rahmen in " << zaehlen.faelle << " F\xC3\xA4llen, "
        << zaehlen.von << " bis " << zaehlen.bis << '\n';
    if (zaehlen.bewegt.empty())
        aus << "; bewegt keine Achse\n";
    else
        aus << "; bewegt Achsen (zuerst " << zaehlen.bewegt << ")\n";
    if (wie.muster)
        aus << "; Positions- und Statusantworten als Muster, 02/03 in jeder Antwort wahlfrei\n";
    if (abgeschnitten) aus << "; die letzte Zeile des Mitschnitts ist unvollst\xC3\xA4ndig\n";
    Umsetzer schreiben(wie, &aus);
    MitschnittLesen(
        ein,
        [&](const Mitschnittzeile& z) {
            schreiben.Zeile(z);
            return true;
        },
        &warum);
    schreiben.Ende();
    return true;
}
