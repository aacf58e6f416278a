// The fields' numbers: the text of an edit field read as the controller gets it, and back.
#pragma once

#include <cstdint>
#include <string>

// atol semantics on the whole text, saturated to the 32-bit range.
std::int32_t TextZuZahl(const std::string& text);
std::string ZahlZuText(std::int32_t zahl);
