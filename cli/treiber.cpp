#include "treiber.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "ausgabe.h"
#include "endstatus.h"
#include "kommando.h"
#include "laufstatistik.h"
#include "maskierung.h"
#include "mitschnitt.h"
#include "praesentator.h"
#include "sitzung.h"
#include "textwandlung.h"
#include "warten.h"

namespace {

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

}  // namespace

class Runner::Innen : public Lauf, private Beobachter {
  public:
    explicit Innen(Ausgabeorte o)
        : drucker_(o),
          ausgabe_(drucker_),
          weckmelder_(wecker_.Deskriptor(), QSocketNotifier::Read) {
        QObject::connect(&weckmelder_, &QSocketNotifier::activated, [this] {
            wecker_.Leeren();
            if (schleife_ != nullptr) schleife_->quit();
        });
    }

    int Laufen(const Befehlszeile& b);
    void Unterbrechen() {
        unterbrochen_ = true;
        if (!s_.Gestartet()) return;
        // As the window's stop, then the end: the loop takes the stop before the close.
        s_.Stoppen();
        s_.Schliessen();
    }

    // Lauf
    void Ausfuehren(const Auftrag& a) override {
        if (unterbrochen_ || !s_.Gestartet()) return;
        // The session is idle here: the previous command has ended.
        s_.Laufanzahl = laufanzahl_;
        laufanzahl_ = DauerbetriebAnzahl;
        int ziel = 0;
        {
            std::lock_guard<std::mutex> s(mutex_);
            ziel = enden_ + 1;
        }
        s_.Auftragen(a);
        Warten([&] { return enden_ >= ziel || beendet_; });
    }
    void Laufanzahl(int n) override { laufanzahl_ = n; }
    bool Unterbrochen() const override { return unterbrochen_; }
    const Allgemeines& Optionen() const override { return optionen_; }
    void Zeile(const std::string& text) override {
        if (!ausgabe_.leise) drucker_.Aus(text);
    }
    void Meldung(const std::string& text) override { drucker_.Fehler(text); }

  private:
    // Runs this thread's event loop until `fertig` holds (read under the lock).
    template <class F>
    void Warten(F fertig) {
        for (;;) {
            {
                std::lock_guard<std::mutex> s(mutex_);
                if (fertig()) return;
            }
            QEventLoop schleife;
            schleife_ = &schleife;
            schleife.exec();
            schleife_ = nullptr;
        }
    }
    // From the session's thread: this thread looks again. An eventfd, not a queued call: the
    // flags it is about are ours and under our lock, and nothing of Qt's is shared across.
    void Wecken() { wecker_.Wecken(); }
    void Auftragsstand(bool laeuft, int) override {
        if (laeuft) return;
        {
            std::lock_guard<std::mutex> s(mutex_);
            ++enden_;
        }
        Wecken();
    }
    void Beendet() override {
        {
            std::lock_guard<std::mutex> s(mutex_);
            beendet_ = true;
        }
        Wecken();
    }
    std::string Bericht(const Befehlszeile& b, int status) const;

    Drucker drucker_;
    Ausgabe ausgabe_;
    Ausgang ausgang_;
    // The figures of every frame since the start: the JSON report's round trips.
    Laufstatistik statistik_;
    std::unique_ptr<Mitschnitt> mitschnitt_;
    Allgemeines optionen_;
    bool unterbrochen_ = false;  // this thread only
    int laufanzahl_ = DauerbetriebAnzahl;
    Wecker wecker_;
    QSocketNotifier weckmelder_;
    QEventLoop* schleife_ = nullptr;
    std::mutex mutex_;
    int enden_ = 0;
    bool beendet_ = false;
    // Last: it ends (and stops calling the observers above) before they go.
    Sitzung s_;
};

int Runner::Innen::Laufen(const Befehlszeile& b) {
    Kommando& k = *b.kommando;
    optionen_ = b.allgemein;
    ausgabe_.json = optionen_.json;
    ausgabe_.leise = optionen_.json || k.EigeneAusgabe();
    if (!wecker_.Gueltig()) {
        drucker_.Fehler("the system gives no wake-up (eventfd): nothing can wait");
        return Fehlschlag;
    }
    if (auto f = k.Vorbereiten()) {
        drucker_.Fehler(f->text);
        return Aufruffehlerstatus;
    }
    if (optionen_.mitschnitt) {
        mitschnitt_ = std::make_unique<Mitschnitt>();
        if (*optionen_.mitschnitt == "-") {
            ausgabe_.leise = true;
            mitschnitt_->AusgabeOeffnen();
        } else {
            std::string grund;
            if (!mitschnitt_->DateiOeffnen(*optionen_.mitschnitt, grund)) {
                drucker_.Fehler(grund);
                return Aufruffehlerstatus;
            }
        }
        mitschnitt_->Schreibfehler([this](const std::string& g) { drucker_.Fehler(g); });
    }
    if (!optionen_.json)
        ausgang_.BeiFehler([this](const Fehlschlagsmeldung& m) {
            // Time-outs show in the frame's line, mismatches have their own.
            if (m.art != "keine Quittierung" && m.art != "Abweichung")
                drucker_.Fehler(m.art + (m.text.empty() ? "" : ": " + m.text));
        });

    int status = Erfolg;
    if (k.BrauchtPort()) {
        ausgabe_.Anmelden(s_);
        s_.Anmelden(&ausgang_);
        s_.Anmelden(&statistik_);
        if (mitschnitt_) s_.Anmelden(mitschnitt_.get());
        k.Anmelden(s_);
        s_.Anmelden(this);
        s_.Starten();
        if (unterbrochen_) Unterbrechen();
        Ausfuehren(Auftrag::PortAusText(optionen_.port));
        if (ausgang_.Ergebnis().portfehler) {
            const auto [text, detail] = ausgabe_.Box();
            drucker_.Fehler(text);
            if (!detail.empty()) drucker_.Fehler(detail);
        } else {
            status = k.Ausfuehren(*this);
        }
        s_.Schliessen();
        Warten([&] { return beendet_; });
        s_.Beenden();
        ausgabe_.Zeile();
    } else {
        status = k.Ausfuehren(*this);
    }
    if (mitschnitt_) mitschnitt_->Ende();

    const int beobachtet = ausgang_.Status(unterbrochen_);
    if (beobachtet == Portfehler || status == Portfehler)
        status = Portfehler;
    else if (beobachtet != Erfolg)
        status = Fehlschlag;
    if (optionen_.json) drucker_.Aus(Bericht(b, status));
    return status;
}

std::string Runner::Innen::Bericht(const Befehlszeile& b, int status) const {
    const Ausgang::Stand e = ausgang_.Ergebnis();
    const Laufbericht::Quantile q = statistik_.Gesamt().Rundlauf();
    std::string befehl;
    for (const std::string& w : b.woerter) befehl += (befehl.empty() ? "" : " ") + w;
    std::string j = "{\"befehl\":" + Json(befehl) + ",\"port\":" + Json(optionen_.port) +
                    ",\"exit\":" + std::to_string(status) +
                    ",\"rahmen\":" + std::to_string(e.rahmen) +
                    ",\"antworten\":" + std::to_string(e.antworten) +
                    ",\"zeitueberschreitungen\":" + std::to_string(e.zeitueberschreitungen) +
                    ",\"abgelehnt\":" + std::to_string(e.abgelehnt) +
                    ",\"abgebrochen\":" + (unterbrochen_ || e.abgebrochen ? "true" : "false");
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
    std::vector<Fehlschlagsmeldung> fehler = e.fehler;
    if (e.portfehler) fehler.push_back({"Port", ausgabe_.Box().second, 0});
    for (std::size_t i = 0; i < fehler.size(); ++i) {
        const auto& f = fehler[i];
        j += std::string(i ? "," : "") + "{\"art\":" + Json(f.art) + ",\"text\":" + Json(f.text) +
             (f.zeile > 0 ? ",\"zeile\":" + std::to_string(f.zeile) : "") + "}";
    }
    return j + "]" + b.kommando->JsonZusatz() + "}";
}

Runner::Runner(Ausgabeorte orte) : innen_(std::make_unique<Innen>(orte)) {}
Runner::~Runner() = default;

int Runner::Laufen(const Befehlszeile& b) {
    return innen_->Laufen(b);
}

void Runner::Unterbrechen() {
    innen_->Unterbrechen();
}

// Signals --------------------------------------------------------------------------------

namespace {

int signalrohr[2] = {-1, -1};
std::atomic<int> signale{0};

void Signal(int nummer) {
    if (signale.fetch_add(1) > 0) {
        // The second: at once, as the signal would have ended the program without us.
        ::signal(nummer, SIG_DFL);
        ::raise(nummer);
        return;
    }
    const int fehler = errno;
    const char c = static_cast<char>(nummer);
    [[maybe_unused]] const ssize_t n = ::write(signalrohr[1], &c, 1);
    errno = fehler;
}

constexpr int Signalarten[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct Signalwache::Notifier {
    std::unique_ptr<QSocketNotifier> n;
};

Signalwache::Signalwache(std::function<void()> beiSignal)
    : notifier_(std::make_unique<Notifier>()), beiSignal_(std::move(beiSignal)) {
    if (signalrohr[0] < 0 && ::pipe2(signalrohr, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signale = 0;
    notifier_->n = std::make_unique<QSocketNotifier>(signalrohr[0], QSocketNotifier::Read);
    QObject::connect(notifier_->n.get(), &QSocketNotifier::activated, [this] {
        char c[16];
        while (::read(signalrohr[0], c, sizeof c) > 0) {
        }
        if (beiSignal_) beiSignal_();
    });
    struct sigaction sa {};
    sa.sa_handler = Signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bereit_ = true;
    for (const int s : Signalarten) bereit_ = ::sigaction(s, &sa, nullptr) == 0 && bereit_;
}

Signalwache::~Signalwache() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int s : Signalarten) ::sigaction(s, &sa, nullptr);
    notifier_->n.reset();
}
