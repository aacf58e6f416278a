/*
 * Converts raw bytes to printable ASCII and back, and separately escapes tabs, line ends and
 * backslashes in info text. Maskieren and Demaskieren share the Namen table and AlsHex, so a byte
 * is either plain, named or hex, and the reader refuses the wrong kind. Unlike that strict pair,
 * InfoTextZurueck accepts any text and leaves unknown escapes unchanged.
 */
#include "maskierung.h"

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

// Takes unsigned char, because a plain char may be negative from 0x80 up.
bool Druckbar(unsigned char b) {
    return b >= 0x20 && b <= 0x7E;
}

// True for the bytes Maskieren writes as <xHH>.
bool AlsHex(unsigned char b) {
    // The < opens an escape, so it is written "<x3C>" although it is printable.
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

// Positions in messages count from 1: index 0 reads as Stelle 1.
std::string Stelle(std::size_t i) {
    return " an Stelle " + std::to_string(i + 1);
}

}  // namespace

// The bytes 'A', 0x02, '<' and 0x1B become "A<02><x3C><x1B>".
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

std::optional<std::string> Demaskieren(std::string_view text) {
    return Demaskieren(text, nullptr);
}

std::optional<std::string> Demaskieren(std::string_view text, std::string* grund) {
    auto fehler = [grund](std::string warum) -> std::optional<std::string> {
        if (grund) *grund = std::move(warum);
        return std::nullopt;
    };
    std::string aus;
    aus.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != '<') {
            // The refused byte is masked in the message too, so no raw control byte gets into it.
            if (!Druckbar(b))
                return fehler("unzulässiges Zeichen " + Maskieren(text.substr(i, 1)) + Stelle(i));
            aus += text[i];
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        bool benannt = false;
        for (const Name& n : Namen) {
            // substr stops at the end of the text, so a cut-off escape simply fails to match.
            if (rest.substr(0, n.text.size()) == n.text) {
                aus += n.byte;
                i += n.text.size();
                benannt = true;
                break;
            }
        }
        if (benannt) continue;
        if (rest.size() >= 5 && rest[1] == 'x' && rest[4] == '>') {
            const int hoch = Hexwert(rest[2]);
            const int tief = Hexwert(rest[3]);
            if (hoch >= 0 && tief >= 0) {
                const auto wert = static_cast<unsigned char>(hoch * 16 + tief);
                // "<x1B>" gives 1 * 16 + 11 = 27 and is taken. "<x41>" and "<x0D>" are refused, as
                // Maskieren writes A and <CR> for them.
                if (!AlsHex(wert))
                    return fehler("Maskierung " + std::string(rest.substr(0, 5)) +
                                  " nicht zulässig" + Stelle(i));
                aus += static_cast<char>(wert);
                i += 5;
                continue;
            }
        }
        // "<x1" at the end of the text is reported here as unclosed, "<xG1>" below as unknown.
        if (rest.find('>') == std::string_view::npos)
            return fehler("Maskierung ohne '>'" + Stelle(i));
        return fehler("unbekannte Maskierung" + Stelle(i));
    }
    return aus;
}

// The result has no tab or line end left, and doubling the backslash keeps a written \n apart from
// a real line feed. UTF-8 passes untouched, since its multi-byte sequences hold no byte below
// 0x80.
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
        // A backslash at the very end has no partner and is copied as it is.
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
                // i does not skip the next character, so \q comes back as \q, its q copied in the
                // next round.
                aus += '\\';
        }
    }
    return aus;
}
