#pragma once

#include <string>

namespace Ferrybox {

struct StoreConfig
{
    std::string uploadUrl;
    // No byte moving for this long ends a request (connection set-up included).
    int stallMs = 30000;
};

// Reads <configDir>/config: key=value lines; a line starting with "//" is a comment. False, with the reason,
// when the file cannot be read or names no acceptable store.
bool readStoreConfig(const std::string &configDir, StoreConfig *out, std::string *error);

// https to any host, or http to a loopback address (127.0.0.0/8, [::1]). Host names are not
// resolved, so "localhost" does not count as loopback.
bool isAllowedStoreUrl(const std::string &url);

// Scheme, host and port of an absolute URL, lower-cased, with the default port filled in;
// empty for a text that is no absolute http(s) URL.
std::string originOf(const std::string &url);

} // namespace Ferrybox
