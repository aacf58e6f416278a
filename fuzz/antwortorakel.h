// The reply path's oracle, shared by its two fuzzers: what status panel 3 shows for each
// received byte, and the buffer state that the last 0x02 / 0x03 leaves. Every byte of a chunk
// is the reply's, a zero byte too (the window shows it as <00>). Written from the
// controller's documented bytes, apart from the interpreter and from the tests.
#pragma once

#include <array>
#include <string>
#include <utility>

// What panel 3 shows for each byte: the byte itself (a zero byte too: the presenter hands
// the bytes on, the window escapes it), but for the pairs below.
inline const std::array<std::string, 256>& Bytanzeige() {
    static const std::array<std::string, 256> t = [] {
        std::array<std::string, 256> a;
        for (int b = 0; b < 256; ++b)
            a[static_cast<std::size_t>(b)] = std::string(1, static_cast<char>(b));
        const std::pair<unsigned char, const char*> sonder[] = {
            {0x02, "2"}, {0x03, "3"}, {0x0D, "CR"}};
        for (const auto& [byte, text] : sonder) a[byte] = text;
        return a;
    }();
    return t;
}

// Panel 3 after interpreting `text`.
inline std::string Gezeigt(const std::string& text) {
    std::string r;
    for (const unsigned char c : text) r += Bytanzeige()[c];
    return r;
}

// The buffer state after `text`: 1 full after a last 0x03, 0 empty after a last 0x02,
// `vorher` without either.
inline int Pufferstand(const std::string& text, int vorher) {
    for (const char c : text) {
        if (c == '\x02') vorher = 0;
        if (c == '\x03') vorher = 1;
    }
    return vorher;
}
