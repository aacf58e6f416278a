/*
 * Cuts a chunk's text at its first zero byte, if any.
 */
#include "zustand.h"

std::string Chunktext(const std::string& chunk) {
    const auto ende = chunk.find('\0');
    return ende == std::string::npos ? chunk : chunk.substr(0, ende);
}
