#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ferrybox {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct StoreReply
{
    bool completed = false;       // an HTTP answer arrived
    bool aborted = false;         // the abort check stopped it
    bool redirectRefused = false; // the store pointed at another origin, or too often
    long status = 0;
    std::string body;

    bool ok() const { return completed && status == 200; }
};

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// The requests of one transfer to the store. A redirect is followed only within the store's
// own origin, a few hops at most; the headers never travel anywhere else.
class StoreClient
{
public:
    static constexpr int kMaxRedirects = 3;

    StoreClient(std::string url, int stallMs, std::function<bool()> shouldAbort);

    StoreReply post(const std::string &query, const HeaderList &headers);
    StoreReply put(const HeaderList &headers, const char *data, size_t length);

private:
    StoreReply perform(const char *method, const std::string &url, const HeaderList &headers,
                       const char *data, size_t length);

    std::string m_url;
    int m_stallMs;
    std::function<bool()> m_shouldAbort;
    std::unique_ptr<CURL, EasyDeleter> m_easy;
};

// A whole number or a boolean member of a flat JSON object; false when absent or unreadable.
bool jsonInteger(const std::string &body, const char *key, long long *out);
bool jsonBool(const std::string &body, const char *key, bool *out);

} // namespace Ferrybox
