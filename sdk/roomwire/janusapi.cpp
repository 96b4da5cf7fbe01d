/*
 * Requests to the gateway are built here as JSON text, sent through one reused curl handle and
 * read back as json-glib trees. Both post() and poll() go through perform(), which applies the
 * timeouts, the size limit and the abort flag before the body reaches JanusReply. A JanusReply
 * owns one node reference and looks members up by dotted path, turning wrong types into fallbacks
 * so that callers need no type checks. The handle and the transaction counter have no lock, so one
 * JanusHttp serves one thread at a time; only abort() is meant for another.
 */
#include "sdk/roomwire/janusapi.h"

#include "sdk/roomwire/redislink.h"

#include <curl/curl.h>
#include <json-glib/json-glib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace RoomWire {

namespace {

// Limits a body twice: collect() stops the download beyond it, and parseNode() refuses longer
// text.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

// A variable that is set but empty still wins over the fallback. An empty ROOMWIRE_MEDIA therefore
// leaves the media server unconfigured even if the config file names one.
std::string envOr(const char *name, const std::string &fallback)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

} // namespace

bool parseMediaServer(const std::string &text, MediaServer *out)
{
    const std::string scheme = "http://";
    if (text.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = text.substr(scheme.size());
    const auto slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string("/janus") : rest.substr(slash);
    // Stops at one character, so "/" survives the loop and is replaced by the default path below.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        path = "/janus";
    if (hostPort.empty() || hostPort.find_first_of(" @?#") != std::string::npos
        || path.find_first_of(" ?#") != std::string::npos)
        return false;
    const auto colon = hostPort.rfind(':');
    if (colon != std::string::npos) {
        // At most five digits reach atoi, so it cannot overflow: "99999" converts and then fails
        // the 65535 limit. A colon at position 0 means there is no host, as in ":8088".
        const std::string port = hostPort.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos
            || std::atoi(port.c_str()) <= 0 || std::atoi(port.c_str()) > 65535 || colon == 0)
            return false;
    }
    out->url = scheme + hostPort + path;
    return true;
}

MediaServer configuredMediaServer()
{
    const std::string address = envOr("ROOMWIRE_MEDIA", configFileValue("ROOMWIRE_MEDIA"));
    const std::string secret = envOr("ROOMWIRE_MEDIA_SECRET", configFileValue("ROOMWIRE_MEDIA_SECRET"));
    MediaServer server;
    if (address.empty() || secret.empty() || !parseMediaServer(address, &server))
        return MediaServer();
    server.secret = secret;
    return server;
}

// The message is purpose, colon, room: "pin" and 7 give "pin:7". The colon keeps purpose "a1" with
// room 2 apart from "a" with room 12. Changing this format changes each derived key, and clients
// using the old one no longer agree with the rest. The 32 digest bytes become 64 hex characters.
std::string derivedMediaKey(const std::string &secret, const std::string &purpose, unsigned room)
{
    const std::string message = purpose + ":" + std::to_string(room);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string jsonQuoted(const std::string &text)
{
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative where char is signed;
    // they would then pass the test for control characters below. They are copied unchanged, and
    // the encoding is not checked.
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// --- replies ---------------------------------------------------------------------------------

JanusReply::JanusReply(JsonNode *node) : m_node(node) {}

JanusReply::~JanusReply()
{
    if (m_node)
        json_node_unref(m_node);
}

// The source is left null, so just one of the two objects releases the node.
JanusReply::JanusReply(JanusReply &&other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }

JanusReply &JanusReply::operator=(JanusReply &&other) noexcept
{
    // Without this test a self-move would release the node and then lose it.
    if (this != &other) {
        if (m_node)
            json_node_unref(m_node);
        m_node = other.m_node;
        other.m_node = nullptr;
    }
    return *this;
}

namespace {

// The caller owns the returned node. Null stands for empty, oversized or malformed text.
JsonNode *parseNode(const std::string &text)
{
    if (text.empty() || text.size() > kMaxReplyBytes)
        return nullptr;
    JsonParser *parser = json_parser_new();
    JsonNode *node = nullptr;
    if (json_parser_load_from_data(parser, text.data(), gssize(text.size()), nullptr)) {
        // The parser owns its root and frees it when released below, so the result needs a
        // reference of its own.
        if (JsonNode *root = json_parser_get_root(parser))
            node = json_node_copy(root);
    }
    g_object_unref(parser);
    return node;
}

} // namespace

bool JanusReply::parse(const std::string &text, JanusReply *out)
{
    JsonNode *node = parseNode(text);
    if (node && JSON_NODE_HOLDS_OBJECT(node)) {
        *out = JanusReply(node);
        return true;
    }
    if (node)
        json_node_unref(node);
    *out = JanusReply();
    return false;
}

// Events keep the order in which the server sent them. Text that does not parse gives an empty
// list, just as an empty array does.
std::vector<JanusReply> JanusReply::parseEvents(const std::string &text)
{
    std::vector<JanusReply> events;
    JsonNode *node = parseNode(text);
    if (!node)
        return events;
    if (JSON_NODE_HOLDS_OBJECT(node)) {
        events.emplace_back(node);
        return events;
    }
    if (JSON_NODE_HOLDS_ARRAY(node)) {
        JsonArray *array = json_node_get_array(node);
        const guint n = json_array_get_length(array);
        for (guint i = 0; i < n; ++i) {
            JsonNode *item = json_array_get_element(array, i);
            // json_node_copy shares the object by reference count, so the event outlives the array
            // node released below.
            if (item && JSON_NODE_HOLDS_OBJECT(item))
                events.emplace_back(json_node_copy(item));
        }
    }
    json_node_unref(node);
    return events;
}

// The pointer is borrowed: it is valid only while this reply holds its node.
JsonObject *JanusReply::object() const
{
    return m_node && JSON_NODE_HOLDS_OBJECT(m_node) ? json_node_get_object(m_node) : nullptr;
}

// Takes one name per round: "plugindata.data.videoroom" looks up "plugindata", then continues in
// that object with "data.videoroom". A missing step or a non-object in the middle gives null. The
// node still belongs to this reply, and a member whose own name contains a dot cannot be reached.
JsonNode *JanusReply::find(const char *path) const
{
    JsonNode *node = m_node;
    std::string rest(path);
    while (node) {
        if (!JSON_NODE_HOLDS_OBJECT(node))
            return nullptr;
        const auto dot = rest.find('.');
        const std::string name = rest.substr(0, dot);
        JsonObject *object = json_node_get_object(node);
        node = json_object_has_member(object, name.c_str()) ? json_object_get_member(object, name.c_str())
                                                             : nullptr;
        if (dot == std::string::npos)
            return node;
        rest = rest.substr(dot + 1);
    }
    return nullptr;
}

std::string JanusReply::text(const char *path) const
{
    JsonNode *node = find(path);
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
        return std::string();
    const char *value = json_node_get_string(node);
    return value ? std::string(value) : std::string();
}

// Doubles lose their fraction (3.7 gives 3) and booleans give 1 or 0. A number sent as a string is
// not converted and gives the fallback.
int64_t JanusReply::number(const char *path, int64_t fallback) const
{
    JsonNode *node = find(path);
    if (!node || !JSON_NODE_HOLDS_VALUE(node))
        return fallback;
    const GType type = json_node_get_value_type(node);
    if (type == G_TYPE_INT64)
        return json_node_get_int(node);
    if (type == G_TYPE_DOUBLE) {
        const double value = json_node_get_double(node);
        // Converting a double outside the int64_t range is undefined, so the limits lie just
        // inside it. NaN fails both comparisons and gives the fallback too.
        return value >= -9e18 && value <= 9e18 ? int64_t(value) : fallback;
    }
    if (type == G_TYPE_BOOLEAN)
        return json_node_get_boolean(node) ? 1 : 0;
    return fallback;
}

// True for a member whose value is JSON null as well, although text() and number() treat that as
// missing.
bool JanusReply::has(const char *path) const
{
    return find(path) != nullptr;
}

std::vector<JanusReply> JanusReply::objects(const char *path) const
{
    std::vector<JanusReply> out;
    JsonNode *node = find(path);
    if (!node || !JSON_NODE_HOLDS_ARRAY(node))
        return out;
    JsonArray *array = json_node_get_array(node);
    const guint n = json_array_get_length(array);
    for (guint i = 0; i < n; ++i) {
        JsonNode *item = json_array_get_element(array, i);
        if (item && JSON_NODE_HOLDS_OBJECT(item))
            out.emplace_back(json_node_copy(item));
    }
    return out;
}

// --- HTTP ------------------------------------------------------------------------------------

struct JanusHttp::Abort {
    // Written by abort() and read by progress() during a transfer on another thread, hence atomic.
    std::atomic<bool> requested{false};
};

namespace {

struct Sink {
    std::string *text;
    // Lets perform() report the size limit instead of curl's general write error.
    bool tooLong = false;
};

// Returning fewer bytes than were offered makes curl end the transfer with an error. The limit is
// tested before appending, so the text never grows beyond it.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    Sink *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (sink->text->size() + n > kMaxReplyBytes) {
        sink->tooLong = true;
        return 0;
    }
    sink->text->append(data, n);
    return n;
}

// A nonzero result makes curl break off the transfer. An abort therefore takes effect at the next
// callback, not at once.
int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(user)->load() ? 1 : 0;
}

// Global initialisation must happen once per process, however many clients are created.
std::once_flag g_curlInit;

} // namespace

JanusHttp::JanusHttp(const MediaServer &server) : m_server(server), m_abort(std::make_shared<Abort>())
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
}

JanusHttp::~JanusHttp()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

// Touches only the flag, because a curl handle must not be used from two threads. Nothing clears
// the flag again, so later requests on this object are broken off as well.
void JanusHttp::abort()
{
    m_abort->requested = true;
}

bool JanusHttp::perform(const std::string &url, const std::string *body, int timeoutMs, std::string *reply,
                        std::string *error)
{
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl) {
        *error = "no HTTP client for the media server " + m_server.url;
        return false;
    }
    reply->clear();
    Sink sink{reply};
    // Drops the options of the previous request, including its pointers to a body and headers that
    // no longer exist; without this a poll after a post could be sent as a POST. Open connections
    // are kept for reuse.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // An unreachable server is noticed within three seconds even when a long poll allows far more:
    // 30000 gives 3000, while 1000 stays 1000.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(timeoutMs, 3000)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Curl calls the progress function only when this is 0; without it abort() would have no
    // effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_abort->requested);
    curl_slist *headers = nullptr;
    if (body) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // No "Expect: 100-continue" wait before larger bodies (offers, answers).
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // Curl keeps this pointer without copying, so the body must live until the transfer ends.
        // Setting it also makes the request a POST; without a body it stays a GET.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (headers)
        curl_slist_free_all(headers);
    // The message names the base address and not url, because a poll's url contains the secret.
    if (code != CURLE_OK) {
        *error = std::string("the media server ") + m_server.url + " cannot be reached ("
                 + (sink.tooLong ? "reply too long" : curl_easy_strerror(code)) + ")";
        return false;
    }
    if (status != 200) {
        *error = "the media server " + m_server.url + " answered HTTP " + std::to_string(status);
        return false;
    }
    return true;
}

// The members are inserted as they are and followed by a comma, so they must not be empty and
// their strings must already be quoted. `"janus":"create"` becomes
// `{"janus":"create","transaction":"t1"` plus the secret. The error text is left alone on success.
JanusReply JanusHttp::post(const std::string &path, const std::string &members, int timeoutMs, std::string *error)
{
    std::string body = "{" + members + ",\"transaction\":\"t" + std::to_string(++m_transaction) + "\"";
    if (!m_server.secret.empty())
        body += ",\"apisecret\":" + jsonQuoted(m_server.secret);
    body += "}";
    std::string text;
    JanusReply reply;
    if (!perform(m_server.url + path, &body, timeoutMs, &text, error))
        return reply;
    if (!JanusReply::parse(text, &reply))
        *error = "the media server " + m_server.url + " sent a reply that is not a JSON object";
    return reply;
}

// Running into timeoutMs counts as a failure, so it must exceed the time the server holds an idle
// poll. A body that is not JSON still returns true, with no events.
bool JanusHttp::poll(uint64_t session, int timeoutMs, std::vector<JanusReply> *events, std::string *error)
{
    std::string url = m_server.url + "/" + std::to_string(session) + "?maxev=10";
    if (!m_server.secret.empty()) {
        // The secret may contain characters such as '&' or '#', which would otherwise end the
        // parameter early.
        char *escaped = curl_easy_escape(static_cast<CURL *>(m_curl), m_server.secret.c_str(),
                                         int(m_server.secret.size()));
        url += "&apisecret=" + std::string(escaped ? escaped : "");
        curl_free(escaped);
    }
    std::string text;
    if (!perform(url, nullptr, timeoutMs, &text, error))
        return false;
    *events = JanusReply::parseEvents(text);
    return true;
}

} // namespace RoomWire
