#include "maskierung.h"

#include <cstdint>

namespace {

constexpr char Hexziffern[] = "0123456789ABCDEF";

// The named escapes, each standing for one byte.
struct Name {
    std::string_view text;
    char byte;
};
constexpr Name Namen[] = {
    {"<CR>", '\x0D'}, {"<EOF>", '\x01'}, {"<02>", '\x02'}, {"<03>", '\x03'}, {"<00>", '\x00'},
};

bool Druckbar(unsigned char b) {
    return b >= 0x20 && b <= 0x7E;
}

// True for the bytes Maskieren writes as <xHH>.
bool AlsHex(unsigned char b) {
    if (b == '<') return true;
    if (Druckbar(b)) return false;
    for (const Name& n : Namen)
        if (static_cast<unsigned char>(n.byte) == b) return false;
    return true;
}

int Hexwert(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool InMaskierung(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~' ||
           c == '-';
}

// A raw byte that may not stand in the text. A typed character (UTF-8) is named as typed;
// from U+00A0 on it is the Windows-1252 byte of the same number.
Zeilenfehler RohesZeichen(std::string_view rest);

}  // namespace

std::size_t Utf8Zeichen(std::string_view text, std::uint32_t& code) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, code = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, code = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, code = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

std::string Maskieren(std::string_view bytes) {
    std::string aus;
    aus.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!AlsHex(b) && Druckbar(b)) {
            aus += c;
            continue;
        }
        bool benannt = false;
        for (const Name& n : Namen) {
            if (n.byte == c) {
                aus += n.text;
                benannt = true;
                break;
            }
        }
        if (benannt) continue;
        aus += "<x";
        aus += Hexziffern[b >> 4];
        aus += Hexziffern[b & 0x0F];
        aus += '>';
    }
    return aus;
}

namespace {

Zeilenfehler RohesZeichen(std::string_view rest) {
    std::uint32_t code = 0;
    std::size_t n = Utf8Zeichen(rest, code);
    // The C1 controls (U+0080..U+009F) would carry a control into the message, the line and
    // paragraph separators a line break.
    if (code < 0xA0 || code == 0x2028 || code == 0x2029) n = 0;
    const std::string byte = Maskieren(rest.substr(0, 1));
    if (n == 0) return {0, "unzulässiges Byte " + byte, "zu schreiben als " + byte};
    Zeilenfehler f{0, "unzulässiges Zeichen „" + std::string(rest.substr(0, n)) + "“", {}};
    if (code >= 0xA0 && code <= 0xFF)
        f.hinweis = "als Byte zu schreiben: " + Maskieren(std::string(1, static_cast<char>(code)));
    else
        f.hinweis = "außer druckbarem ASCII nur Bytes als <xHH>";
    return f;
}

}  // namespace

std::string Fehlertext(const Zeilenfehler& fehler) {
    std::string text = fehler.was;
    if (fehler.stelle > 0) text += " an Stelle " + std::to_string(fehler.stelle);
    if (!fehler.hinweis.empty()) text += " (" + fehler.hinweis + ")";
    return text;
}

std::optional<std::string> MaskiertLesen(std::string_view text, Zeilenfehler* fehler,
                                         std::vector<std::size_t>* stellen) {
    auto abgelehnt = [fehler](Zeilenfehler f, std::size_t i) -> std::optional<std::string> {
        f.stelle = i + 1;
        if (fehler) *fehler = std::move(f);
        return std::nullopt;
    };
    std::string aus;
    aus.reserve(text.size());
    if (stellen) stellen->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (stellen) stellen->push_back(i + 1);
        if (b != '<') {
            if (!Druckbar(b)) return abgelehnt(RohesZeichen(text.substr(i)), i);
            aus += text[i];
            ++i;
            continue;
        }
        // An escape is '<', a few letters, digits, '~' or '-', and '>'; anything else makes
        // the '<' a lone one (the bound keeps a line of '<' linear).
        std::size_t j = i + 1;
        while (j < text.size() && j - i <= 8 && InMaskierung(text[j])) ++j;
        if (j >= text.size() || text[j] != '>')
            return abgelehnt({0, "„<“ ohne „>“", "als Zeichen: <x3C>"}, i);
        const std::string_view marke = text.substr(i, j - i + 1);
        const std::size_t anfang = i;
        i = j + 1;
        bool benannt = false;
        for (const Name& n : Namen) {
            if (marke == n.text) {
                aus += n.byte;
                benannt = true;
                break;
            }
        }
        if (benannt) continue;
        if (marke.size() == 5 && marke[1] == 'x' && Hexwert(marke[2]) >= 0 &&
            Hexwert(marke[3]) >= 0) {
            const auto wert =
                static_cast<unsigned char>(Hexwert(marke[2]) * 16 + Hexwert(marke[3]));
            if (!AlsHex(wert)) {
                const std::string eigen = Maskieren(std::string(1, static_cast<char>(wert)));
                return abgelehnt(
                    {0, "Maskierung " + std::string(marke) + " nicht zulässig",
                     "zu schreiben als " + (eigen.size() == 1 ? "„" + eigen + "“" : eigen)},
                    anfang);
            }
            aus += static_cast<char>(wert);
            continue;
        }
        return abgelehnt({0, "unbekannte Maskierung " + std::string(marke),
                          "bekannt: <CR> <EOF> <02> <03> <00> <xHH>"},
                         anfang);
    }
    return aus;
}

std::optional<std::string> Demaskieren(std::string_view text) {
    return MaskiertLesen(text, nullptr);
}

std::optional<std::string> Demaskieren(std::string_view text, std::string* grund) {
    Zeilenfehler f;
    std::optional<std::string> bytes = MaskiertLesen(text, &f);
    if (!bytes && grund) *grund = Fehlertext(f);
    return bytes;
}

std::string InfoText(std::string_view utf8) {
    std::string aus;
    aus.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\t':
                aus += "\\t";
                break;
            case '\n':
                aus += "\\n";
                break;
            case '\r':
                aus += "\\r";
                break;
            case '\\':
                aus += "\\\\";
                break;
            default:
                aus += c;
        }
    }
    return aus;
}

std::string InfoTextZurueck(std::string_view text) {
    std::string aus;
    aus.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            aus += text[i];
            continue;
        }
        switch (text[i + 1]) {
            case 't':
                aus += '\t';
                ++i;
                break;
            case 'n':
                aus += '\n';
                ++i;
                break;
            case 'r':
                aus += '\r';
                ++i;
                break;
            case '\\':
                aus += '\\';
                ++i;
                break;
            default:
                aus += '\\';
        }
    }
    return aus;
}
