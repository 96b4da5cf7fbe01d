#pragma once

// The media server of a room: a Janus gateway reached over its HTTP API (libcurl), and the
// defensive reading of what it answers (json-glib). Requests are blocking and made on the media
// thread only, never on a caller's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _JsonNode JsonNode;
typedef struct _JsonObject JsonObject;

namespace RoomWire {

// Where the media of rooms goes. Empty url: none configured (the room's own video path is used).
struct MediaServer {
    std::string url;    // http://host:port/path
    std::string secret; // the gateway's API secret and the seed of room secrets; never logged
    bool configured() const { return !url.empty(); }
};

// Accepts "http://host[:port][/path]" only; the path defaults to "/janus".
bool parseMediaServer(const std::string &text, MediaServer *out);
// ROOMWIRE_MEDIA and ROOMWIRE_MEDIA_SECRET from the environment, else the same lines of the
// "config" file next to the program. A secret is needed: without one nothing is configured.
MediaServer configuredMediaServer();

// A room's secret, PIN and the rooms' admin key, each an HMAC-SHA256 of the room under the
// configured secret (hex), so every admitted client derives the same ones and nobody without
// the secret can.
std::string derivedMediaKey(const std::string &secret, const std::string &purpose, unsigned room);

// JSON text of a string, quoted and escaped.
std::string jsonQuoted(const std::string &text);

// A parsed reply or event; a JSON object or nothing.
class JanusReply {
public:
    JanusReply() = default;
    explicit JanusReply(JsonNode *node);
    ~JanusReply();
    JanusReply(JanusReply &&other) noexcept;
    JanusReply &operator=(JanusReply &&other) noexcept;
    JanusReply(const JanusReply &) = delete;
    JanusReply &operator=(const JanusReply &) = delete;

    // Parses text; false (and an empty reply) unless it is a JSON object.
    static bool parse(const std::string &text, JanusReply *out);
    // The events of a long poll: one object or an array of objects (other members skipped).
    static std::vector<JanusReply> parseEvents(const std::string &text);

    bool valid() const { return object() != nullptr; }
    JsonObject *object() const;

    // Members by path ("plugindata.data.videoroom"); empty, 0 or false when missing or of
    // another type.
    std::string text(const char *path) const;
    int64_t number(const char *path, int64_t fallback = 0) const;
    bool has(const char *path) const;
    // The objects of an array member (each held by its own JanusReply).
    std::vector<JanusReply> objects(const char *path) const;

private:
    JsonNode *find(const char *path) const;
    JsonNode *m_node = nullptr;
};

class JanusHttp {
public:
    explicit JanusHttp(const MediaServer &server);
    ~JanusHttp();
    JanusHttp(const JanusHttp &) = delete;
    JanusHttp &operator=(const JanusHttp &) = delete;

    // POSTs a request to url + path: members are the request's JSON members without braces;
    // the apisecret and a transaction are added. The reply, or an invalid one with error set
    // (naming the address, never the secret); a gateway's own error reply is returned as is.
    JanusReply post(const std::string &path, const std::string &members, int timeoutMs, std::string *error);
    // A long poll of the session: its events (empty on keepalive); false when the server failed.
    bool poll(uint64_t session, int timeoutMs, std::vector<JanusReply> *events, std::string *error);
    // Breaks a running request from another thread.
    void abort();

    const std::string &address() const { return m_server.url; }

private:
    bool perform(const std::string &url, const std::string *body, int timeoutMs, std::string *reply,
                 std::string *error);
    MediaServer m_server;
    void *m_curl = nullptr;
    unsigned long long m_transaction = 0;
    struct Abort;
    std::shared_ptr<Abort> m_abort;
};

} // namespace RoomWire
