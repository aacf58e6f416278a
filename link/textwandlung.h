// Conversion between the protocol's single-byte texts (Windows-1252) and Qt's strings.
#pragma once

#include <QString>
#include <string>

// Every byte becomes one character; control bytes stay as they are. The five codes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control of the
// same number, so that every byte text survives the way there and back.
QString AusWindows1252(const std::string& bytes);

// Every character becomes one byte; a character that Windows-1252 cannot hold becomes '?'.
std::string NachWindows1252(const QString& text);

// The same bytes as UTF-8, for what is printed, logged or handed to a std::string API.
std::string Utf8(const std::string& windows1252);
