#include "rundlaufuhr.h"

#include <chrono>

#include "rahmen.h"

std::optional<double> Rundlaufuhr::Gelesen(const std::string& bytes, Leseart art, Zeitpunkt t) {
    // The wait's own rule: the chunk's last byte is CR, whatever came before it.
    if (!offen_ || art != Leseart::Antwort || bytes.empty() || bytes.back() != '\r')
        return std::nullopt;
    offen_ = false;
    return std::chrono::duration<double, std::milli>(t - geschrieben_).count();
}
