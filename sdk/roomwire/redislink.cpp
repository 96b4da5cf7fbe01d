/*
 * Finds the room server's address in the environment or a config file and talks to it over one
 * blocking hiredis connection. open() connects, authenticates and pings; commands are then queued
 * with append(), flushed with writeOut() and answered in the order they were sent. That order is
 * the only link between a command and its reply, so a failed exchange closes the connection rather
 * than leave a reply behind. command() and transaction() run through follow(), which repeats them
 * as a cluster's redirects demand.
 */
#include "sdk/roomwire/redislink.h"

#include <hiredis/hiredis.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <limits.h>

namespace RoomWire {

namespace RedisConfig {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string programFolder()
{
    char path[PATH_MAX];
    // readlink does not terminate the text, so one byte of the buffer is held back for the zero.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    std::string text(path);
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

} // namespace RedisConfig

using namespace RedisConfig;

std::string RoomServer::address() const
{
    return host + ":" + std::to_string(port);
}

// The last '@' ends the credentials and the first ':' inside them starts the password, so a
// password may contain both: "u:a:b@c@cache:6380/" gives password "a:b@c", host "cache" and port
// 6380. Without a port the default of RoomServer stays. On failure *out is untouched.
bool parseRoomServer(const std::string &input, RoomServer *out)
{
    std::string text = trimmed(input);
    const std::string scheme = "redis://";
    if (text.compare(0, scheme.size(), scheme) == 0)
        text = text.substr(scheme.size());
    else if (text.find("://") != std::string::npos)
        return false;
    RoomServer server;
    const auto at = text.rfind('@');
    if (at != std::string::npos) {
        std::string auth = text.substr(0, at);
        // "user:password" or ":password"; the user name is not used.
        const auto colon = auth.find(':');
        server.password = colon == std::string::npos ? auth : auth.substr(colon + 1);
        text = text.substr(at + 1);
    }
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string portText = text.substr(colon + 1);
        // At most five digits get through, so atoi cannot overflow before the range check.
        if (portText.empty() || portText.size() > 5
            || portText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int port = std::atoi(portText.c_str());
        if (port <= 0 || port > 65535)
            return false;
        server.port = port;
    }
    if (host.empty() || host.find_first_of(" /?#@") != std::string::npos)
        return false;
    server.host = host;
    *out = server;
    return true;
}

// The file is opened only when the environment gives no address, so its password counts only then
// as well. A separately given password replaces one inside the address, and the environment's
// outranks the file's. Within the file the last address line wins, but the first password line
// does. Without a usable address the result is a default RoomServer.
RoomServer configuredRoomServer()
{
    std::string address;
    std::string password;
    bool passwordGiven = false;
    if (const char *env = std::getenv("ROOMWIRE_SERVER"))
        address = env;
    if (const char *env = std::getenv("ROOMWIRE_PASSWORD")) {
        password = env;
        passwordGiven = true;
    }
    if (address.empty()) {
        std::ifstream file(programFolder() + "/config");
        std::string line;
        while (std::getline(file, line)) {
            if (trimmed(line).rfind("//", 0) == 0)
                continue;
            // Splitting at the first '=' lets a value contain further ones.
            const auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = trimmed(line.substr(0, equals));
            const std::string value = trimmed(line.substr(equals + 1));
            if (key == "ROOMWIRE_SERVER")
                address = value;
            else if (key == "ROOMWIRE_PASSWORD" && !passwordGiven) {
                password = value;
                passwordGiven = true;
            }
        }
    }
    RoomServer server;
    if (address.empty() || !parseRoomServer(address, &server))
        return RoomServer();
    if (passwordGiven)
        server.password = password;
    return server;
}

// The first matching line wins. A missing file, a missing key and an empty value all give an empty
// string.
std::string configFileValue(const std::string &wanted)
{
    std::ifstream file(RedisConfig::programFolder() + "/config");
    std::string line;
    while (std::getline(file, line)) {
        if (RedisConfig::trimmed(line).rfind("//", 0) == 0)
            continue;
        const auto equals = line.find('=');
        if (equals != std::string::npos && RedisConfig::trimmed(line.substr(0, equals)) == wanted)
            return RedisConfig::trimmed(line.substr(equals + 1));
    }
    return std::string();
}

void ReplyDeleter::operator()(redisReply *reply) const
{
    if (reply)
        freeReplyObject(reply);
}

RedisLink::~RedisLink()
{
    close();
}

RedisLink::Result RedisLink::open(const RoomServer &server, int timeoutMs, std::string *error)
{
    close();
    // 1500 ms becomes 1 s and 500000 microseconds; tv_usec must stay below a million.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    redisContext *c = redisConnectWithTimeout(server.host.c_str(), server.port, timeout);
    if (!c || c->err) {
        *error = "cannot reach the room server " + server.address() + ": "
                 + (c ? std::string(c->errstr) : std::string("out of memory"));
        if (c)
            redisFree(c);
        return Result::Unreachable;
    }
    // Replies may be large (a snapshot of a busy room) on a loaded server: a short connect
    // timeout, a long reply timeout. A server that goes away closes the socket anyway.
    const timeval replyTimeout{20, 0};
    redisSetTimeout(c, replyTimeout);
    redisEnableKeepAlive(c);
    // The members are set before AUTH because command() already works through them. AUTH and PING
    // name no key, so a cluster does not redirect them and open() is not entered again from here.
    m_context = c;
    m_fd = c->fd;
    m_server = server;
    m_timeoutMs = timeoutMs;
    if (!server.password.empty()) {
        Reply reply = server.user.empty() ? command({"AUTH", server.password})
                                          : command({"AUTH", server.user, server.password});
        if (!reply || isError(reply.get())) {
            *error = "the room server " + server.address() + " refused the password";
            close();
            return Result::AuthFailed;
        }
    }
    Reply pong = command({"PING"});
    if (!pong || isError(pong.get())) {
        // A server with a password answers NOAUTH here when none was configured.
        *error = "the room server " + server.address() + " refused the connection"
                 + (pong ? ": " + replyString(pong.get()) : std::string());
        // The reply is an allocation of its own, so pong can still be tested after the context is
        // freed.
        close();
        return pong ? Result::AuthFailed : Result::Unreachable;
    }
    return Result::Ok;
}

// May be called repeatedly. m_error, m_server and m_timeoutMs are kept, so the reason for a
// failure can still be read afterwards.
void RedisLink::close()
{
    m_fd = -1;
    if (m_context)
        redisFree(m_context);
    m_context = nullptr;
    m_broken = false;
}

// Bypasses hiredis's output buffer, so the bytes must already be in protocol form. send() may
// accept only a part: if 4000 of 10000 bytes go out, the next round starts at offset 4000. After
// false, some bytes may already have been sent. MSG_NOSIGNAL turns a vanished peer into an error
// instead of a SIGPIPE.
bool RedisLink::sendRaw(const std::string &bytes)
{
    const int fd = m_fd;
    if (fd < 0 || m_broken)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Ends the traffic but frees nothing: a read blocked on the socket returns, and the context stays
// until close().
void RedisLink::shutdown()
{
    const int fd = m_fd;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// A zero timeval means no limit. open() sets the 20 s reply timeout again, so this has to be
// repeated after a reconnect, including one made by moveTo().
void RedisLink::waitForever()
{
    if (m_context) {
        timeval none{0, 0};
        redisSetTimeout(m_context, none);
    }
}

bool RedisLink::send(const std::vector<std::string> &args)
{
    return append(args) && writeOut();
}

// Only queues the command. hiredis copies the arguments into its buffer, so the pointers need to
// last just for this call, and the explicit lengths let values contain zero bytes.
bool RedisLink::append(const std::vector<std::string> &args)
{
    if (!isOpen())
        return false;
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const std::string &a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    if (redisAppendCommandArgv(m_context, int(argv.size()), argv.data(), lengths.data())
        != REDIS_OK) {
        m_error = m_context->errstr;
        close();
        return false;
    }
    return true;
}

bool RedisLink::writeOut()
{
    if (!isOpen())
        return false;
    int done = 0;
    // One call may write only part of the buffer; done turns nonzero once it is empty.
    while (!done) {
        if (redisBufferWrite(m_context, &done) != REDIS_OK) {
            m_error = m_context->errstr;
            close();
            return false;
        }
    }
    return true;
}

Reply RedisLink::read()
{
    return receive(redisGetReply);
}

// With redisGetReply this blocks for a reply; with redisGetReplyFromReader it parses only what has
// already arrived. In the second case a null reply without m_broken means no complete reply is
// there yet. A failure marks the link broken but leaves the context for close() to free.
Reply RedisLink::receive(int (*get)(redisContext *, void **))
{
    if (!isOpen())
        return nullptr;
    void *raw = nullptr;
    if (get(m_context, &raw) != REDIS_OK) {
        m_error = m_context->errstr;
        m_broken = true;
        return nullptr;
    }
    return Reply(static_cast<redisReply *>(raw));
}

// Does one read from the socket into hiredis's parser. One read can bring several replies or part
// of one, so take() is to be called until it returns null before filling again.
bool RedisLink::fill()
{
    if (!isOpen())
        return false;
    if (redisBufferRead(m_context) != REDIS_OK) {
        m_error = m_context->errstr;
        m_broken = true;
        return false;
    }
    return true;
}

Reply RedisLink::take()
{
    return receive(redisGetReplyFromReader);
}

namespace {

// A redirect chain longer than this is a misconfigured cluster.
constexpr int kMaxRedirects = 5;
// A node refuses commands on several keys of a slot while it moves (TRYAGAIN): asked again
// for up to 2 s, which is how long a lease outlives its last renewal, less a margin.
constexpr int kMaxWaits = 40;
constexpr int kWaitMs = 50;

bool isTryAgain(const std::string &error)
{
    return error.rfind("TRYAGAIN", 0) == 0;
}

// A cluster node's answer that the command belongs elsewhere, or later.
std::string redirectOf(const redisReply *reply)
{
    if (!reply || reply->type != REDIS_REPLY_ERROR)
        return std::string();
    // Other errors yield an empty string here and so reach the caller as ordinary replies.
    std::string text(reply->str, reply->len);
    return text.rfind("MOVED ", 0) == 0 || text.rfind("ASK ", 0) == 0 || isTryAgain(text)
               ? text
               : std::string();
}

} // namespace

// "MOVED 3999 node2:6381" gives host "node2" and port 6381; the slot is checked but not kept. The
// last ':' separates the port, so a host containing colons stays whole. An empty host is accepted,
// and moveTo() reads it as the current host.
bool parseRedirect(const std::string &error, Redirect *out)
{
    Redirect r;
    size_t at = 0;
    if (error.rfind("MOVED ", 0) == 0) {
        at = 6;
    } else if (error.rfind("ASK ", 0) == 0) {
        r.ask = true;
        at = 4;
    } else {
        return false;
    }
    const size_t space = error.find(' ', at);
    // The first non-digit after the slot's start must be that very space, which rejects "39x9".
    if (space == std::string::npos || space == at
        || error.find_first_not_of("0123456789", at) != space)
        return false;
    const std::string node = error.substr(space + 1);
    const size_t colon = node.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string port = node.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    r.port = std::atoi(port.c_str());
    r.host = node.substr(0, colon);
    if (r.port <= 0 || r.port > 65535 || r.host.find_first_of(" /?#@") != std::string::npos)
        return false;
    *out = r;
    return true;
}

// Follows no redirects. After a failed read the link is closed, since a late reply would otherwise
// be taken for the next command's.
Reply RedisLink::exchange(const std::vector<std::string> &args)
{
    if (!send(args))
        return nullptr;
    Reply reply = read();
    if (!reply)
        close();
    return reply;
}

bool RedisLink::moveTo(const std::string &redirect)
{
    Redirect to;
    if (!parseRedirect(redirect, &to)) {
        m_error = "a garbled redirect: " + redirect;
        close();
        return false;
    }
    // Starting from m_server carries the credentials over to the other node.
    RoomServer node = m_server;
    if (!to.host.empty())
        node.host = to.host;
    node.port = to.port;
    std::string error;
    if (open(node, m_timeoutMs, &error) != Result::Ok) {
        m_error = error;
        return false;
    }
    return true;
}

// Error replies come back as they are, so callers need isError() and not just a null test.
Reply RedisLink::command(const std::vector<std::string> &args)
{
    return follow([&args](RedisLink &link, std::string *redirect) {
        Reply reply = link.exchange(args);
        *redirect = redirectOf(reply.get());
        return reply;
    });
}

// Runs step until its answer is no redirect, so step must be repeatable from its beginning. MOVED
// reconnects this link for good, ASK uses a temporary one, and TRYAGAIN waits and asks again. The
// sixth redirect in a row or the 41st wait ends the loop, and the caller then gets the redirect
// error itself. A wait resets the hops but not the waits, so the loop stays bounded.
Reply RedisLink::follow(const std::function<Reply(RedisLink &, std::string *)> &step)
{
    int hops = 0;
    int waits = 0;
    for (;;) {
        std::string redirect;
        Reply reply = step(*this, &redirect);
        if (!reply || redirect.empty())
            return reply;
        if (isTryAgain(redirect)) {
            if (++waits > kMaxWaits)
                return reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            hops = 0;
            continue;
        }
        Redirect to;
        if (++hops > kMaxRedirects || !parseRedirect(redirect, &to))
            return reply;
        if (!to.ask) {
            if (!moveTo(redirect))
                return nullptr;
            continue;
        }
        // The slot is moving: only this step goes to the node that takes it, after ASKING
        // (which holds for a whole transaction).
        RedisLink node;
        // The temporary link has never been opened, so moveTo() needs these for the credentials
        // and the timeout.
        node.m_server = m_server;
        node.m_timeoutMs = m_timeoutMs;
        if (!node.moveTo(redirect) || !node.exchange({"ASKING"}))
            return reply;
        std::string again;
        Reply answer = step(node, &again);
        // After the wait the loop asks this link's own node again, since the slot may have
        // finished moving by then.
        if (answer && isTryAgain(again) && ++waits <= kMaxWaits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            hops = 0;
            continue;
        }
        return answer;
    }
}

// Three commands bring five replies: four in the loop, then EXEC's. All are read even after a
// redirect, to keep later replies aligned. If a command is refused while queuing, Redis aborts the
// EXEC, so nothing was applied and follow() can repeat the whole transaction elsewhere.
Reply RedisLink::exchangeTransaction(const std::vector<std::vector<std::string>> &commands,
                                     std::string *redirect)
{
    if (!append({"MULTI"}))
        return nullptr;
    for (const auto &args : commands) {
        if (!append(args))
            return nullptr;
    }
    if (!append({"EXEC"}) || !writeOut())
        return nullptr;
    // MULTI's answer, one per command (QUEUED or why not), then EXEC's.
    for (size_t i = 0; i < commands.size() + 1; ++i) {
        Reply queued = read();
        if (!queued) {
            close();
            return nullptr;
        }
        if (redirect->empty())
            *redirect = redirectOf(queued.get());
    }
    Reply reply = read();
    if (!reply)
        close();
    return reply;
}

// Leaves the replies unread: the caller must read one per command before calling command(), and
// check them with isRedirect(), as nothing is followed here.
bool RedisLink::sendAll(const std::vector<std::vector<std::string>> &commands)
{
    for (const auto &args : commands) {
        if (!append(args))
            return false;
    }
    return writeOut();
}

bool RedisLink::isRedirect(const redisReply *reply)
{
    return !redirectOf(reply).empty();
}

// Replies match the commands by index, but a redirected command runs again after all the others:
// if the second of three is redirected, it takes effect after the third. An empty result for a
// non-empty list means the exchange failed, though some commands may have been applied.
std::vector<Reply> RedisLink::pipeline(const std::vector<std::vector<std::string>> &commands)
{
    std::vector<Reply> replies;
    for (const auto &args : commands) {
        if (!append(args))
            return {};
    }
    if (!writeOut())
        return {};
    replies.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        Reply reply = read();
        if (!reply) {
            close();
            return {};
        }
        replies.push_back(std::move(reply));
    }
    // Starts only once every reply has been read, because command() would otherwise pick up a
    // pending one as its own.
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!redirectOf(replies[i].get()).empty()) {
            Reply again = command(commands[i]);
            if (!again)
                return {};
            replies[i] = std::move(again);
        }
    }
    return replies;
}

Reply RedisLink::transaction(const std::vector<std::vector<std::string>> &commands)
{
    return follow([&commands](RedisLink &link, std::string *redirect) {
        return link.exchangeTransaction(commands, redirect);
    });
}

// Null counts as an error, so a lost connection and a refusal are caught by one test. Errors
// inside an array, such as EXEC's results, are not looked at.
bool isError(const redisReply *reply)
{
    return !reply || reply->type == REDIS_REPLY_ERROR;
}

bool isArray(const redisReply *reply)
{
    return reply && reply->type == REDIS_REPLY_ARRAY;
}

// Nil and array replies give an empty string, the same as an empty value.
std::string replyString(const redisReply *reply)
{
    if (reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS
                  || reply->type == REDIS_REPLY_ERROR))
        return std::string(reply->str, reply->len);
    if (reply && reply->type == REDIS_REPLY_INTEGER)
        return std::to_string(reply->integer);
    return std::string();
}

// Also accepts decimal strings, the form in which hash fields arrive. Twenty characters are enough
// for the longest 64-bit value, "-9223372036854775808". Trailing text as in "12x" is refused, and
// *out is then untouched.
bool replyInteger(const redisReply *reply, long long *out)
{
    if (reply && reply->type == REDIS_REPLY_INTEGER) {
        *out = reply->integer;
        return true;
    }
    if (reply && reply->type == REDIS_REPLY_STRING && reply->len > 0 && reply->len < 21) {
        char *end = nullptr;
        const std::string text(reply->str, reply->len);
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (end && *end == '\0') {
            *out = value;
            return true;
        }
    }
    return false;
}

} // namespace RoomWire
