/*
 * Turns the text of a small key=value file into a checked StoreConfig, and splits store addresses
 * into comparable pieces. Both the check that admits an address and the text that names its origin
 * rest on one parser, so a text that parser rejects is neither allowed nor given an origin. The
 * caller's config is written only after the address has passed, and a failed read leaves it as it
 * was. No state is kept between calls.
 */
#include "sdk/ferrybox/storeconfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace Ferrybox {
namespace {

// Blank text gives an empty string. "\r" counts as blank, so a file with CRLF line ends reads the
// same as one with LF.
std::string trimmed(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

struct UrlParts
{
    std::string scheme;
    std::string host; // without brackets for IPv6
    int port = 0;
};

// Fills out piece by piece, so its contents count only when the result is true.
bool splitUrl(const std::string &url, UrlParts *out)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    out->scheme = lower(url.substr(0, schemeEnd));
    if (out->scheme != "http" && out->scheme != "https")
        return false;
    const auto authorityBegin = schemeEnd + 3;
    // The authority ends at the first of "/", "?" or "#", so a query right behind the host is not
    // taken for part of it.
    const auto authorityEnd = url.find_first_of("/?#", authorityBegin);
    std::string authority = url.substr(authorityBegin, authorityEnd == std::string::npos
                                                           ? std::string::npos
                                                           : authorityEnd - authorityBegin);
    if (authority.find('@') != std::string::npos)
        return false; // no credentials in the address
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return false;
        // The colons between the brackets belong to the host; only a ":" right after the bracket
        // starts a port.
        out->host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            portText = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.rfind(':');
        out->host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    out->host = lower(out->host);
    if (out->host.empty())
        return false;
    // A colon with nothing behind it also gets the scheme's default port.
    if (portText.empty()) {
        out->port = out->scheme == "https" ? 443 : 80;
    } else {
        // At most five digits keeps std::stoi within int; the range check then turns away 0 and,
        // say, 70000.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
            return false;
        out->port = std::stoi(portText);
        if (out->port <= 0 || out->port > 65535)
            return false;
    }
    return true;
}

bool isLoopbackHost(const std::string &host)
{
    if (host == "::1")
        return true;
    // A dotted IPv4 address of 127.0.0.0/8.
    int parts = 0;
    size_t pos = 0;
    while (pos <= host.size()) {
        const auto dot = host.find('.', pos);
        const std::string part = host.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)
            || std::stoi(part) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    return parts == 4;
}

} // namespace

bool isAllowedStoreUrl(const std::string &url)
{
    UrlParts parts;
    if (!splitUrl(url, &parts))
        return false;
    return parts.scheme == "https" || isLoopbackHost(parts.host);
}

std::string originOf(const std::string &url)
{
    UrlParts parts;
    if (!splitUrl(url, &parts))
        return std::string();
    return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}

bool readStoreConfig(const std::string &configDir, StoreConfig *out, std::string *error)
{
    std::ifstream file(configDir + "/config");
    if (!file) {
        *error = "no config file in the configuration folder";
        return false;
    }
    StoreConfig config;
    std::string line;
    while (std::getline(file, line)) {
        // Whole-line comments only: the values are URLs.
        if (trimmed(line).rfind("//", 0) == 0)
            continue;
        // Only the first "=" separates, so a URL value may hold more of them in its query.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "FERRYBOX_UPLOAD_URL") {
            config.uploadUrl = value;
        } else if (key == "FERRYBOX_STALL_MS") {
            // Fewer than nine digits always fits an int. "10" is raised to 50, while "5s" is
            // ignored and the earlier value, 30000 by default, stays.
            if (!value.empty() && value.size() < 9 && std::all_of(value.begin(), value.end(), ::isdigit))
                config.stallMs = std::max(50, std::stoi(value));
        }
    }
    if (config.uploadUrl.empty()) {
        *error = "FERRYBOX_UPLOAD_URL is not set";
        return false;
    }
    if (!isAllowedStoreUrl(config.uploadUrl)) {
        *error = "FERRYBOX_UPLOAD_URL must be https or a loopback http address";
        return false;
    }
    *out = config;
    return true;
}

} // namespace Ferrybox
