#include "mitschnittanschluss.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include "laufdiagramm.h"
#include "mitschnittfenster.h"

namespace {
// Lines go into a shown view at most at the run counter's pace: each hand-over scrolls the
// list and repaints its rows.
constexpr int AbgabeMs = 40;
}  // namespace

// Shared with the writer thread: the view's sink and what waits for the GUI thread.
struct Mitschnittanschluss::Kasten : Mitschnittziel {
    std::mutex mutex;
    std::size_t grenze = 0;
    std::deque<std::string> zeilen;
    std::vector<std::shared_ptr<const Laufbericht>> berichte;
    std::vector<std::string> fehler;
    // An eventfd, as the window's mailbox has: no Qt event is posted from the writer's thread.
    Wecker wecker;
    bool geweckt = false;

    void Wecken() {  // with mutex held
        if (geweckt) return;
        geweckt = true;
        wecker.Wecken();
    }
    void Zeilen(const std::vector<std::string>& neu) override {
        std::lock_guard<std::mutex> sperre(mutex);
        // The view keeps only its newest lines: older ones would drop out at once.
        const std::size_t n = std::min(neu.size(), grenze);
        zeilen.insert(zeilen.end(), neu.end() - static_cast<std::ptrdiff_t>(n), neu.end());
        while (zeilen.size() > grenze) zeilen.pop_front();
        Wecken();
    }
};

Mitschnittanschluss::Mitschnittanschluss(Mitschnitt& mitschnitt, int zeilenGrenze, QObject* eltern)
    : QObject(eltern),
      mitschnitt_(mitschnitt),
      grenze_(static_cast<std::size_t>(std::max(1, zeilenGrenze))),
      kasten_(std::make_shared<Kasten>()),
      melder_(kasten_->wecker.Deskriptor(), QSocketNotifier::Read) {
    kasten_->grenze = grenze_;
    abgabe_.setSingleShot(true);
    connect(&abgabe_, &QTimer::timeout, this, [this] {
        if (ansicht_ != nullptr && ansicht_->isVisible()) Abgeben();
    });
    connect(&melder_, &QSocketNotifier::activated, this, [this] {
        kasten_->wecker.Leeren();
        Eingetroffen();
    });
    // Until a view is built, the transcript keeps raw events and formats none for it.
    mitschnitt_.Verlauf(grenze_);
    // The run chart draws the reports' series.
    mitschnitt_.Reihen(true);
    std::weak_ptr<Kasten> k = kasten_;
    mitschnitt_.Bericht([k](std::shared_ptr<const Laufbericht> b) {
        if (auto kasten = k.lock()) {
            std::lock_guard<std::mutex> sperre(kasten->mutex);
            kasten->berichte.push_back(std::move(b));
            kasten->Wecken();
        }
    });
    mitschnitt_.Schreibfehler([k](const std::string& text) {
        if (auto kasten = k.lock()) {
            std::lock_guard<std::mutex> sperre(kasten->mutex);
            kasten->fehler.push_back(text);
            kasten->Wecken();
        }
    });
}

Mitschnittanschluss::~Mitschnittanschluss() = default;

void Mitschnittanschluss::AnsichtAnschliessen(Mitschnittfenster* ansicht) {
    ansicht_ = ansicht;
    if (letzterBericht_) ansicht_->BerichtZeigen(*letzterBericht_);
    letzterBericht_.reset();
    mitschnitt_.Ansicht(kasten_);
}

void Mitschnittanschluss::DateiGewaehlt(const QString& pfad) {
    pfad_ = pfad;
    // Charts of earlier starts stay: the numbering goes on after the highest there.
    const QFileInfo datei(pfad);
    const QRegularExpression muster(QStringLiteral("^%1\\.lauf(\\d+)\\.png$")
                                        .arg(QRegularExpression::escape(datei.fileName())));
    naechstes_ = 1;
    for (const QString& name : datei.dir().entryList(QDir::Files)) {
        const QRegularExpressionMatch m = muster.match(name);
        if (m.hasMatch()) naechstes_ = std::max(naechstes_, m.captured(1).toInt() + 1);
    }
}

QString Mitschnittanschluss::NaechstesDiagramm() const {
    return QStringLiteral("%1.lauf%2.png").arg(pfad_).arg(naechstes_);
}

void Mitschnittanschluss::DiagrammSichern(const Laufbericht& bericht) {
    // Never over a file already there, whoever wrote it.
    while (QFileInfo::exists(NaechstesDiagramm())) ++naechstes_;
    const QString ziel = NaechstesDiagramm();
    ++naechstes_;
    QImage bild(QSize(800, 360), QImage::Format_RGB32);
    bild.fill(Qt::white);
    {
        QPainter maler(&bild);
        DiagrammZeichnen(maler, bild.rect(), DiagrammAus(bericht));
    }
    const std::string name = QDir::toNativeSeparators(ziel).toStdString();
    if (bild.save(ziel, "PNG"))
        mitschnitt_.Notiz("Diagramm gespeichert: " + name);
    else
        mitschnitt_.Notiz("Diagramm kann nicht gespeichert werden: " + name);
}

void Mitschnittanschluss::Eingetroffen() {
    std::vector<std::shared_ptr<const Laufbericht>> berichte;
    std::vector<std::string> fehler;
    {
        std::lock_guard<std::mutex> sperre(kasten_->mutex);
        kasten_->geweckt = false;
        zeilen_.insert(zeilen_.end(), std::make_move_iterator(kasten_->zeilen.begin()),
                       std::make_move_iterator(kasten_->zeilen.end()));
        kasten_->zeilen.clear();
        berichte.swap(kasten_->berichte);
        fehler.swap(kasten_->fehler);
    }
    // A hidden view gets nothing until it is shown: only the newest lines it keeps wait here
    // (cut back now and then, not at every line).
    if (zeilen_.size() > 2 * grenze_)
        zeilen_.erase(zeilen_.begin(), zeilen_.end() - static_cast<std::ptrdiff_t>(grenze_));
    if (!zeilen_.empty() && ansicht_ != nullptr && ansicht_->isVisible()) {
        const qint64 seit = abgegeben_.isValid() ? abgegeben_.elapsed() : AbgabeMs;
        if (seit >= AbgabeMs)
            Abgeben();
        else if (!abgabe_.isActive())
            abgabe_.start(static_cast<int>(AbgabeMs - seit));
    }
    for (const auto& b : berichte) {
        if (ansicht_ != nullptr)
            ansicht_->BerichtZeigen(*b);
        else
            letzterBericht_ = b;
        if (!pfad_.isEmpty()) DiagrammSichern(*b);
    }
    for (const std::string& f : fehler) emit Schreibfehler(QString::fromStdString(f));
}

void Mitschnittanschluss::Abgeben() {
    if (ansicht_ == nullptr || zeilen_.empty()) return;
    if (zeilen_.size() > grenze_)
        zeilen_.erase(zeilen_.begin(), zeilen_.end() - static_cast<std::ptrdiff_t>(grenze_));
    ansicht_->ZeilenAnhaengen(zeilen_);
    zeilen_.clear();
    abgabe_.stop();
    abgegeben_.start();
}
