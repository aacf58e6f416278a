// varnek_cli: the console's session without a window, for test benches and scripts.
#include <QCoreApplication>
#include <cstdio>

#include "befehlszeile.h"
#include "kommando.h"
#include "signalwache.h"
#include "treiber.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnek_cli"));

    std::vector<std::string> worte;
    for (int i = 1; i < argc; ++i) worte.emplace_back(argv[i]);
    const auto gelesen = BefehlszeileLesen(worte);
    if (const auto* f = std::get_if<Aufruffehler>(&gelesen)) {
        std::fprintf(stderr, "varnek_cli: %s (varnek_cli --help lists the commands)\n",
                     f->text.c_str());
        return Aufruffehlerstatus;
    }
    const Befehlszeile& b = std::get<Befehlszeile>(gelesen);
    if (b.hilfe) {
        std::fputs(Hilfetext().c_str(), stdout);
        return Erfolg;
    }
    Runner runner;
    // Ctrl+C, a kill or a hang-up of the terminal: the run ends as after the window's stop.
    Signalwache wache([&runner] { runner.Unterbrechen(); });
    if (!wache.Bereit()) std::fputs("varnek_cli: signals cannot be caught\n", stderr);
    return runner.Laufen(b);
}
