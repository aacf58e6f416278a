// The console side of the benchmarks: the real window, its real handlers, on the port that
// VARNEK_COM1 names. Each mode prints one or more lines of key=value figures.
//   bench_konsole lauf [--zerlegen]   the continuous run (a click on DauerbetriebButton)
//   bench_konsole protokoll           the same run without a window: protocol and link alone
//   bench_konsole stille              a status query that gets no reply
//   bench_konsole fenster             start-up as the program's own entry does it
//   bench_konsole latenz N PYTHON PEER BODEN
//                                     reply latency against an in-process simulator
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messung.h"
#include "protokoll.h"
#include "schnittstelle.h"
#include "textwandlung.h"
#include "varnek_befehle_main.h"
#include "varnek_sim.h"

namespace {

using messung::MonoNs;

std::string Sichtbar(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x21 && c < 0x7f) {
            r += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02x>", c);
            r += hex;
        }
    }
    return r;
}

void WartenBisSichtbar(QWidget& w) {
    QElapsedTimer uhr;
    uhr.start();
    while (uhr.elapsed() < 2000 && (w.windowHandle() == nullptr || !w.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// Forwards every call to the real window and notes when each began and ended, in wall and in
// thread CPU time, so that a frame's time can be split into its steps.
struct Stoppuhr : Anzeige {
    enum Art : char { Panel = 'P', Neu = 'R', Ergebnis = 'E' };
    struct Aufruf {
        Art art;
        int panel;
        bool leer;
        std::int64_t ein, aus;
        double cpuEin, cpuAus;
    };

    explicit Stoppuhr(Anzeige& ziel) : ziel_(ziel) { aufrufe.reserve(20000); }
    std::vector<Aufruf> aufrufe;

    void StatuspanelSetzen(int panel, const std::string& text) override {
        Aufruf a = Beginn(Panel, panel, text.empty());
        ziel_.StatuspanelSetzen(panel, text);
        Ende(a);
    }
    std::string StatuspanelText(int panel) const override { return ziel_.StatuspanelText(panel); }
    void StatusleisteNeuZeichnen() override {
        Aufruf a = Beginn(Neu, -1, false);
        ziel_.StatusleisteNeuZeichnen();
        Ende(a);
    }
    void ErgebnisSetzen(Ergebnisfeld feld, const std::string& text) override {
        Aufruf a = Beginn(Ergebnis, -1, false);
        ziel_.ErgebnisSetzen(feld, text);
        Ende(a);
    }
    std::string FeldText(Eingabefeld feld) const override { return ziel_.FeldText(feld); }
    bool Angehakt(Kontrollkaestchen k) const override { return ziel_.Angehakt(k); }
    int GewaehlterEintrag(Auswahlgruppe g) const override { return ziel_.GewaehlterEintrag(g); }
    void Fehlerbox(const std::string& text, const std::string& titel,
                   const std::string& detail) override {
        ziel_.Fehlerbox(text, titel, detail);
    }

  private:
    Aufruf Beginn(Art art, int panel, bool leer) {
        Aufruf a{art, panel, leer, 0, 0, messung::ThreadCpuS(), 0};
        a.ein = MonoNs();
        return a;
    }
    void Ende(Aufruf& a) {
        a.aus = MonoNs();
        a.cpuAus = messung::ThreadCpuS();
        aufrufe.push_back(a);
    }
    Anzeige& ziel_;
};

// Shows nothing; counts the replies that were shown with their CR.
struct Stumm : Anzeige {
    int antworten = 0;
    void StatuspanelSetzen(int panel, const std::string& text) override {
        if (panel == 3 && text.size() >= 2 && text.compare(text.size() - 2, 2, "CR") == 0)
            ++antworten;
    }
    std::string StatuspanelText(int) const override { return {}; }
    void StatusleisteNeuZeichnen() override {}
    void ErgebnisSetzen(Ergebnisfeld, const std::string&) override {}
    std::string FeldText(Eingabefeld) const override { return {}; }
    bool Angehakt(Kontrollkaestchen) const override { return false; }
    int GewaehlterEintrag(Auswahlgruppe) const override { return -1; }
    void Fehlerbox(const std::string&, const std::string&, const std::string&) override {}
};

// Steps of one frame of the continuous run, in the order the handler takes them.
enum Schritt {
    Senden,         // frame built, written, handed to the line
    FrameZeigen,    // panels 1 and 3 set, status bar repainted
    Zaehler,        // the count panel set and repainted
    WartenBeginn,   // panel 3 cleared
    Warten,         // the reply wait (and the interpreter's loop over the reply)
    AntwortZeigen,  // panels 3/5 set, status bar repainted
    SchrittAnzahl
};
const char* const SchrittName[] = {"write",       "repaint_frame", "count_panel",
                                   "clear_reply", "wait",          "repaint_reply"};

void Zerlegen(const std::vector<Stoppuhr::Aufruf>& a, std::int64_t start, double cpuStart,
              int rahmen) {
    double wand[SchrittAnzahl] = {}, cpu[SchrittAnzahl] = {};
    double neuWand = 0, neuCpu = 0;  // the two status-bar repaints alone
    int gut = 0, ungewohnt = 0;
    std::int64_t vorher = start;
    double cpuVorher = cpuStart;
    std::size_t i = 0;
    while (i < a.size()) {
        // A frame: P1, P3, R, E, P3(""), P3/P5..., R.
        if (!(a[i].art == Stoppuhr::Panel && a[i].panel == 1)) {
            ++ungewohnt;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t r1 = 0, e = 0, q = 0, w = 0, r2 = 0;
        for (; j < a.size() && !(a[j].art == Stoppuhr::Panel && a[j].panel == 1); ++j) {
            if (a[j].art == Stoppuhr::Neu && r1 == 0) {
                r1 = j;
            } else if (a[j].art == Stoppuhr::Ergebnis && e == 0) {
                e = j;
            } else if (a[j].art == Stoppuhr::Panel && a[j].panel == 3 && a[j].leer && e != 0 &&
                       q == 0) {
                q = j;
            } else if (q != 0 && w == 0) {
                w = j;
            }
            if (a[j].art == Stoppuhr::Neu) r2 = j;
        }
        if (r1 == 0 || e == 0 || q == 0 || w == 0 || r2 <= w) {
            ++ungewohnt;
            i = j;
            continue;
        }
        const std::int64_t grenzen[SchrittAnzahl + 1] = {vorher,   a[i].ein, a[r1].aus, a[e].aus,
                                                         a[q].aus, a[w].ein, a[r2].aus};
        const double cpuGrenzen[SchrittAnzahl + 1] = {cpuVorher,   a[i].cpuEin, a[r1].cpuAus,
                                                      a[e].cpuAus, a[q].cpuAus, a[w].cpuEin,
                                                      a[r2].cpuAus};
        for (int s = 0; s < SchrittAnzahl; ++s) {
            wand[s] += static_cast<double>(grenzen[s + 1] - grenzen[s]) * 1e-9;
            cpu[s] += cpuGrenzen[s + 1] - cpuGrenzen[s];
        }
        for (std::size_t k : {r1, r2}) {
            neuWand += static_cast<double>(a[k].aus - a[k].ein) * 1e-9;
            neuCpu += a[k].cpuAus - a[k].cpuEin;
        }
        vorher = a[r2].aus;
        cpuVorher = a[r2].cpuAus;
        ++gut;
        i = j;
    }
    std::printf("zerlegt frames=%d counted=%d odd=%d\n", rahmen, gut, ungewohnt);
    const double n = gut > 0 ? gut : 1;
    for (int s = 0; s < SchrittAnzahl; ++s)
        std::printf("schritt name=%s wall_us=%.2f cpu_us=%.2f\n", SchrittName[s], wand[s] / n * 1e6,
                    cpu[s] / n * 1e6);
    std::printf("schritt name=statusbar_repaints_only wall_us=%.2f cpu_us=%.2f\n",
                neuWand / n * 1e6, neuCpu / n * 1e6);
}

void AuswertenMessen() {
    Stumm stumm;
    Anzeige* alt = Fenster;
    Fenster = &stumm;
    const std::string antwort = "0\r";
    constexpr int n = 200000;
    const double c0 = messung::ThreadCpuS();
    const std::int64_t t0 = MonoNs();
    for (int i = 0; i < n; ++i) AntwortAuswerten(antwort);
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ThreadCpuS();
    Fenster = alt;
    std::printf("schritt name=interpret_alone wall_us=%.3f cpu_us=%.3f\n",
                static_cast<double>(t1 - t0) * 1e-3 / n, (c1 - c0) * 1e6 / n);
}

int Lauf(TMainForm& form, bool zerlegen) {
    std::unique_ptr<Stoppuhr> uhr;
    if (zerlegen) {
        uhr = std::make_unique<Stoppuhr>(form);
        Fenster = uhr.get();
    }
    const double c0 = messung::ProzessCpuS();
    const double tc0 = messung::ThreadCpuS();
    const std::int64_t t0 = MonoNs();
    form.DauerbetriebButton->click();
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ProzessCpuS();
    Fenster = &form;

    const std::string zaehler = NachWindows1252(form.DauerbetriebPanel2->Caption());
    std::printf(
        "konsole frames=%d wall_s=%.6f cpu_s=%.6f cpu_total_s=%.6f maxrss_kb=%ld count=%s "
        "panel1=%s panel3=%s port_open=%d\n",
        DauerbetriebAnzahl, static_cast<double>(t1 - t0) * 1e-9, c1 - c0, c1, messung::MaxRssKb(),
        Sichtbar(zaehler).c_str(), Sichtbar(form.StatuspanelText(1)).c_str(),
        Sichtbar(form.StatuspanelText(3)).c_str(), Zustand.PortOffen);
    if (uhr) {
        Zerlegen(uhr->aufrufe, t0, tc0, DauerbetriebAnzahl);
        AuswertenMessen();
    }
    return 0;
}

// The run's cost without any window: what the protocol and the serial link take by themselves.
int OhneFenster() {
    Stumm stumm;
    Fenster = &stumm;
    IniSerielleSchnittstelle();
    if (Zustand.PortOffen != 1) return 1;
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = MonoNs();
    protokoll::DauerbetriebButtonClick();
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ProzessCpuS();
    std::printf(
        "protokoll frames=%d replies=%d wall_s=%.6f cpu_s=%.6f cpu_total_s=%.6f maxrss_kb=%ld\n",
        DauerbetriebAnzahl, stumm.antworten, static_cast<double>(t1 - t0) * 1e-9, c1 - c0, c1,
        messung::MaxRssKb());
    SchnittstelleSchliessen();
    Fenster = nullptr;
    return 0;
}

int Stille(TMainForm& form) {
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = MonoNs();
    form.StatusabfrageButton->click();
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ProzessCpuS();
    std::printf("konsole wall_s=%.6f cpu_s=%.6f panel3=%s\n", static_cast<double>(t1 - t0) * 1e-9,
                c1 - c0, Sichtbar(form.StatuspanelText(3)).c_str());
    return 0;
}

// Notes the first paint of the main window; the process ends right after it.
struct ErsterFrame : QObject {
    std::int64_t gezeigt = 0;
    bool eventFilter(QObject* ziel, QEvent* e) override {
        if (e->type() == QEvent::Paint && gezeigt == 0) {
            gezeigt = -1;
            // Runs once the whole paint of this pass is done and flushed.
            QTimer::singleShot(0, [this] {
                gezeigt = MonoNs();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(ziel, e);
    }
};

int Latenz(TMainForm& form, int n, const char* python, const char* peer, const char* boden) {
    // The simulator writes each reply right after the responder returns, so the responder's
    // clock reading is the moment the reply's CR goes to the line, within microseconds. It
    // waits first, so that the console is already inside its wait when the reply comes.
    std::mutex mu;
    std::vector<std::int64_t> geschrieben;
    geschrieben.reserve(static_cast<std::size_t>(n) * 3 + 10);
    vsim::Options o;
    o.timeScale = 0;
    vsim::Controller sim(o);
    sim.setResponder([&](const vsim::Frame&) -> std::optional<vsim::Reply> {
        const std::int64_t ziel = MonoNs() + 2000000;
        while (MonoNs() < ziel - 100000) std::this_thread::sleep_for(std::chrono::microseconds(50));
        while (MonoNs() < ziel) {
        }
        std::lock_guard<std::mutex> lk(mu);
        geschrieben.push_back(MonoNs());
        return vsim::Reply{{std::chrono::milliseconds(0), "0\r"}};
    });
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.lastError().c_str());
        return 1;
    }
    ::setenv("VARNEK_COM1", sim.devicePath().c_str(), 1);
    form.OnCreate();
    if (Zustand.PortOffen != 1) return 1;

    std::vector<double> warten, gezeigt;
    int ohneCR = 0;
    for (int i = 0; i < n; ++i) {
        Zustand.Befehlspuffer = DauerbetriebBefehl;
        BefehlSenden(Zustand.Befehlspuffer, AbschlussCR);
        const bool cr = AntwortAbwarten();
        const std::int64_t t1 = MonoNs();
        AntwortAuswerten(Zustand.Befehlspuffer);
        const std::int64_t t2 = MonoNs();
        if (!cr) ++ohneCR;
        std::int64_t t0 = 0;
        {
            std::lock_guard<std::mutex> lk(mu);
            if (geschrieben.size() == static_cast<std::size_t>(i) + 1) t0 = geschrieben.back();
        }
        if (t0 == 0) {
            ++ohneCR;
            continue;
        }
        warten.push_back(static_cast<double>(t1 - t0) * 1e-3);
        gezeigt.push_back(static_cast<double>(t2 - t0) * 1e-3);
    }
    SchnittstelleSchliessen();
    std::printf(
        "latenz who=konsole n=%zu bad=%d p50_us=%.1f p99_us=%.1f max_us=%.1f shown_p50_us=%.1f "
        "shown_p99_us=%.1f\n",
        warten.size(), ohneCR, messung::Perzentil(warten, 50), messung::Perzentil(warten, 99),
        messung::Perzentil(warten, 100), messung::Perzentil(gezeigt, 50),
        messung::Perzentil(gezeigt, 99));
    std::fflush(stdout);

    // The peer and the bare client against the same simulator, one after the other: each
    // prints the clock reading after each reply.
    auto fremd = [&](const char* wer, const QString& programm, const QStringList& argumente) {
        std::size_t anfang;
        {
            std::lock_guard<std::mutex> lk(mu);
            anfang = geschrieben.size();
        }
        QProcess p;
        p.start(programm, argumente);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::printf("latenz who=%s n=0 failed=1\n", wer);
            return;
        }
        const QList<QByteArray> zeilen = p.readAllStandardOutput().split('\n');
        std::vector<double> w;
        std::lock_guard<std::mutex> lk(mu);
        std::size_t k = anfang;
        for (const QByteArray& z : zeilen) {
            if (z.trimmed().isEmpty()) continue;
            if (k >= geschrieben.size()) break;
            w.push_back(static_cast<double>(z.trimmed().toLongLong() - geschrieben[k++]) * 1e-3);
        }
        std::printf("latenz who=%s n=%zu bad=%d p50_us=%.1f p99_us=%.1f max_us=%.1f\n", wer,
                    w.size(), n - static_cast<int>(w.size()), messung::Perzentil(w, 50),
                    messung::Perzentil(w, 99), messung::Perzentil(w, 100));
    };
    const QString gerat = QString::fromStdString(sim.devicePath());
    fremd("peer", QString::fromLocal8Bit(python),
          {QString::fromLocal8Bit(peer), gerat, QStringLiteral("--latency"), QString::number(n)});
    fremd("boden", QString::fromLocal8Bit(boden),
          {gerat, QStringLiteral("--latenz"), QString::number(n)});
    sim.stop();
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::int64_t mainBeginn = MonoNs();
    const std::string modus = argc > 1 ? argv[1] : "";
    if (modus == "fenster") {
        // As the program's own entry does it, with a note of each step's end.
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
        const std::int64_t nachApp = MonoNs();
        TMainForm form;
        const std::int64_t nachFenster = MonoNs();
        form.OnCreate();
        const std::int64_t nachCreate = MonoNs();
        const int offen = Zustand.PortOffen;
        ErsterFrame frame;
        form.installEventFilter(&frame);
        form.showMaximized();
        QTimer::singleShot(5000, [] { QCoreApplication::quit(); });
        QApplication::exec();
        const char* t0text = std::getenv("BENCH_T0_NS");
        const std::int64_t t0 = t0text != nullptr ? std::strtoll(t0text, nullptr, 10) : mainBeginn;
        auto ms = [](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) * 1e-6; };
        std::printf(
            "fenster platform=%s shown_ms=%.3f to_main_ms=%.3f app_ms=%.3f form_ms=%.3f "
            "oncreate_ms=%.3f show_ms=%.3f port_open=%d maxrss_kb=%ld\n",
            QGuiApplication::platformName().toLocal8Bit().constData(),
            frame.gezeigt > 0 ? ms(t0, frame.gezeigt) : -1.0, ms(t0, mainBeginn),
            ms(mainBeginn, nachApp), ms(nachApp, nachFenster), ms(nachFenster, nachCreate),
            frame.gezeigt > 0 ? ms(nachCreate, frame.gezeigt) : -1.0, offen, messung::MaxRssKb());
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
    if (modus == "protokoll") return OhneFenster();
    TMainForm form;
    if (modus == "latenz" && argc >= 6) {
        form.show();
        WartenBisSichtbar(form);
        return Latenz(form, std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    }
    form.OnCreate();
    // At its design size: the offscreen screen is 800 x 600, where a maximised window would be
    // narrower than the layout it is made for.
    form.show();
    WartenBisSichtbar(form);
    if (Zustand.PortOffen != 1) {
        std::fprintf(stderr, "bench_konsole: port %s not open\n", PortGeraet(1).c_str());
        return 1;
    }
    if (modus == "lauf") return Lauf(form, argc > 2 && std::strcmp(argv[2], "--zerlegen") == 0);
    if (modus == "stille") return Stille(form);
    std::fprintf(stderr,
                 "usage: bench_konsole lauf [--zerlegen] | stille | fenster | latenz ...\n");
    return 2;
}
