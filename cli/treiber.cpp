/*
 * Drives one command from start to exit status. The session works on its own thread and reports
 * through observers; this thread queues a command, then sits in an event loop until the observer
 * side has counted its end and woken it. The counters crossing the threads are kept under one
 * mutex, and the wake-up carries no data of its own. Laufen sets up output and transcript, starts
 * the session, opens the port, runs the command, closes, and only then works out the status.
 */
#include "treiber.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <mutex>

#include "ausgabe.h"
#include "endstatus.h"
#include "jsonbericht.h"
#include "kommando.h"
#include "laufstatistik.h"
#include "maskierung.h"
#include "mitschnitt.h"
#include "praesentator.h"
#include "sitzung.h"
#include "textwandlung.h"
#include "warten.h"

class Runner::Innen : public Sitzungsfuehrung, private Beobachter {
  public:
    explicit Innen(Ausgabeorte o)
        : drucker_(o),
          ausgabe_(drucker_),
          weckmelder_(wecker_.Deskriptor(), QSocketNotifier::Read) {
        // Emptied first, or the descriptor would stay readable and fire again. Quitting the loop
        // decides nothing: Warten tests its condition anew.
        QObject::connect(&weckmelder_, &QSocketNotifier::activated, [this] {
            wecker_.Leeren();
            if (schleife_ != nullptr) schleife_->quit();
        });
    }

    int Laufen(const Befehlszeile& b);
    void Unterbrechen() {
        unterbrochen_ = true;
        // Before the session starts, the flag is all there is to set; Laufen calls this again once
        // it has started.
        if (!s_.Gestartet()) return;
        // As the window's stop, then the end: the loop takes the stop before the close.
        s_.Stoppen();
        s_.Schliessen();
    }

    // Sitzungsfuehrung
    void Ausfuehren(const Auftrag& a) override {
        if (unterbrochen_ || !s_.Gestartet()) return;
        // The session is idle here: the previous command has ended.
        s_.Laufanzahl = laufanzahl_;
        // The count holds for one command: the next one runs with the default unless Laufanzahl is
        // called again.
        laufanzahl_ = DauerbetriebAnzahl;
        int ziel = 0;
        {
            std::lock_guard<std::mutex> s(mutex_);
            // Taken before the command is queued, so an end that comes at once is not missed: with
            // 3 ends so far the wait is for the 4th. `beendet_` releases the wait when the session
            // closes first.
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
        // The condition is tested before sleeping. A wake-up between the test and exec is not
        // lost, as the descriptor stays readable until the loop's notifier empties it.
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
        // The start of a command is of no interest here; just its end moves the count.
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

    // Declared before `ausgabe_`, which is constructed from it.
    Drucker drucker_;
    Ausgabe ausgabe_;
    Endstatus endstatus_;
    // The figures of every frame since the start: the JSON report's round trips.
    Laufstatistik statistik_;
    std::unique_ptr<Mitschnitt> mitschnitt_;
    Allgemeines optionen_;
    bool unterbrochen_ = false;  // this thread only
    int laufanzahl_ = DauerbetriebAnzahl;
    // Declared before the notifier, whose constructor takes this object's descriptor.
    Wecker wecker_;
    QSocketNotifier weckmelder_;
    QEventLoop* schleife_ = nullptr;
    std::mutex mutex_;
    // Counts ended commands over the whole run, the port choice included, and is never reset;
    // guarded by `mutex_`, as is `beendet_`.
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
    // Comes before the transcript is opened, so a usage error of the command leaves no transcript
    // file touched.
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
        endstatus_.BeiFehler([this](const Fehlschlagsmeldung& m) {
            // Time-outs show in the frame's line, mismatches have their own.
            if (m.art != "keine Quittierung" && m.art != "Abweichung")
                drucker_.Fehler(m.art + (m.text.empty() ? "" : ": " + m.text));
        });

    int status = Erfolg;
    if (k.BrauchtPort()) {
        ausgabe_.Anmelden(s_);
        s_.Anmelden(&endstatus_);
        s_.Anmelden(&statistik_);
        if (mitschnitt_) s_.Anmelden(mitschnitt_.get());
        k.Anmelden(s_);
        s_.Anmelden(this);
        s_.Starten();
        // Makes up for a stop that came before the start: the session now gets its stop and close,
        // and Ausfuehren turns away commands from here on.
        if (unterbrochen_) Unterbrechen();
        Ausfuehren(Auftrag::PortAusText(optionen_.port));
        // Without a port the command is not run at all; the status then comes from what
        // `endstatus_` has seen.
        if (endstatus_.Ergebnis().portfehler) {
            const auto [text, detail] = ausgabe_.Box();
            drucker_.Fehler(text);
            if (!detail.empty()) drucker_.Fehler(detail);
        } else {
            status = k.Ausfuehren(*this);
        }
        s_.Schliessen();
        // The session must have reported its end before Beenden is called and the last line is
        // printed.
        Warten([&] { return beendet_; });
        s_.Beenden();
        ausgabe_.Zeile();
    } else {
        status = k.Ausfuehren(*this);
    }
    if (mitschnitt_) mitschnitt_->Ende();

    // A port error outranks everything, then a failure seen in the session, then the command's own
    // status. A command that returns 2 while the session saw a failure ends with 1; with nothing
    // seen, the 2 stands.
    const int beobachtet = endstatus_.Status(unterbrochen_);
    if (beobachtet == Portfehler || status == Portfehler)
        status = Portfehler;
    else if (beobachtet != Erfolg)
        status = Fehlschlag;
    // Comes last, since the report contains the final status.
    if (optionen_.json)
        drucker_.Aus(JsonBericht(b, status, endstatus_.Ergebnis(), statistik_.Gesamt().Rundlauf(),
                                 unterbrochen_, ausgabe_.Box().second));
    return status;
}

Runner::Runner(Ausgabeorte orte) : innen_(std::make_unique<Innen>(orte)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// Innen.
Runner::~Runner() = default;

int Runner::Laufen(const Befehlszeile& b) {
    return innen_->Laufen(b);
}

void Runner::Unterbrechen() {
    innen_->Unterbrechen();
}
