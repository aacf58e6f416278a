/*
 * One table serves both directions: a byte from 0x80 to 0x9F indexes it to get its code point, and
 * the way back searches it for that code point, so the two conversions cannot drift apart.
 */
#include "textwandlung.h"

#include <QList>
#include <array>

namespace {

// 0x80..0x9F; where Windows-1252 has no character the C1 code point of the byte stands.
constexpr std::array<char32_t, 32> Bereich80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char32_t Zeichen(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return Bereich80[byte - 0x80];
    return byte;
}

// The search returns the byte by its position: U+20AC stands at index 0 and gives 0x80. U+0080 is
// in neither the direct ranges nor the table, so it gives '?'.
char Byte(char32_t zeichen) {
    if (zeichen < 0x80 || (zeichen >= 0xA0 && zeichen <= 0xFF)) return static_cast<char>(zeichen);
    for (std::size_t i = 0; i < Bereich80.size(); ++i)
        if (Bereich80[i] == zeichen) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

QString AusWindows1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char b : bytes) {
        const char32_t z = Zeichen(static_cast<unsigned char>(b));
        // Every character of the code page lies in the basic plane.
        text.append(QChar(static_cast<char16_t>(z)));
    }
    return text;
}

std::string NachWindows1252(const QString& text) {
    std::string bytes;
    // UCS-4 joins a surrogate pair into one element, so a character beyond the basic plane gives
    // one '?', not two.
    const QList<uint> zeichen = text.toUcs4();
    bytes.reserve(static_cast<std::size_t>(zeichen.size()));
    for (const uint z : zeichen) bytes.push_back(Byte(static_cast<char32_t>(z)));
    return bytes;
}

std::string Utf8(const std::string& windows1252) {
    return AusWindows1252(windows1252).toStdString();
}
