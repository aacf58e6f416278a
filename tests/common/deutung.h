// What status panel 3 must show for received bytes: an oracle written apart from the console.
#pragma once

#include <string>

inline std::string Gedeutet(const std::string& text) {
    std::string r;
    for (const char c : text) {
        if (c == '\x02')
            r += '2';
        else if (c == '\x03')
            r += '3';
        else if (c == '\r')
            r += "CR";
        else
            r += c;
    }
    return r;
}
