/*
 * Cuts the run's transcript into pieces and gives them to the cases that did not pass. Verteilen
 * walks results and lines with one index that never goes back, so the results must be in the order
 * they ran.
 */
#include "fallmitschnitt.h"

#include "klartext.h"
#include "maskierung.h"

void Fallmitschnitt::Verteilen(std::vector<Skriptergebnis>& ergebnisse) {
    // Before the lock, since the output callback takes mutex_ too.
    mitschnitt_.Ende();
    std::lock_guard<std::mutex> s(mutex_);
    std::size_t i = 0;
    for (Skriptergebnis& e : ergebnisse) {
        for (Fallergebnis& f : e.faelle) {
            if (f.urteil == Urteil::Uebersprungen) continue;
            const std::string anfang = InfoText("Fall " + SauberesUtf8(f.name));
            while (i < zeilen_.size() && Info(zeilen_[i]) != anfang) ++i;
            const std::size_t von = i;
            while (i < zeilen_.size() && Info(zeilen_[i]).rfind(anfang + ": ", 0) != 0) ++i;
            if (i == zeilen_.size()) return;  // the transcript ended early (its bound)
            if (f.urteil != Urteil::Bestanden)
                f.mitschnitt.assign(zeilen_.begin() + static_cast<std::ptrdiff_t>(von),
                                    zeilen_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            ++i;
        }
    }
}

std::string Fallmitschnitt::Info(const std::string& zeile) {
    const std::size_t art = zeile.find("\tINFO\t");
    if (art == std::string::npos) return {};
    const std::size_t text = art + 6;
    // Without a further tab the count is huge and substr stops at the line's end.
    return zeile.substr(text, zeile.find('\t', text) - text);
}
