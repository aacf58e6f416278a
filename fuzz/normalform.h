// Shared by the fuzzers that compare texts in the transcript's escapes.
#pragma once

#include <string>
#include <string_view>

// A text in escapes as Maskieren writes it: the hex digits of <xhh> in upper case (readers
// take them in either case).
inline std::string Normalform(std::string_view t) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    std::string n(t);
    for (std::size_t i = 0; i + 4 < n.size(); ++i) {
        if (n[i] == '<' && n[i + 1] == 'x' && hex(n[i + 2]) && hex(n[i + 3]) && n[i + 4] == '>') {
            for (std::size_t k = i + 2; k < i + 4; ++k)
                if (n[k] >= 'a' && n[k] <= 'f') n[k] = static_cast<char>(n[k] - 'a' + 'A');
            i += 4;
        }
    }
    return n;
}
