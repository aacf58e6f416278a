// The transcript view over a full ring of 100,000 lines: how long a search through all of it
// and a change of the filter take on the GUI thread (target: within a tenth of a second).
// Prints figures, asserts nothing.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <cstdio>
#include <memory>
#include <vector>

#include "messung.h"
#include "mitschnitt.h"
#include "mitschnittfenster.h"

namespace {

double Ms(QElapsedTimer& uhr) {
    return static_cast<double>(uhr.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int M = Mitschnittfenster::MaxZeilen;
    constexpr int Runden = 11;

    QWidget eigner;
    auto* f = new Mitschnittfenster(&eigner);
    f->resize(880, 680);
    f->show();
    QApplication::processEvents();

    // Lines as a continuous run leaves them: frame, reply, now and then a poll or a remark.
    const char* const arten[] = {"TX", "RX", "TX", "RX", "POLL", "INFO"};
    std::vector<std::string> zeilen;
    zeilen.reserve(M);
    for (int i = 0; i < M; ++i)
        zeilen.push_back(Mitschnitt::Zeile(1766398502417 + i, arten[i % 6],
                                           i % 6 == 0 ? "L1,x4000,y4000,z4000<CR>" : "0<CR>", 0.012,
                                           {}));
    zeilen[1] = Mitschnitt::Zeile(1766398502418, "RX", "Marke<03>", 0.012, {});
    QElapsedTimer uhr;
    uhr.start();
    f->ZeilenAnhaengen(zeilen);
    QApplication::processEvents();
    std::printf("ring filled: %d lines in %.1f ms\n", f->Zeilenzahl(), Ms(uhr));

    // The only match is the second-oldest line; "next" from the match itself goes through all
    // other lines and round to it again.
    auto* text = f->findChild<QLineEdit*>(QStringLiteral("Suchtext"));
    f->SucheUmschalten();
    text->setText(QStringLiteral("marke<03"));
    std::vector<double> suche, filter, hex;
    for (int r = 0; r < Runden; ++r) {
        f->Liste()->setCurrentIndex(f->Liste()->model()->index(1, 0));
        uhr.restart();
        const bool gefunden = f->Weitersuchen(1);
        QApplication::processEvents();
        suche.push_back(Ms(uhr));
        if (!gefunden || f->Liste()->currentIndex().row() != 1) std::printf("search: wrong line\n");
    }
    auto* tx = f->findChild<QCheckBox*>(QStringLiteral("FilterTX"));
    for (int r = 0; r < Runden; ++r) {
        uhr.restart();
        tx->click();  // off, then on again in the next round
        QApplication::processEvents();
        filter.push_back(Ms(uhr));
    }
    std::printf("filter: %d of %d lines shown after the last change\n",
                f->Liste()->model()->rowCount(), f->Zeilenzahl());
    auto* hexSpalte = f->findChild<QCheckBox*>(QStringLiteral("HexSpalte"));
    for (int r = 0; r < Runden; ++r) {
        uhr.restart();
        hexSpalte->click();
        QApplication::processEvents();
        hex.push_back(Ms(uhr));
    }
    const auto zeile = [](const char* was, const std::vector<double>& ms) {
        std::printf("%-36s median %7.2f ms   max %7.2f ms   (%zu runs)\n", was,
                    messung::Perzentil(ms, 50), messung::Perzentil(ms, 100), ms.size());
    };
    zeile("search through 100,000 lines", suche);
    zeile("filter change (TX off/on)", filter);
    zeile("hex column on/off", hex);
    return 0;
}
