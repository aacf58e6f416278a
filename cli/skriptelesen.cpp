/*
 * Turns script files into parsed scripts, appended to `skripte` in the order of the names and
 * shared read-only from then on. The first file that cannot be read or parsed ends the work;
 * scripts appended before it stay in the list.
 */
#include "skriptelesen.h"

#include "skriptdatei.h"

std::optional<Aufruffehler> SkripteLesen(const std::vector<std::string>& dateien,
                                         std::vector<std::shared_ptr<const Skript>>& skripte) {
    for (const std::string& d : dateien) {
        std::string grund;
        const std::optional<std::string> inhalt = SkriptDateiLesen(d, grund);
        if (!inhalt) return Aufruffehler{grund};
        auto gelesen = SkriptLesen(*inhalt, SkriptName(d));
        if (auto* f = std::get_if<Skriptfehler>(&gelesen))
            return Aufruffehler{SkriptName(d) + ": " + Fehlertext(*f)};
        skripte.push_back(std::make_shared<const Skript>(std::get<Skript>(std::move(gelesen))));
    }
    return std::nullopt;
}
