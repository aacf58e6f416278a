// Bytes made fit for a report or a text field: valid UTF-8 whatever came in.
#pragma once

#include <string>

// Text of any bytes as valid UTF-8 without control characters: invalid bytes and controls
// (TAB kept where `tab` says so) become the transcript's <xHH>.
std::string SauberesUtf8(const std::string& text, bool tab = false);
// SauberesUtf8 for a text that must stay one line for every reader: the line and paragraph
// separators U+2028 and U+2029 become "<U+2028>" and "<U+2029>" (TAP's test points).
std::string EinzeiligesUtf8(const std::string& text);
// A JSON string literal of any bytes, quotes included: SauberesUtf8 with TAB, then '"' and
// '\' escaped. The one escaper of every JSON writer (the runner's report, the script lines).
std::string JsonText(const std::string& text);
