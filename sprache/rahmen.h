// Frames and replies as values: what goes out and what came back, and how a reply's wait ended.
#pragma once

#include <cstddef>
#include <string>

constexpr unsigned char AbschlussCR = 0x0D;
constexpr unsigned char AbschlussEOF = 0x01;
constexpr char ZeichenLeer = 0x02;  // controller: buffer empty
constexpr char ZeichenVoll = 0x03;  // controller: buffer full

// Longest command text a frame carries.
constexpr std::size_t MaxBefehlstext = 30;
// Longest reply a wait collects: a controller that never sends CR cannot grow it further.
constexpr std::size_t MaxAntwort = 64 * 1024;

// A text a frame can carry: at most MaxBefehlstext characters and no zero byte, which would
// end it early on the line.
inline bool Sendbar(const std::string& text) {
    return text.size() <= MaxBefehlstext && text.find('\0') == std::string::npos;
}

// One command frame: its text and the byte that ends it.
struct Rahmen {
    std::string text;
    unsigned char abschluss = AbschlussCR;

    // The bytes on the line: the text and the terminator.
    std::string Bytes() const { return text + static_cast<char>(abschluss); }
    bool operator==(const Rahmen& o) const { return text == o.text && abschluss == o.abschluss; }
};

// The name a terminator is shown by: "CR", "EOF", "??" for any other byte.
inline const char* Abschlussname(unsigned char abschluss) {
    switch (abschluss) {
        case AbschlussCR:
            return "CR";
        case AbschlussEOF:
            return "EOF";
        default:
            return "??";
    }
}

// How a reply wait ended.
enum class Warteende {
    MitCR,      // a chunk whose last byte is CR
    Stille,     // Quittungszeit (or the script's limit) without data
    Abbruch,    // a stop or the end cut it short
    Getrennt,   // the device went away
    Ueberlang,  // more than MaxAntwort bytes without an end
    Fehler,     // the system refused the wait
    KeinPort,   // no port open: nothing was waited for
};

// A reply: the bytes a wait collected (each chunk up to its first zero byte) and how it ended.
struct Antwort {
    std::string bytes;
    Warteende ende = Warteende::Stille;
    bool EndeMitCR() const { return ende == Warteende::MitCR; }
};

// A reply as its bytes read: raw, "CR" behind it when its wait ended on CR (a query's result
// is taken from this text, as status panel 3 shows it).
inline std::string Rohanzeige(const Antwort& antwort) {
    return antwort.EndeMitCR() ? antwort.bytes + Abschlussname(AbschlussCR) : antwort.bytes;
}

// The text of a received chunk: its bytes up to the first zero byte.
inline std::string Chunktext(const std::string& chunk) {
    const auto ende = chunk.find('\0');
    return ende == std::string::npos ? chunk : chunk.substr(0, ende);
}
