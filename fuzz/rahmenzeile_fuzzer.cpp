// Fuzzes the one reader of frame lines (script lines, the send line, the runner's `senden`).
// The first byte picks the caller's default terminator, the rest is the line. The harness
// decides on its own what the line must give, from the escapes' reader and the frame's
// rules, and checks that an accepted frame comes back through the transcript's escapes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "maskierung.h"
#include "normalform.h"
#include "protokoll.h"
#include "pruefen.h"
#include "rahmenzeile.h"

namespace {

[[noreturn]] void Verletzt(const std::string& was, std::string_view zeile, unsigned char vorgabe) {
    std::fprintf(stderr, "Rahmenzeile: %s\n  line: \"%s\" (default %s)\n", was.c_str(),
                 Maskieren(zeile).c_str(), vorgabe == 0x01 ? "EOF" : "CR");
    std::abort();
}

std::string Schreibweise(unsigned char abschluss) {
    return abschluss == 0x01 ? "<EOF>" : "<CR>";
}

// What the line must read to: the bytes its escapes stand for, a final terminator taken off;
// refused if the escapes are bad, the rest holds a terminator or a zero byte, or is too long
// to send.
struct Erwartet {
    bool gut = false;
    Rahmenzeile rahmen;
    std::vector<std::size_t> stellen;  // where the refusal may point; any if empty
};

Erwartet Vorhersage(std::string_view zeile, unsigned char vorgabe) {
    Erwartet e;
    Zeilenfehler f;
    std::vector<std::size_t> stellen;
    const auto bytes = MaskiertLesen(zeile, &f, &stellen);
    if (!bytes) {
        e.stellen.push_back(f.stelle);
        return e;
    }
    std::string text = *bytes;
    e.rahmen.abschluss = vorgabe;
    if (!text.empty() && (text.back() == 0x0D || text.back() == 0x01)) {
        e.rahmen.abschluss = static_cast<unsigned char>(text.back());
        text.pop_back();
    }
    // A terminator or a zero byte in the text: the refusal names one of them.
    for (std::size_t k = 0; k < text.size(); ++k)
        if (text[k] == 0x0D || text[k] == 0x01 || text[k] == 0) e.stellen.push_back(stellen[k]);
    if (!e.stellen.empty() || text.size() > MaxBefehlstext) return e;
    e.gut = true;
    e.rahmen.text = std::move(text);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    if (groesse == 0) return 0;
    const unsigned char vorgabe = (daten[0] & 1) ? 0x01 : 0x0D;
    const std::string_view zeile(reinterpret_cast<const char*>(daten) + 1, groesse - 1);

    const Erwartet soll = Vorhersage(zeile, vorgabe);
    const auto ist = RahmenzeileLesen(zeile, vorgabe);
    if (const auto* f = std::get_if<Zeilenfehler>(&ist)) {
        const std::string text = Fehlertext(*f);
        if (soll.gut)
            Verletzt("refused a sendable frame (\"" + Maskieren(soll.rahmen.text) +
                         Schreibweise(soll.rahmen.abschluss) + "\"): " + text,
                     zeile, vorgabe);
        if (f->was.empty()) Verletzt("refused without a reason", zeile, vorgabe);
        if (!Lesbar(text)) Verletzt("message is no clean line of UTF-8: " + text, zeile, vorgabe);
        if (f->stelle > zeile.size())
            Verletzt("refusal points past the line: " + text, zeile, vorgabe);
        if (!soll.stellen.empty() &&
            std::find(soll.stellen.begin(), soll.stellen.end(), f->stelle) == soll.stellen.end())
            Verletzt("refusal points at " + std::to_string(f->stelle) + ", the first fault is at " +
                         std::to_string(soll.stellen[0]) + ": " + text,
                     zeile, vorgabe);
        return 0;
    }

    const Rahmenzeile& r = std::get<Rahmenzeile>(ist);
    if (!soll.gut) Verletzt("accepted a line that cannot be sent", zeile, vorgabe);
    if (!(r == soll.rahmen))
        Verletzt("read \"" + Maskieren(r.text) + Schreibweise(r.abschluss) + "\", not \"" +
                     Maskieren(soll.rahmen.text) + Schreibweise(soll.rahmen.abschluss) + "\"",
                 zeile, vorgabe);
    if (!Sendbar(r.text)) Verletzt("accepted an unsendable text", zeile, vorgabe);

    // The frame on the wire, as the transcript writes it, reads back to the same frame
    // whatever the default, and is the line's own spelling.
    const std::string wire = r.text + static_cast<char>(r.abschluss);
    const std::string tx = Maskieren(wire);
    const auto zurueck = Demaskieren(tx);
    if (!zurueck || *zurueck != wire)
        Verletzt("the frame's transcript does not read back to its bytes", zeile, vorgabe);
    for (const unsigned char andere : {0x0D, 0x01}) {
        const auto wieder = RahmenzeileLesen(tx, andere);
        const auto* w = std::get_if<Rahmenzeile>(&wieder);
        if (!w || !(*w == r))
            Verletzt("the frame's transcript \"" + tx + "\" reads to another frame", zeile,
                     vorgabe);
    }
    const std::string n = Normalform(zeile);
    if (n != tx && !(r.abschluss == vorgabe && n == Maskieren(r.text)))
        Verletzt("the line is not the frame's spelling", zeile, vorgabe);
    return 0;
}
