#include "skriptelesen.h"

#include "skriptdatei.h"

namespace {

// A script that sends nothing tests nothing: a truncated or emptied file must not pass.
bool OhneRahmen(const Skript& s) {
    for (const Skriptfall& f : s.faelle)
        for (const auto* zeilen : {&f.zeilen, &f.aufraeumen})
            for (const Skriptzeile& z : *zeilen)
                if (z.art == Skriptzeile::Art::Rahmen) return false;
    return true;
}

}  // namespace

std::optional<Aufruffehler> SkripteLesen(const std::vector<std::string>& dateien,
                                         std::vector<std::shared_ptr<const Skript>>& skripte) {
    for (const std::string& d : dateien) {
        std::string grund;
        const std::optional<std::string> inhalt = SkriptDateiLesen(d, grund);
        if (!inhalt) return Aufruffehler{grund};
        auto gelesen = SkriptLesen(*inhalt, SkriptName(d));
        if (auto* f = std::get_if<Skriptfehler>(&gelesen))
            return Aufruffehler{SkriptName(d) + ": " + Fehlertext(*f)};
        if (OhneRahmen(std::get<Skript>(gelesen)))
            return Aufruffehler{SkriptName(d) + ": Skript ohne Rahmen (nichts gesendet)"};
        skripte.push_back(std::make_shared<const Skript>(std::get<Skript>(std::move(gelesen))));
    }
    return std::nullopt;
}
