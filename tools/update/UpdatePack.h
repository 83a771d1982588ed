#pragma once
// The download body of an update file as the update servers keep it: the
// unpacked length (signed 32-bit, little-endian), then one zlib stream.
// The producing side, for the generator and the stand-in servers.
#include <optional>
#include <string>

namespace update_pack {

// False when content is too large for the length field.
std::optional<std::string> PackBody(const std::string& content, int level = 9);
// The content of a well-formed body, or nullopt.
std::optional<std::string> ContentOf(const std::string& body);
// A body of exactly the same length whose content differs from the
// original's (for a wrong digest); nullopt when none is found.
std::optional<std::string> SameSizeOtherContent(const std::string& body);

}  // namespace update_pack
