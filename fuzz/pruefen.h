// Checks shared by the fuzzers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A message a person reads on one line: valid UTF-8 without control characters (C0, DEL, C1)
// and without the Unicode line and paragraph separators.
inline bool Lesbar(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            if (b0 < 0x20 || b0 == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t code = 0, min = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            n = 2, code = b0 & 0x1Fu, min = 0x80;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
            n = 3, code = b0 & 0x0Fu, min = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4)
            n = 4, code = b0 & 0x07u, min = 0x10000;
        else
            return false;
        if (s.size() - i < n) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            code = (code << 6) | (b & 0x3Fu);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code <= 0x9F || code == 0x2028 || code == 0x2029) return false;
        i += n;
    }
    return true;
}

// A file's lines as the readers count them: split at LF, a final line without LF included,
// nothing after a final LF.
inline std::vector<std::string_view> Zeilen(std::string_view s) {
    std::vector<std::string_view> z;
    std::size_t a = 0;
    while (a < s.size()) {
        std::size_t lf = s.find('\n', a);
        if (lf == std::string_view::npos) lf = s.size();
        z.push_back(s.substr(a, lf - a));
        a = lf + 1;
    }
    return z;
}

// The first n lines with their ends.
inline std::string_view Anfang(std::string_view s, std::size_t n) {
    std::size_t a = 0;
    for (std::size_t i = 0; i < n && a < s.size(); ++i) {
        const std::size_t lf = s.find('\n', a);
        a = lf == std::string_view::npos ? s.size() : lf + 1;
    }
    return s.substr(0, a);
}
