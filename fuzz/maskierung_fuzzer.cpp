// Fuzzes the transcript's byte rendering. The input is taken both as bytes (Maskieren must
// write them back exactly) and as a text someone typed or a file held (Demaskieren must read
// it to the one byte string whose rendering it is, or refuse it at the first bad spelling).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "maskierung.h"
#include "normalform.h"
#include "pruefen.h"

namespace {

[[noreturn]] void Verletzt(const std::string& was, std::string_view eingabe,
                           const std::string& ist) {
    std::fprintf(stderr, "Maskierung: %s\n  input: \"%s\"\n  got:   \"%s\"\n", was.c_str(),
                 Maskieren(eingabe).c_str(), Maskieren(ist).c_str());
    std::abort();
}

// Each byte's one spelling, written from the transcript's documented escapes apart from the
// code under test.
struct Schreibweisen {
    std::string text[256];
    Schreibweisen() {
        const char* hex = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            if (b >= 0x20 && b <= 0x7E && b != '<')
                text[b] = std::string(1, static_cast<char>(b));
            else
                text[b] = std::string("<x") + hex[b >> 4] + hex[b & 15] + ">";
        }
        text[0x0D] = "<CR>";
        text[0x01] = "<EOF>";
        text[0x02] = "<02>";
        text[0x03] = "<03>";
        text[0x00] = "<00>";
    }
};
const Schreibweisen schreibweise;

void AlsBytes(std::string_view bytes) {
    const std::string m = Maskieren(bytes);
    std::string soll;
    for (const unsigned char b : bytes) soll += schreibweise.text[b];
    if (m != soll) Verletzt("Maskieren differs from the table of spellings", bytes, m);
    std::string grund;
    const auto zurueck = Demaskieren(m, &grund);
    if (!zurueck) Verletzt("Demaskieren refused Maskieren's text", bytes, grund);
    if (*zurueck != bytes) Verletzt("Demaskieren(Maskieren(x)) != x", bytes, *zurueck);
}

void AlsText(std::string_view text) {
    Zeilenfehler f;
    std::vector<std::size_t> stellen;
    const auto bytes = MaskiertLesen(text, &f, &stellen);
    std::string grund;
    const auto kurz = Demaskieren(text, &grund);
    if (kurz != bytes) Verletzt("Demaskieren and MaskiertLesen disagree", text, grund);
    if (bytes) {
        // One spelling per byte: what was read is exactly what Maskieren writes for it, and
        // each byte's position is where its spelling starts.
        if (Maskieren(*bytes) != Normalform(text))
            Verletzt("accepted a text that is not Maskieren's spelling of what it read", text,
                     *bytes);
        if (stellen.size() != bytes->size())
            Verletzt("a position for each byte", text, std::to_string(stellen.size()));
        std::size_t stelle = 1;
        for (std::size_t k = 0; k < bytes->size(); ++k) {
            if (stellen[k] != stelle)
                Verletzt("position of byte " + std::to_string(k) + "", text,
                         std::to_string(stellen[k]) + " instead of " + std::to_string(stelle));
            stelle += schreibweise.text[static_cast<unsigned char>((*bytes)[k])].size();
        }
        return;
    }
    if (grund != Fehlertext(f)) Verletzt("Demaskieren's reason is not Fehlertext's", text, grund);
    if (f.was.empty()) Verletzt("refused without a reason", text, grund);
    if (!Lesbar(grund)) Verletzt("message is no clean line of UTF-8", text, grund);
    if (f.stelle < 1 || f.stelle > text.size())
        Verletzt("refusal without a position inside the text", text, grund);
    // The refusal names where a spelling starts: a '<' or a byte that is never written raw.
    const auto c = static_cast<unsigned char>(text[f.stelle - 1]);
    if (c != '<' && c >= 0x20 && c <= 0x7E)
        Verletzt("refusal at a printable character that is no escape", text, grund);
    // It is the first bad spelling: everything before it reads.
    if (!Demaskieren(text.substr(0, f.stelle - 1)))
        Verletzt("refusal is not at the first bad spelling", text, grund);
}

void Infotext(std::string_view text) {
    const std::string i = InfoText(text);
    if (i.find_first_of("\t\n\r") != std::string::npos)
        Verletzt("InfoText left a TAB or line break", text, i);
    const std::string zurueck = InfoTextZurueck(i);
    if (zurueck != text) Verletzt("InfoTextZurueck(InfoText(x)) != x", text, zurueck);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
    AlsBytes(eingabe);
    AlsText(eingabe);
    Infotext(eingabe);
    return 0;
}
