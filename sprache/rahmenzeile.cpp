#include "rahmenzeile.h"

#include <vector>

#include "rahmen.h"

std::variant<Rahmenzeile, Zeilenfehler> RahmenzeileLesen(std::string_view zeile,
                                                         unsigned char vorgabe) {
    Zeilenfehler fehler;
    std::vector<std::size_t> stellen;
    std::optional<std::string> bytes = MaskiertLesen(zeile, &fehler, &stellen);
    if (!bytes) return fehler;

    Rahmenzeile r;
    r.abschluss = vorgabe;
    if (!bytes->empty() && (bytes->back() == AbschlussCR || bytes->back() == AbschlussEOF)) {
        r.abschluss = static_cast<unsigned char>(bytes->back());
        bytes->pop_back();
    }
    const std::size_t abschluss = bytes->find_first_of(std::string_view("\x0D\x01", 2));
    if (abschluss != std::string::npos)
        return Zeilenfehler{stellen[abschluss],
                            std::string("Abschluss ") +
                                Maskieren(std::string(1, (*bytes)[abschluss])) +
                                " mitten im Befehl",
                            "nur am Ende"};
    const std::size_t null = bytes->find('\0');
    if (null != std::string::npos) return Zeilenfehler{stellen[null], "Nullbyte im Befehl", {}};
    if (bytes->size() > MaxBefehlstext)
        return Zeilenfehler{
            0, "Befehl länger als " + std::to_string(MaxBefehlstext) + " Zeichen", {}};
    r.text = std::move(*bytes);
    return r;
}
