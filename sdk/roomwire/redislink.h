#pragma once

// A blocking connection to one Redis server (hiredis), owned by one thread at a time, and
// where the room server is configured.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace RoomWire {

// Where the room lives. Empty host: no room server, the in-process hub is used.
struct RoomServer {
    std::string host;
    int port = 6379;
    std::string user;     // an ACL user of its own (empty: the default user)
    std::string password; // never logged
    bool configured() const { return !host.empty(); }
    // host:port, for log lines and errors (never the password).
    std::string address() const;
};

// Parses "redis://[:password@]host[:port]" (or "host[:port]"). False for anything else.
bool parseRoomServer(const std::string &text, RoomServer *out);

// ROOMWIRE_SERVER (and ROOMWIRE_PASSWORD) from the environment, else the ROOMWIRE_SERVER and
// ROOMWIRE_PASSWORD lines of the "config" file next to the program. A password in the
// environment or in the file wins over one in the address.
RoomServer configuredRoomServer();

// The value of a KEY=value line of the "config" file next to the program (empty if none).
std::string configFileValue(const std::string &key);

struct ReplyDeleter {
    void operator()(redisReply *reply) const;
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

class RedisLink {
public:
    RedisLink() = default;
    ~RedisLink();
    RedisLink(const RedisLink &) = delete;
    RedisLink &operator=(const RedisLink &) = delete;

    enum class Result { Ok, Unreachable, AuthFailed };
    // Connects and authenticates; error names the address only.
    Result open(const RoomServer &server, int timeoutMs, std::string *error);
    void close();
    bool isOpen() const { return m_context != nullptr && !m_broken; }
    // Wakes a thread blocked in read() (it then fails); safe from another thread.
    void shutdown();

    // Sends one command and reads its reply; null when the link failed (it is then closed).
    // A cluster node's redirect is followed: MOVED moves the link to the node named, ASK asks
    // that node once, TRYAGAIN (a slot on the move) asks again a little later.
    Reply command(const std::vector<std::string> &args);
    // The commands in one MULTI/EXEC, sent at once; the EXEC reply (an error when one of them
    // was refused), null when the link failed. Redirects are followed as by command().
    Reply transaction(const std::vector<std::vector<std::string>> &commands);
    // The commands sent at once and their replies read in order (one round trip); empty when
    // the link failed. A command a cluster node redirects is asked again on its own.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>> &commands);
    // The commands sent at once, their replies left to read() or fill()/take() (a window of
    // writes that does not wait for each round trip). False when the link failed.
    bool sendAll(const std::vector<std::vector<std::string>> &commands);
    // A cluster node's answer that the command belongs elsewhere or later (MOVED, ASK,
    // TRYAGAIN): command() asks again as it should.
    static bool isRedirect(const redisReply *reply);
    // Only sends / only reads (subscriber use). A failed read leaves the link broken but
    // open, so a shutdown() from another thread never meets a reused descriptor.
    bool send(const std::vector<std::string> &args);
    Reply read();
    // For a link read by a poll loop instead: fill() takes what the socket holds with one read
    // (call it only when the socket is readable) and fails like read(); take() hands out the
    // next complete reply read so far, null when there is none (or the stream is garbage, which
    // breaks the link).
    bool fill();
    Reply take();
    int fd() const { return m_fd; }
    // Writes a ready-made command straight to the socket, while another thread is blocked in
    // read() (hiredis's own buffers belong to that thread then).
    bool sendRaw(const std::string &bytes);
    // No timeout on reads from now on (a subscriber waits for as long as the room lasts).
    void waitForever();

    const std::string &lastError() const { return m_error; }

private:
    // A failed get leaves the link broken.
    Reply receive(int (*get)(redisContext *, void **));
    bool append(const std::vector<std::string> &args);
    bool writeOut();
    Reply exchange(const std::vector<std::string> &args);
    // The EXEC reply; *redirect is the first queued command's redirect, if any.
    Reply exchangeTransaction(const std::vector<std::vector<std::string>> &commands,
                              std::string *redirect);
    // Opens the link at the node a redirect names; false (and closed) if it cannot.
    bool moveTo(const std::string &redirect);
    // Runs step (on this link or the node an ASK names) until no redirect is left to follow.
    Reply follow(const std::function<Reply(RedisLink &, std::string *redirect)> &step);

    RoomServer m_server; // where the link is open
    int m_timeoutMs = 0;

    redisContext *m_context = nullptr;
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_broken{false};
    std::string m_error;
};

// Reply helpers: false / empty / 0 for a reply of another type.
bool isError(const redisReply *reply);
bool isArray(const redisReply *reply);
std::string replyString(const redisReply *reply);
bool replyInteger(const redisReply *reply, long long *out);

// A cluster node's "MOVED slot host:port" or "ASK slot host:port": the kind and the node. An
// empty host means the host of the node that answered.
struct Redirect {
    bool ask = false;
    std::string host;
    int port = 0;
};
bool parseRedirect(const std::string &error, Redirect *out);

} // namespace RoomWire
