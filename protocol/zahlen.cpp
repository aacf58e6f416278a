/*
 * Converts between text and 32-bit numbers; FeldLesen fetches a field's text into the shared
 * Zustand.Zahlentext and converts it from there.
 */
#include <cstdint>
#include <limits>

#include "protokoll.h"

// Reading stops at the first character that does not fit: "12ab" gives 12, and text without
// leading digits gives 0.
std::int32_t TextZuZahl(const std::string& text) {
    std::size_t i = 0;
    const auto leer = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && leer(text[i])) ++i;
    bool negativ = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativ = text[i++] == '-';
    // Beyond the 32-bit range the value sticks at the nearest bound, as the platform's atol did.
    constexpr std::int64_t grenze = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t wert = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        wert = wert * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication within 64 bits. The bound is
        // 2147483648 so that the lowest negative value is reachable; a positive one ends at
        // 2147483647.
        if (wert > grenze) wert = grenze;
    }
    if (negativ) return static_cast<std::int32_t>(-wert);
    return static_cast<std::int32_t>(std::min(wert, grenze - 1));
}

std::int32_t FeldLesen(Eingabefeld feld) {
    if (Fenster == nullptr) return 0;
    Zustand.Zahlentext.clear();
    Zustand.Zahlentext = Fenster->FeldText(feld);
    return TextZuZahl(Zustand.Zahlentext);
}

std::string ZahlZuText(std::int32_t zahl) {
    return std::to_string(zahl);
}
