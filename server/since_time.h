#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavu::server {

// Reads a pull's "since": "2026-03-05T09:07:00.123", with three or six digits
// of fraction or none, taken in clientZone (an IANA zone name) when it carries
// no zone; a trailing "Z" or "+03:00" gives its own zone. Returns ms since the
// Unix epoch, or nothing when the text is not such a time.
std::optional<int64_t> parseSince(const std::string& text, const std::string& clientZone);

bool isKnownZone(const std::string& zone);

}  // namespace kavu::server
