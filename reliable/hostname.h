#pragma once

#include <string>

namespace ReliableSdk {

// True for a syntactically valid DNS name whose last label is a known top-level domain
// (compared case-sensitively against the lower-case list). "localhost" is not valid.
bool is_valid_host_name(const std::string &name);

} // namespace ReliableSdk
