// The runner's --help, made from the same tables the reading uses.
#pragma once

#include <string>

// The whole --help text.
std::string Hilfetext();
// A catalogue verb's call as the help and its usage error show it: "ausgang A1..A4 setzen|..."
std::string Aufrufzeile(const std::string& verb);
