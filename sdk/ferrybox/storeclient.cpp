/*
 * Sends single HTTP requests to the store with libcurl and reads integers and booleans out of its
 * short JSON answers. post and put both end in perform, which configures the one easy handle
 * afresh for each hop, runs it and follows redirects by hand, within the store's own origin only.
 * During a transfer onTransferInfo watches for cancellation and stalls, while onBody gathers the
 * answer. Since the handle is shared by all requests of a StoreClient, one client must not run two
 * requests at once.
 */
#include "sdk/ferrybox/storeclient.h"

#include "sdk/ferrybox/storeconfig.h"

#include <chrono>
#include <cstring>

namespace Ferrybox {
namespace {

using Clock = std::chrono::steady_clock;

// State of one request for onTransferInfo. The byte counts start at -1, which no real count
// equals, so the first call always registers as activity.
struct TransferWatch
{
    const std::function<bool()> *shouldAbort = nullptr;
    int stallMs = 0;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    Clock::time_point lastActivity = Clock::now();
    bool aborted = false;
};

int onTransferInfo(void *data, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *watch = static_cast<TransferWatch *>(data);
    // A non-zero return makes libcurl end the transfer with an error. Only cancellation sets
    // aborted, which lets the caller tell it from a stall.
    if (*watch->shouldAbort && (*watch->shouldAbort)()) {
        watch->aborted = true;
        return 1;
    }
    // The stall clock restarts whenever either byte count moves. With stallMs = 5000, a slow
    // transfer that moves one byte every 4 seconds goes on, while one silent for more than 5
    // seconds ends.
    const auto now = Clock::now();
    if (up != watch->lastUp || down != watch->lastDown) {
        watch->lastUp = up;
        watch->lastDown = down;
        watch->lastActivity = now;
    } else if (now - watch->lastActivity > std::chrono::milliseconds(watch->stallMs)) {
        return 1; // stalled
    }
    return 0;
}

size_t onBody(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<std::string *>(target);
    // A store answer is a few bytes of JSON; anything huge is no answer of ours.
    if (body->size() + size * count > 64 * 1024)
        return 0;
    body->append(data, size * count);
    return size * count;
}

// The text after "key": in a flat object, up to the next ',' or '}'.
bool rawMember(const std::string &body, const char *key, std::string *out)
{
    // The quotes belong to the search, so looking for size does not match inside "oldsize". From
    // {"size": 12 , "ok":true} the value is cut at the comma and trimmed to 12.
    const std::string quoted = std::string("\"") + key + "\"";
    auto pos = body.find(quoted);
    if (pos == std::string::npos)
        return false;
    pos = body.find_first_not_of(" \t\r\n", pos + quoted.size());
    if (pos == std::string::npos || body[pos] != ':')
        return false;
    pos = body.find_first_not_of(" \t\r\n", pos + 1);
    if (pos == std::string::npos)
        return false;
    const auto end = body.find_first_of(",}", pos);
    std::string value = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    while (!value.empty() && std::strchr(" \t\r\n", value.back()))
        value.pop_back();
    *out = value;
    return true;
}

} // namespace

bool jsonInteger(const std::string &body, const char *key, long long *out)
{
    std::string value;
    if (!rawMember(body, key, &value) || value.empty())
        return false;
    size_t used = 0;
    try {
        const long long number = std::stoll(value, &used);
        // The whole value must be a number: "12.5" stops after 2 of 4 characters and is refused,
        // and a quoted number makes std::stoll throw.
        if (used != value.size())
            return false;
        *out = number;
        return true;
    } catch (...) {
        return false;
    }
}

bool jsonBool(const std::string &body, const char *key, bool *out)
{
    std::string value;
    if (!rawMember(body, key, &value) || (value != "true" && value != "false"))
        return false;
    *out = value == "true";
    return true;
}

StoreClient::StoreClient(std::string url, int stallMs, std::function<bool()> shouldAbort)
    : m_url(std::move(url))
    , m_stallMs(stallMs)
    , m_shouldAbort(std::move(shouldAbort))
    , m_easy(curl_easy_init())
{
}

StoreReply StoreClient::post(const std::string &query, const HeaderList &headers)
{
    // The query is joined on as given, so the caller has to encode it. A configured address that
    // already has a '?' gets '&' instead.
    const std::string url = m_url + (m_url.find('?') == std::string::npos ? "?" : "&") + query;
    return perform("POST", url, headers, "", 0);
}

StoreReply StoreClient::put(const HeaderList &headers, const char *data, size_t length)
{
    return perform("PUT", m_url, headers, data, length);
}

StoreReply StoreClient::perform(const char *method, const std::string &firstUrl, const HeaderList &headers,
                                const char *data, size_t length)
{
    StoreReply reply;
    if (!m_easy)
        return reply;
    const std::string origin = originOf(m_url);
    std::string url = firstUrl;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        CURL *easy = m_easy.get();
        // Reset clears the options of the previous request or hop but keeps live connections, so
        // successive pieces can reuse one.
        curl_easy_reset(easy);
        std::unique_ptr<curl_slist, SlistDeleter> list;
        // libcurl drops "Name: " with nothing after it; "Name;" sends the header with an empty value.
        for (const auto &header : headers) {
            const std::string line =
                header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
            // curl_slist_append returns the head of the list. Releasing first leaves the pointer
            // empty, so reset takes the head back without freeing the nodes already added.
            list.reset(curl_slist_append(list.release(), line.c_str()));
        }
        // No "100-continue" round trip before each piece.
        list.reset(curl_slist_append(list.release(), "Expect:"));
        list.reset(curl_slist_append(list.release(), "Content-Type: application/octet-stream"));

        TransferWatch watch;
        watch.shouldAbort = &m_shouldAbort;
        watch.stallMs = m_stallMs;
        // Drops the body of a redirect answer, which would otherwise stand in front of the final
        // one.
        reply.body.clear();

        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
        // POST makes libcurl send the buffer as the body, while CUSTOMREQUEST only replaces the
        // method word, so PUT takes the same route.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so data must stay valid until perform returns. The
        // explicit size lets pieces contain NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
        // Without this libcurl never calls onTransferInfo, and neither cancellation nor the stall
        // limit would work.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_stallMs));
        // Keeps libcurl from using signals for its timeouts, which matters when transfers run on a
        // worker thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

        const CURLcode code = curl_easy_perform(easy);
        reply.aborted = watch.aborted;
        if (code != CURLE_OK) {
            reply.completed = false;
            return reply;
        }
        // Completed means that an answer arrived, not that the store agreed: a 500 also returns
        // this way, and the caller has to look at status.
        reply.completed = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
        if (reply.status < 300 || reply.status >= 400)
            return reply;
        const char *location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        // A 3xx without a usable target, one leading to another origin, or one beyond the last
        // permitted hop is refused, so headers and file data go only to the configured origin.
        if (!location || originOf(location) != origin || hop == kMaxRedirects) {
            reply.redirectRefused = true;
            return reply;
        }
        // The string belongs to the easy handle, so it is copied before the next hop resets that
        // handle. The next hop repeats the same method, headers and body.
        url = location;
    }
    return reply;
}

} // namespace Ferrybox
