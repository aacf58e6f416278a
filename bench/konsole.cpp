// The console side of the benchmarks: the real window, its session on its own thread, on the
// port that VARNEK_COM1 names. Each mode prints one or more lines of key=value figures.
//   bench_konsole lauf [--zerlegen] [--mitschnitt | --ansicht-versteckt]
//                                     the continuous run (a click on DauerbetriebButton);
//                                     --mitschnitt: the transcript's view shown and its file
//                                     written (to a temporary file); --ansicht-versteckt: the
//                                     view shown once and hidden before the run
//   bench_konsole lang N              N frames through the window with the transcript on:
//                                     peak memory and the GUI thread's largest pause
//   bench_konsole protokoll           the same run without a window: a session on this thread
//   bench_konsole stille              a status query that gets no reply
//   bench_konsole fenster             start-up as the program's own entry does it
//   bench_konsole stopp N [--ser2net] N continuous runs, each stopped after about 50 frames;
//                                     --ser2net: through a ser2net on 127.0.0.1 (rfc2217://)
//   bench_konsole latenz N PYTHON PEER BODEN
//                                     reply latency against an in-process simulator
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maskierung.h"
#include "messung.h"
#include "mitschnittfenster.h"
#include "protokoll.h"
#include "schnittstelle.h"
#include "ser2net.h"
#include "sitzung.h"
#include "sprache.h"
#include "textwandlung.h"
#include "varnek_befehle_main.h"
#include "varnek_sim.h"

namespace {

using messung::MonoNs;

std::int64_t Ns(Zeitpunkt t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool EndetMitCR(const std::string& t) {
    return t.size() >= 2 && t.compare(t.size() - 2, 2, "CR") == 0;
}

// Wakes the GUI thread's event loop from the session's thread, so that a wait below sees
// its condition at once.
void GuiWecken() {
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::QueuedConnection);
}

// Serves the GUI thread's events until `fertig` holds or `ms` have passed. `abfragenMs`: how
// often to look when nothing wakes the loop; 0 only at the limit, for what an observer
// announces with GuiWecken: a poll would be the benchmark's own wake-ups of the GUI thread,
// counted in the window's figures.
template <typename Fn>
bool WartenAuf(Fn fertig, int ms, int abfragenMs = 20) {
    QElapsedTimer uhr;
    uhr.start();
    QTimer wache;  // never sleeps past the time limit
    if (abfragenMs > 0) {
        wache.start(abfragenMs);
    } else {
        wache.setSingleShot(true);
        wache.start(ms + 1);
    }
    while (!fertig()) {
        if (uhr.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void WartenBisSichtbar(QWidget& w) {
    WartenAuf([&] { return w.windowHandle() != nullptr && w.windowHandle()->isExposed(); }, 2000);
    QCoreApplication::processEvents();
}

// Observes the window's session on the session's thread: time stamps of every frame's steps.
// What it collects is read on the GUI thread only once `erledigt` has moved (release/acquire).
struct Stoppuhr : Beobachter, Anzeigeziel {
    // The window's panel texts, as the window's own presenter makes them.
    Praesentator texte{*this};
    struct Rahmenzeit {
        std::int64_t geschrieben = 0, warteBeginn = 0, antwortEnde = 0, antwortGesetzt = 0;
        double cpuGeschrieben = 0, cpuWarteBeginn = 0, cpuAntwortEnde = 0, cpuAntwortGesetzt = 0;
        bool mitCR = false;
    };

    bool threadCpu = false;  // also the session thread's CPU at each step (costs a syscall)
    std::vector<Rahmenzeit> rahmen;
    std::vector<std::int64_t> zaehlerGesetzt;  // [n]: count n handed to the window
    std::int64_t ablaufBeginn = 0, ablaufEnde = 0;
    double cpuAblaufBeginn = 0, cpuAblaufEnde = 0;
    bool abgebrochen = false;
    int gesendet = 0;
    int zaehler = 0;  // the last count handed to the window
    std::string panel3;
    std::int64_t stoppGeschrieben = 0;
    Beobachter::Warteende letztesEnde = Beobachter::Warteende::MitCR;

    std::atomic<bool> offen{false};
    std::atomic<int> gesendetJetzt{0};  // frames of this run so far
    std::atomic<int> erledigt{0};       // commands ended (Auftragsstand(false, 0))
    std::atomic<int> stoppsErledigt{0};

    Stoppuhr() {
        rahmen.reserve(DauerbetriebAnzahl + 10);
        zaehlerGesetzt.reserve(DauerbetriebAnzahl + 10);
    }
    void Zuruecksetzen() {
        rahmen.clear();
        zaehlerGesetzt.clear();
        ablaufBeginn = ablaufEnde = 0;
        abgebrochen = false;
        gesendet = zaehler = 0;
        stoppGeschrieben = 0;
        gesendetJetzt = 0;
    }

    double Cpu() const { return threadCpu ? messung::ThreadCpuS() : 0; }

    void PortGeoeffnet(const std::string&, const std::string&, const Leitungsparameter&,
                       Zeitpunkt) override {
        offen = true;
    }
    void PortGeschlossen(Zeitpunkt) override { offen = false; }
    void PortVerloren(Zeitpunkt) override { offen = false; }
    void PanelGesetzt(int panel, const std::string& text) override {
        if (panel != PanelEmpfangen) return;
        panel3 = text;
        if (rahmen.empty()) return;
        Rahmenzeit& r = rahmen.back();
        if (text.empty() && r.warteBeginn == 0) {
            r.warteBeginn = MonoNs();
            r.cpuWarteBeginn = Cpu();
        } else if (EndetMitCR(text) && r.antwortGesetzt == 0) {
            r.antwortGesetzt = MonoNs();
            r.cpuAntwortGesetzt = Cpu();
        }
    }
    void RahmenGesendet(const Rahmen& frame, Zeitpunkt) override {
        if (frame.Bytes() == "@S\r") {
            stoppGeschrieben = MonoNs();
            return;
        }
        Rahmenzeit r;
        r.geschrieben = MonoNs();
        r.cpuGeschrieben = Cpu();
        rahmen.push_back(r);
        gesendetJetzt.fetch_add(1, std::memory_order_relaxed);
    }
    void AntwortEnde(const Antwort& a, Zeitpunkt) override {
        const Warteende e = a.ende;
        letztesEnde = e;
        if (rahmen.empty() || rahmen.back().antwortEnde != 0) return;
        Rahmenzeit& r = rahmen.back();
        r.antwortEnde = MonoNs();
        r.cpuAntwortEnde = Cpu();
        r.mitCR = e == Warteende::MitCR;
    }
    void ErgebnisGesetzt(Ergebnisfeld feld, const std::string& text) override {
        if (feld != Ergebnisfeld::Dauerbetrieb) return;
        zaehler = std::atoi(text.c_str());
        if (zaehler >= 0 && static_cast<std::size_t>(zaehler) >= zaehlerGesetzt.size())
            zaehlerGesetzt.resize(static_cast<std::size_t>(zaehler) + 1, 0);
        if (zaehler >= 0) zaehlerGesetzt[static_cast<std::size_t>(zaehler)] = MonoNs();
    }
    void AblaufBeginn(Ablauf, Zeitpunkt) override {
        ablaufBeginn = MonoNs();
        cpuAblaufBeginn = messung::ThreadCpuS();
    }
    void AblaufEnde(Ablauf, bool abbruch, int n, Zeitpunkt) override {
        ablaufEnde = MonoNs();
        cpuAblaufEnde = messung::ThreadCpuS();
        abgebrochen = abbruch;
        gesendet = n;
    }
    void Auftragsstand(bool laeuft, int wartend) override {
        if (laeuft || wartend != 0) return;
        if (stoppGeschrieben != 0) stoppsErledigt.fetch_add(1, std::memory_order_release);
        erledigt.fetch_add(1, std::memory_order_release);
        GuiWecken();
    }
};

// Notes every paint of the status bar and of the count panel while it is on, with what the
// window shows then. The window applies a frame's count and its panel texts in one go, so the
// count tells which frame's texts are on screen. A paint of either widget counts: a text equal
// to the one shown needs no paint of the bar, but the count panel is painted anyway.
struct Malzeit : QObject {
    struct Bild {
        std::int64_t t;
        int zaehler;   // the count shown in the window at the paint
        bool antwort;  // panel 3 shows a reply (else the frame's blank, or the wait's)
        bool leiste;   // a paint of the status bar (else of the count panel)
    };
    TMainForm& form;
    bool an = false;
    std::vector<Bild> alle;  // paints of both widgets, in order

    explicit Malzeit(TMainForm& f) : form(f) {
        alle.reserve(40000);
        form.StatusBar1->installEventFilter(this);
        form.DauerbetriebPanel2->installEventFilter(this);
    }
    bool eventFilter(QObject* ziel, QEvent* e) override {
        if (an && e->type() == QEvent::Paint &&
            (ziel == form.StatusBar1 || ziel == form.DauerbetriebPanel2)) {
            alle.push_back({MonoNs(), form.DauerbetriebPanel2->Caption().toInt(),
                            form.StatusBar1->PanelText(PanelEmpfangen).endsWith("CR"),
                            ziel == form.StatusBar1});
        }
        return QObject::eventFilter(ziel, e);
    }
    // The window shows frame n's reply, or a later frame's texts.
    static bool Zeigt(const Bild& b, int n) {
        return b.zaehler > n || (b.zaehler == n && b.antwort);
    }
};

struct Verteilung {
    double p50 = -1, max = -1;
    int n = 0, offen = 0;  // measured; never painted
    int alsText = 0;       // replies that were on screen as text, not only passed by
};

// From each frame's reply handed to the window to the first paint of the status bar that
// shows it (or a later frame's texts).
Verteilung AntwortGemalt(const Stoppuhr& u, const std::vector<Malzeit::Bild>& bilder) {
    std::vector<double> ms;
    Verteilung v;
    std::size_t b = 0;
    for (std::size_t i = 0; i < u.rahmen.size(); ++i) {
        const Stoppuhr::Rahmenzeit& r = u.rahmen[i];
        if (r.antwortGesetzt == 0) continue;
        const int n = static_cast<int>(i) + 1;
        while (b < bilder.size() && !Malzeit::Zeigt(bilder[b], n)) ++b;
        if (b == bilder.size()) {
            ++v.offen;
            continue;
        }
        if (bilder[b].zaehler == n) ++v.alsText;
        ms.push_back(
            static_cast<double>(std::max<std::int64_t>(0, bilder[b].t - r.antwortGesetzt)) * 1e-6);
    }
    v.n = static_cast<int>(ms.size());
    v.p50 = messung::Perzentil(ms, 50);
    v.max = messung::Perzentil(ms, 100);
    return v;
}

// Steps of one frame on the session's thread, in the order it takes them.
void Zerlegen(const Stoppuhr& u, double guiCpuS) {
    double wand[4] = {}, cpu[4] = {};
    int gut = 0;
    for (std::size_t i = 1; i < u.rahmen.size(); ++i) {
        const Stoppuhr::Rahmenzeit& a = u.rahmen[i - 1];
        const Stoppuhr::Rahmenzeit& r = u.rahmen[i];
        if (a.antwortGesetzt == 0 || r.warteBeginn == 0 || r.antwortEnde == 0 ||
            r.antwortGesetzt == 0)
            continue;
        const std::int64_t w[5] = {a.antwortGesetzt, r.geschrieben, r.warteBeginn, r.antwortEnde,
                                   r.antwortGesetzt};
        const double c[5] = {a.cpuAntwortGesetzt, r.cpuGeschrieben, r.cpuWarteBeginn,
                             r.cpuAntwortEnde, r.cpuAntwortGesetzt};
        for (int s = 0; s < 4; ++s) {
            wand[s] += static_cast<double>(w[s + 1] - w[s]) * 1e-9;
            cpu[s] += c[s + 1] - c[s];
        }
        ++gut;
    }
    const char* const namen[] = {"write", "post_frame", "wait", "post_reply"};
    std::printf("zerlegt frames=%zu counted=%d\n", u.rahmen.size(), gut);
    const double n = gut > 0 ? gut : 1;
    for (int s = 0; s < 4; ++s)
        std::printf("schritt name=%s wall_us=%.2f cpu_us=%.2f\n", namen[s], wand[s] / n * 1e6,
                    cpu[s] / n * 1e6);
    const double rahmen = u.rahmen.empty() ? 1 : static_cast<double>(u.rahmen.size());
    std::printf("schritt name=session_thread wall_us=-1 cpu_us=%.2f\n",
                (u.cpuAblaufEnde - u.cpuAblaufBeginn) / rahmen * 1e6);
    std::printf("schritt name=gui_thread wall_us=-1 cpu_us=%.2f\n", guiCpuS / rahmen * 1e6);

    // The interpreter by itself, on a session that nobody observes.
    Sitzung s;
    const std::string antwort = "0\r";
    constexpr int mal = 200000;
    const double c0 = messung::ThreadCpuS();
    const std::int64_t t0 = MonoNs();
    for (int i = 0; i < mal; ++i) AntwortAuswerten(s, antwort);
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ThreadCpuS();
    std::printf("schritt name=interpret_alone wall_us=%.3f cpu_us=%.3f\n",
                static_cast<double>(t1 - t0) * 1e-3 / mal, (c1 - c0) * 1e6 / mal);
}

// Starts the window with its observer `z` (counting ended commands in `erledigt`, the port's
// state in `offen`) registered, and shows it once the start's port is open.
template <class Zaehler>
bool FensterStarten(TMainForm& form, const Zaehler& z) {
    form.OnCreate();
    // The start's port open is a command of the session like any other.
    WartenAuf([&] { return z.erledigt.load(std::memory_order_acquire) >= 1; }, 5000);
    // At its design size: the offscreen screen is 800 x 600, where a maximised window would be
    // narrower than the layout it is made for.
    form.show();
    WartenBisSichtbar(form);
    if (!z.offen) {
        std::fprintf(stderr, "bench_konsole: port %s not open\n", PortGeraet(1).c_str());
        return false;
    }
    return true;
}

// The window with its observer, shown at its design size, the port of the start open.
struct Konsole {
    Stoppuhr uhr;
    TMainForm form;
    std::unique_ptr<Malzeit> mal;

    explicit Konsole(bool threadCpu = false) {
        uhr.threadCpu = threadCpu;
        // Before OnCreate: the observers are fixed once the session's thread runs.
        form.Sitz().Anmelden(&uhr);
        form.Sitz().Anmelden(&uhr.texte);
        mal = std::make_unique<Malzeit>(form);
    }
    bool Starten() { return FensterStarten(form, uhr); }
    // Clicks the button and serves the window until the session has ended the command.
    bool Klick(QPushButton* knopf, int ms) {
        const int vorher = uhr.erledigt.load();
        knopf->click();
        // The observer wakes the loop when the command has ended.
        return WartenAuf([&] { return uhr.erledigt.load(std::memory_order_acquire) > vorher; }, ms,
                         0);
    }
    // After a run: until the last reply is painted (or a while has passed).
    void LetztesBild() {
        const int n = static_cast<int>(uhr.rahmen.size());
        WartenAuf([&] { return !mal->alle.empty() && Malzeit::Zeigt(mal->alle.back(), n); }, 500);
    }
};

// Ticks of a 50 ms timer on the GUI thread: the largest gap between two of them is the
// longest the window could not have answered a click or a key.
struct Taktluecke : QObject {
    QTimer takt;
    std::int64_t letzter = 0;
    double groessteMs = 0;
    int ticks = 0;

    Taktluecke() {
        takt.setTimerType(Qt::PreciseTimer);
        QObject::connect(&takt, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Start() {
        letzter = MonoNs();
        groessteMs = 0;
        takt.start(50);
    }
    void Tick() {
        const std::int64_t t = MonoNs();
        groessteMs = std::max(groessteMs, static_cast<double>(t - letzter) * 1e-6);
        letzter = t;
        ++ticks;
    }
    // The largest gap since the last call, the one up to now included; starts a new stretch.
    double Abschnitt() {
        Tick();
        const double g = groessteMs;
        groessteMs = 0;
        return g;
    }
};

long VmRssKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char zeile[256];
    long kb = -1;
    while (std::fgets(zeile, sizeof zeile, f) != nullptr)
        if (std::strncmp(zeile, "VmRSS:", 6) == 0) kb = std::atol(zeile + 6);
    std::fclose(f);
    return kb;
}

// The transcript on: its view shown and its file written, into a temporary folder that also
// takes the chart the window saves beside the file, and goes with it at the end.
struct Mitschnittan {
    QTemporaryDir ordner;
    QString datei;

    bool Einschalten(TMainForm& f) {
        if (!ordner.isValid()) return false;
        datei = ordner.filePath(QStringLiteral("mitschnitt.txt"));
        QString grund;
        if (!f.MitschnittDatei(datei, grund)) {
            std::fprintf(stderr, "bench_konsole: %s\n", grund.toLocal8Bit().constData());
            return false;
        }
        if (!f.Ansicht()->isVisible()) f.AnsichtUmschalten();
        WartenBisSichtbar(*f.Ansicht());
        return f.Ansicht()->isVisible();
    }
    long long Bytes() const { return QFileInfo(datei).size(); }
};

// The view shows the report of the run that has ended (the window hands it over with the
// chart once the transcript's writer has it).
bool BerichtDa(TMainForm& f) {
    const auto* l = f.Ansicht()->findChild<QLabel*>(QStringLiteral("Berichtzeilen"));
    return l != nullptr && l->text() != QStringLiteral("Noch kein Lauf");
}

int Lauf(bool zerlegen, bool mitschnitt, bool versteckt) {
    Konsole k(zerlegen);
    if (!k.Starten()) return 1;
    Stoppuhr& u = k.uhr;
    // Without the transcript: no file and the view hidden. As the console starts on a small
    // screen, the view is not even built; `versteckt`: it was shown once and hidden again.
    Mitschnittan aufnahme;
    if (mitschnitt) {
        if (!aufnahme.Einschalten(k.form)) return 1;
    } else if (versteckt) {
        if (!k.form.Ansicht()->isVisible()) k.form.AnsichtUmschalten();
        WartenBisSichtbar(*k.form.Ansicht());
        k.form.AnsichtUmschalten();
        if (k.form.Ansicht()->isVisible()) return 1;
    } else if (auto* a = k.form.findChild<Mitschnittfenster*>(); a != nullptr && a->isVisible()) {
        k.form.AnsichtUmschalten();
    }
    Taktluecke luecke;
    luecke.Start();
    k.mal->an = true;
    const double c0 = messung::ProzessCpuS();
    const double g0 = messung::ThreadCpuS();
    const std::int64_t t0 = MonoNs();
    const bool ende = k.Klick(k.form.DauerbetriebButton, 600000);
    const double c1 = messung::ProzessCpuS();
    const double g1 = messung::ThreadCpuS();
    const std::int64_t t1 = u.ablaufEnde > 0 ? u.ablaufEnde : MonoNs();
    const double lueckeMs = luecke.Abschnitt();
    // Paints of the run only: up to its end.
    std::size_t malungen = 0;
    for (const Malzeit::Bild& b : k.mal->alle)
        if (b.leiste && b.t <= t1) ++malungen;
    k.LetztesBild();
    k.mal->an = false;

    int antworten = 0;
    for (const Stoppuhr::Rahmenzeit& r : u.rahmen) antworten += r.mitCR ? 1 : 0;
    const double wand = static_cast<double>(t1 - t0) * 1e-9;
    const Verteilung gemalt = AntwortGemalt(u, k.mal->alle);
    std::printf(
        "konsole frames=%zu replies=%d ended=%d wall_s=%.6f cpu_s=%.6f cpu_total_s=%.6f "
        "maxrss_kb=%ld count=%s panel1=%s panel3=%s port_open=%d session_cpu_s=%.6f "
        "gui_cpu_s=%.6f bar_paints=%zu bar_paints_per_s=%.1f paint_p50_ms=%.3f "
        "paint_max_ms=%.3f paint_n=%d paint_unseen=%d paint_as_text=%d\n",
        u.rahmen.size(), antworten, ende ? 1 : 0, wand, c1 - c0, c1, messung::MaxRssKb(),
        Maskieren(NachWindows1252(k.form.DauerbetriebPanel2->Caption())).c_str(),
        Maskieren(NachWindows1252(k.form.StatusBar1->PanelText(PanelGesendet))).c_str(),
        Maskieren(NachWindows1252(k.form.StatusBar1->PanelText(PanelEmpfangen))).c_str(),
        u.offen.load() ? 1 : 0, u.cpuAblaufEnde - u.cpuAblaufBeginn, g1 - g0, malungen,
        wand > 0 ? static_cast<double>(malungen) / wand : -1.0, gemalt.p50, gemalt.max, gemalt.n,
        gemalt.offen, gemalt.alsText);
    if (mitschnitt) {
        const bool da = WartenAuf([&] { return BerichtDa(k.form); }, 10000);
        const std::int64_t t2 = MonoNs();
        std::printf("mitschnitt view=%d file_bytes=%lld view_lines=%d report_ms=%.1f\n",
                    k.form.Ansicht()->isVisible() ? 1 : 0, aufnahme.Bytes(),
                    k.form.Ansicht()->Zeilenzahl(),
                    da ? static_cast<double>(t2 - t1) * 1e-6 : -1.0);
    }
    std::printf("takt gap_max_ms=%.1f\n", lueckeMs);
    if (zerlegen) Zerlegen(u, g1 - g0);
    return 0;
}

// Counts what a long run needs, without keeping anything per frame.
struct Laufzaehler : Beobachter {
    std::atomic<bool> offen{false};
    std::atomic<int> erledigt{0};
    std::atomic<long> antworten{0};
    std::atomic<std::int64_t> ablaufEnde{0};
    int gesendet = 0;

    void PortGeoeffnet(const std::string&, const std::string&, const Leitungsparameter&,
                       Zeitpunkt) override {
        offen = true;
    }
    void PortGeschlossen(Zeitpunkt) override { offen = false; }
    void PortVerloren(Zeitpunkt) override { offen = false; }
    void AntwortEnde(const Antwort& a, Zeitpunkt) override {
        if (a.ende == Warteende::MitCR) antworten.fetch_add(1, std::memory_order_relaxed);
    }
    void AblaufEnde(Ablauf, bool, int n, Zeitpunkt) override {
        gesendet = n;
        ablaufEnde = MonoNs();
    }
    void Auftragsstand(bool laeuft, int wartend) override {
        if (laeuft || wartend != 0) return;
        erledigt.fetch_add(1, std::memory_order_release);
        GuiWecken();
    }
};

// N frames through the window, the transcript's view open and its file written: the
// process's memory and the GUI thread's largest pause, during the run and after it, while
// the report and its chart of N points are made and drawn.
int Lang(int n) {
    TMainForm form;
    Laufzaehler z;
    form.Sitz().Anmelden(&z);
    form.Sitz().Laufanzahl = n;
    if (!FensterStarten(form, z)) return 1;
    Mitschnittan aufnahme;
    if (!aufnahme.Einschalten(form)) return 1;
    const long rssVorher = VmRssKb();
    long rssSpitze = rssVorher;
    Taktluecke luecke;
    // Resident memory now and then on the GUI thread, to tell where it peaks.
    QTimer rss;
    QObject::connect(&rss, &QTimer::timeout, [&] { rssSpitze = std::max(rssSpitze, VmRssKb()); });
    rss.start(250);
    luecke.Start();
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = MonoNs();
    const int vorher = z.erledigt.load();
    form.DauerbetriebButton->click();
    const bool ende =
        WartenAuf([&] { return z.erledigt.load(std::memory_order_acquire) > vorher; }, 1800000);
    const std::int64_t t1 = z.ablaufEnde > 0 ? z.ablaufEnde.load() : MonoNs();
    const double c1 = messung::ProzessCpuS();
    const double lueckeLauf = luecke.Abschnitt();
    const long rssLauf = std::max(rssSpitze, VmRssKb());
    const bool da = WartenAuf([&] { return BerichtDa(form); }, 120000);
    const std::int64_t t2 = MonoNs();
    // A second more for the chart's paint, which comes with the next refresh.
    WartenAuf([] { return false; }, 1000);
    const double lueckeNach = luecke.Abschnitt();
    const long rssNach = VmRssKb();
    const double wand = static_cast<double>(t1 - t0) * 1e-9;
    std::printf(
        "lang frames=%d replies=%ld ended=%d wall_s=%.3f fps=%.0f cpu_s=%.3f maxrss_kb=%ld "
        "rss_start_kb=%ld rss_run_kb=%ld rss_after_kb=%ld gap_run_ms=%.1f gap_after_ms=%.1f "
        "ticks=%d report_ms=%.1f file_bytes=%lld view_lines=%d view=%d\n",
        z.gesendet, z.antworten.load(), ende ? 1 : 0, wand, wand > 0 ? z.gesendet / wand : -1.0,
        c1 - c0, messung::MaxRssKb(), rssVorher, rssLauf, rssNach, lueckeLauf, lueckeNach,
        luecke.ticks, da ? static_cast<double>(t2 - t1) * 1e-6 : -1.0, aufnahme.Bytes(),
        form.Ansicht()->Zeilenzahl(), form.Ansicht()->isVisible() ? 1 : 0);
    return 0;
}

// Counts the replies that ended with their CR.
struct Antwortzaehler : Beobachter {
    int antworten = 0;
    void AntwortEnde(const Antwort& a, Zeitpunkt) override {
        if (a.ende == Warteende::MitCR) ++antworten;
    }
};

// The run's cost without any window: what the protocol and the serial link take by themselves.
int OhneFenster() {
    Sitzung s;
    Antwortzaehler z;
    s.Anmelden(&z);
    IniSerielleSchnittstelle(s);
    if (s.PortOffen() != 1) return 1;
    const Auftrag lauf =
        Auftrag::Knopf(*KnopfbefehlZu("DauerbetriebButton"), Eingaben::Startwerte());
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = MonoNs();
    s.Ausfuehren(lauf);
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ProzessCpuS();
    std::printf(
        "protokoll frames=%ld replies=%d wall_s=%.6f cpu_s=%.6f cpu_total_s=%.6f maxrss_kb=%ld\n",
        s.GesendeteRahmen(), z.antworten, static_cast<double>(t1 - t0) * 1e-9, c1 - c0, c1,
        messung::MaxRssKb());
    SchnittstelleSchliessen(s);
    return 0;
}

int Stille() {
    Konsole k;
    if (!k.Starten()) return 1;
    const double c0 = messung::ProzessCpuS();
    const std::int64_t t0 = MonoNs();
    k.Klick(k.form.StatusabfrageButton, 10000);
    const std::int64_t t1 = MonoNs();
    const double c1 = messung::ProzessCpuS();
    std::printf("konsole wall_s=%.6f cpu_s=%.6f panel3=%s silence=%d\n",
                static_cast<double>(t1 - t0) * 1e-9, c1 - c0, Maskieren(k.uhr.panel3).c_str(),
                k.uhr.letztesEnde == Beobachter::Warteende::Stille ? 1 : 0);
    return 0;
}

// The simulated controller at full speed, its device made COM1 of this process; `einrichten`
// shapes it before it starts. Null, and why on standard error, when it does not start.
std::unique_ptr<vsim::Controller> SimulatorAlsCom1(
    const std::function<void(vsim::Controller&)>& einrichten) {
    vsim::Options o;
    o.timeScale = 0;
    auto sim = std::make_unique<vsim::Controller>(o);
    einrichten(*sim);
    if (!sim->start()) {
        std::fprintf(stderr, "simulator: %s\n", sim->lastError().c_str());
        return nullptr;
    }
    ::setenv("VARNEK_COM1", sim->devicePath().c_str(), 1);
    return sim;
}

// N runs, each stopped by a click on StoppenButton once about 50 frames have gone out: from
// the click to the simulator receiving "@S" CR.
int Stopp(int n, bool fern) {
    // A small reply delay makes the run last long enough to be stopped in the middle.
    const auto simulator = SimulatorAlsCom1(
        [](vsim::Controller& s) { s.setReplyDelay(std::chrono::milliseconds(2)); });
    if (!simulator) return 1;
    vsim::Controller& sim = *simulator;
    Ser2net ser2net;
    if (fern) {
        std::string warum;
        if (!ser2net.Starten({{sim.devicePath(), true}}, warum)) {
            std::fprintf(stderr, "ser2net: %s\n", warum.c_str());
            return 1;
        }
        ::setenv("VARNEK_COM1", ser2net.Url(0).c_str(), 1);
    }
    Konsole k;
    if (!k.Starten()) return 1;
    std::vector<double> draht, geschrieben;
    int fehler = 0, abgebrochen = 0;
    std::vector<int> rahmen;
    for (int i = 0; i < n; ++i) {
        k.uhr.Zuruecksetzen();
        sim.clearFrames();
        const int stopps = k.uhr.stoppsErledigt.load();
        k.form.DauerbetriebButton->click();
        if (!WartenAuf([&] { return k.uhr.gesendetJetzt.load() >= 50; }, 10000)) {
            ++fehler;
            break;
        }
        const std::int64_t t0 = MonoNs();
        k.form.StoppenButton->click();
        if (!WartenAuf(
                [&] { return k.uhr.stoppsErledigt.load(std::memory_order_acquire) > stopps; },
                10000)) {
            ++fehler;
            break;
        }
        std::int64_t tDraht = 0;
        for (const vsim::Frame& f : sim.frames())
            if (f.text == "@S" && f.terminator == '\r' && Ns(f.time) >= t0) {
                tDraht = Ns(f.time);
                break;
            }
        if (tDraht == 0) {
            ++fehler;
            continue;
        }
        draht.push_back(static_cast<double>(tDraht - t0) * 1e-6);
        geschrieben.push_back(static_cast<double>(k.uhr.stoppGeschrieben - t0) * 1e-6);
        abgebrochen += k.uhr.abgebrochen ? 1 : 0;
        rahmen.push_back(k.uhr.gesendet);
        // The stop's own acknowledgement comes late; it is taken in before the next frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> gesendet(rahmen.begin(), rahmen.end());
    std::printf(
        "stopp%s n=%zu failed=%d stopped_runs=%d wire_p50_ms=%.3f wire_max_ms=%.3f "
        "written_p50_ms=%.3f written_max_ms=%.3f frames_min=%.0f frames_max=%.0f\n",
        fern ? "_ser2net" : "", draht.size(), fehler, abgebrochen, messung::Perzentil(draht, 50),
        messung::Perzentil(draht, 100), messung::Perzentil(geschrieben, 50),
        messung::Perzentil(geschrieben, 100), messung::Perzentil(gesendet, 0),
        messung::Perzentil(gesendet, 100));
    sim.stop();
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
                // Not quit(): that would ask the window to close, and it waits for its session.
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(ziel, e);
    }
};

int Latenz(int n, const char* python, const char* peer, const char* boden) {
    // The simulator writes each reply right after the responder returns, so the responder's
    // clock reading is the moment the reply's CR goes to the line, within microseconds. It
    // waits first, so that the console is already inside its wait when the reply comes.
    std::mutex mu;
    std::vector<std::int64_t> geschrieben;
    geschrieben.reserve(static_cast<std::size_t>(n) * 3 + 10);
    const auto simulator = SimulatorAlsCom1([&](vsim::Controller& s) {
        s.setResponder([&](const vsim::Frame&) -> std::optional<vsim::Reply> {
            const std::int64_t ziel = MonoNs() + 2000000;
            while (MonoNs() < ziel - 100000)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            while (MonoNs() < ziel) {
            }
            std::lock_guard<std::mutex> lk(mu);
            geschrieben.push_back(MonoNs());
            return vsim::Reply{{std::chrono::milliseconds(0), "0\r"}};
        });
    });
    if (!simulator) return 1;
    vsim::Controller& sim = *simulator;

    {
        // The console's run of frames: the session's wait returns on its own thread.
        Konsole k;
        if (!k.Starten()) return 1;
        k.mal->an = true;
        k.Klick(k.form.DauerbetriebButton, 120000);
        k.LetztesBild();
        k.mal->an = false;
        const Stoppuhr& u = k.uhr;
        std::vector<double> warten, gezeigt, gemalt;
        int ohneCR = 0;
        std::lock_guard<std::mutex> lk(mu);
        std::size_t b = 0;
        const auto& bilder = k.mal->alle;
        for (std::size_t i = 0; i < u.rahmen.size() && static_cast<int>(i) < n; ++i) {
            const Stoppuhr::Rahmenzeit& r = u.rahmen[i];
            if (!r.mitCR || i >= geschrieben.size()) {
                ++ohneCR;
                continue;
            }
            const std::int64_t t0 = geschrieben[i];
            warten.push_back(static_cast<double>(r.antwortEnde - t0) * 1e-3);
            gezeigt.push_back(static_cast<double>(r.antwortGesetzt - t0) * 1e-3);
            const int nr = static_cast<int>(i) + 1;
            while (b < bilder.size() && !Malzeit::Zeigt(bilder[b], nr)) ++b;
            if (b < bilder.size()) gemalt.push_back(static_cast<double>(bilder[b].t - t0) * 1e-6);
        }
        std::printf(
            "latenz who=konsole n=%zu bad=%d p50_us=%.1f p99_us=%.1f max_us=%.1f "
            "shown_p50_us=%.1f shown_p99_us=%.1f painted_p50_ms=%.2f painted_max_ms=%.2f\n",
            warten.size(), ohneCR, messung::Perzentil(warten, 50), messung::Perzentil(warten, 99),
            messung::Perzentil(warten, 100), messung::Perzentil(gezeigt, 50),
            messung::Perzentil(gezeigt, 99), messung::Perzentil(gemalt, 50),
            messung::Perzentil(gemalt, 100));
        std::fflush(stdout);
        geschrieben.clear();
    }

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
        QString ohneDeutsch;
        QtAufDeutsch(ohneDeutsch);
        const std::int64_t nachApp = MonoNs();
        Stoppuhr uhr;
        TMainForm form;
        form.Sitz().Anmelden(&uhr);
        form.Sitz().Anmelden(&uhr.texte);
        const std::int64_t nachFenster = MonoNs();
        std::int64_t gestartet = 0;
        ErsterFrame frame;
        // The form's first paint: the main window itself paints nothing of its own (the form,
        // the status bar and the dock cover it).
        form.Formular()->installEventFilter(&frame);
        QObject::connect(&form, &TMainForm::StartErledigt, &form, [&] {
            gestartet = MonoNs();
            form.showMaximized();
        });
        form.OnCreate();
        QTimer::singleShot(5000, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        const char* t0text = std::getenv("BENCH_T0_NS");
        const std::int64_t t0 = t0text != nullptr ? std::strtoll(t0text, nullptr, 10) : mainBeginn;
        auto ms = [](std::int64_t a, std::int64_t b) { return static_cast<double>(b - a) * 1e-6; };
        const bool gemalt = frame.gezeigt > 0 && gestartet > 0;
        std::printf(
            "fenster platform=%s shown_ms=%.3f to_main_ms=%.3f app_ms=%.3f form_ms=%.3f "
            "oncreate_ms=%.3f show_ms=%.3f port_open=%d maxrss_kb=%ld\n",
            QGuiApplication::platformName().toLocal8Bit().constData(),
            gemalt ? ms(t0, frame.gezeigt) : -1.0, ms(t0, mainBeginn), ms(mainBeginn, nachApp),
            ms(nachApp, nachFenster), gestartet > 0 ? ms(nachFenster, gestartet) : -1.0,
            gemalt ? ms(gestartet, frame.gezeigt) : -1.0, uhr.offen.load() ? 1 : 0,
            messung::MaxRssKb());
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
    if (modus == "protokoll") return OhneFenster();
    if (modus == "latenz" && argc >= 6)
        return Latenz(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    if (modus == "stopp")
        return Stopp(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20,
                     argc > 3 && std::strcmp(argv[3], "--ser2net") == 0);
    if (modus == "lauf") {
        bool zerlegen = false, mitschnitt = false, versteckt = false;
        for (int i = 2; i < argc; ++i) {
            zerlegen = zerlegen || std::strcmp(argv[i], "--zerlegen") == 0;
            mitschnitt = mitschnitt || std::strcmp(argv[i], "--mitschnitt") == 0;
            versteckt = versteckt || std::strcmp(argv[i], "--ansicht-versteckt") == 0;
        }
        return Lauf(zerlegen, mitschnitt, versteckt);
    }
    if (modus == "lang") return Lang(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000);
    if (modus == "stille") return Stille();
    std::fprintf(stderr,
                 "usage: bench_konsole lauf [--zerlegen] [--mitschnitt] | lang N | protokoll | "
                 "stille | fenster | stopp N [--ser2net] | latenz N PYTHON PEER BODEN\n");
    return 2;
}
