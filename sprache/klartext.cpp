#include "klartext.h"

#include <cstdint>
#include <string_view>

#include "maskierung.h"

namespace {

std::string Hex(unsigned char b) {
    static const char ziffern[] = "0123456789ABCDEF";
    return std::string("<x") + ziffern[b >> 4] + ziffern[b & 0x0F] + ">";
}

}  // namespace

std::string SauberesUtf8(const std::string& text, bool tab) {
    std::string aus;
    aus.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            if ((b0 < 0x20 && !(tab && b0 == '\t')) || b0 == 0x7F)
                aus += Hex(b0);
            else
                aus += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t n = Utf8Zeichen(std::string_view(text).substr(i), code);
        // Also out: the C1 controls and the two non-characters XML refuses.
        const bool gut =
            n > 0 && !(code >= 0x80 && code <= 0x9F) && code != 0xFFFE && code != 0xFFFF;
        if (!gut) {
            aus += Hex(b0);
            ++i;
            continue;
        }
        aus.append(text, i, n);
        i += n;
    }
    return aus;
}

std::string JsonText(const std::string& text) {
    std::string aus = "\"";
    for (const char c : SauberesUtf8(text, true)) {
        if (c == '"' || c == '\\')
            aus += std::string("\\") + c;
        else if (c == '\t')
            aus += "\\t";
        else
            aus += c;
    }
    return aus + "\"";
}
