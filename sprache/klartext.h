// Bytes made fit for a report or a text field: valid UTF-8 whatever came in.
#pragma once

#include <string>

// Text of any bytes as valid UTF-8 without control characters: invalid bytes and controls
// (TAB kept where `tab` says so) become the transcript's <xHH>.
std::string SauberesUtf8(const std::string& text, bool tab = false);
// A JSON string literal of any bytes, quotes included.
std::string JsonText(const std::string& text);
