#include "fallmitschnitt.h"

#include "klartext.h"
#include "maskierung.h"

Fallmitschnitt::Fallmitschnitt(Zeitpunkt beginn) : mitschnitt_(beginn) {
    mitschnitt_.Ausgabe([this](const std::vector<std::string>& zeilen) {
        std::lock_guard<std::mutex> s(mutex_);
        for (const std::string& z : zeilen) Zeile(z);
    });
}

void Fallmitschnitt::Zeile(const std::string& zeile) {
    const std::string info = Info(zeile);
    if (!offen_) {
        // Lines between cases belong to none.
        if (info.rfind("Fall ", 0) != 0) return;
        faelle_.push_back({info, {}, {}, 0, false});
        offen_ = true;
    }
    Fall& f = faelle_.back();
    if (f.erste.size() < Behalten) {
        f.erste.push_back(zeile);
    } else {
        f.letzte.push_back(zeile);
        if (f.letzte.size() > Behalten) {
            f.letzte.pop_front();
            ++f.ausgelassen;
        }
    }
    if (info.size() > f.anfang.size() && info.rfind(f.anfang + ": ", 0) == 0) {
        offen_ = false;
        f.bestanden = info == f.anfang + ": bestanden";
        if (f.bestanden) {
            f.erste.clear();
            f.erste.shrink_to_fit();
            f.letzte.clear();
        }
    }
}

void Fallmitschnitt::Verteilen(std::vector<Skriptergebnis>& ergebnisse) {
    mitschnitt_.Ende();
    std::lock_guard<std::mutex> s(mutex_);
    std::size_t i = 0;
    for (Skriptergebnis& e : ergebnisse) {
        for (Fallergebnis& f : e.faelle) {
            if (f.urteil == Urteil::Uebersprungen) continue;
            const std::string anfang = InfoText("Fall " + SauberesUtf8(f.name));
            while (i < faelle_.size() && faelle_[i].anfang != anfang) ++i;
            // The transcript ended early (its bound), or this case never ended in it.
            if (i == faelle_.size() || (offen_ && i + 1 == faelle_.size())) return;
            Fall& k = faelle_[i++];
            if (f.urteil == Urteil::Bestanden) continue;
            f.mitschnitt = std::move(k.erste);
            if (k.ausgelassen > 0)
                f.mitschnitt.push_back("… " + std::to_string(k.ausgelassen) +
                                       " Zeilen ausgelassen …");
            f.mitschnitt.insert(f.mitschnitt.end(), k.letzte.begin(), k.letzte.end());
        }
    }
}

std::string Fallmitschnitt::Info(const std::string& zeile) {
    const std::size_t art = zeile.find("\tINFO\t");
    if (art == std::string::npos) return {};
    const std::size_t text = art + 6;
    return zeile.substr(text, zeile.find('\t', text) - text);
}
