/*
 * Builds a store epoch from four random_device draws, each written as eight hex digits, giving 32
 * characters.
 */
#include "storage.h"

#include <cstdio>
#include <random>

namespace kavu::server {

std::string newEpoch()
{
    std::random_device random;
    std::string out;
    // Room for eight hex digits plus the terminating null that snprintf writes.
    char part[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(part, sizeof part, "%08x", unsigned(random()));
        out += part;
    }
    return out;
}

}  // namespace kavu::server
