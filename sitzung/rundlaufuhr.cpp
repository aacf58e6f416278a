#include "rundlaufuhr.h"

#include <chrono>

#include "rahmen.h"

std::optional<double> Rundlaufuhr::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    // The wait's own rule: the chunk's text ends at its first zero byte.
    const std::string text = Chunktext(bytes);
    if (!offen_ || art != Leseart::Antwort || text.empty() || text.back() != '\r')
        return std::nullopt;
    offen_ = false;
    return std::chrono::duration<double, std::milli>(t - geschrieben_).count();
}
