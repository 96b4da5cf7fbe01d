/*
 * Runs one server connection as a state machine kept in m_status. The worker calls start() once,
 * using the host and port stored by init(), and then update() in a loop, which does the timed work
 * and drains the socket into the window. Window and socket report back through on_message,
 * on_window_status and on_socket_status, which change the state and call the application. Other
 * threads enter through send_message and set_token, so m_guard covers the token and the numbering
 * and queueing of outgoing messages.
 */
#include "reliable/reliableframe.h"

#include "reliable/hostname.h"
#include "reliable/reliablelog.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace ReliableSdk {

ReliableFrame::ReliableFrame(const Timing &timing)
    : m_socket(std::make_unique<CCommonSocket>(this, &m_guard))
    , m_parser(std::make_unique<CMessageParser>())
    , m_timing(timing)
{
    // Built here and not in the initialiser list: m_timing is declared after m_window, so it would
    // not have its value yet when the window is constructed there.
    m_window = std::make_unique<CReliableWindow>(m_socket.get(), this, this, m_parser.get(),
                                                 m_timing);
    memset(m_incoming, 0, sizeof m_incoming);
    memset(m_token, 0, sizeof m_token);
}

ReliableFrame::~ReliableFrame()
{
    // The window and the socket call back into this frame: silence them before they go.
    m_window.reset();
    m_socket.reset();
}

int ReliableFrame::init(IReliableEvent *event, ReliableLogFunc log, const char *host,
                        unsigned port, int /*spare*/)
{
    if (m_status.load() != kFrameNew) {
        write_log(1, "sdk already inited");
        return -1;
    }
    set_log_func(log);
    m_event = event;
    // Only what needs no network is checked here: resolving and connecting happen on the
    // worker, so the caller never waits for them.
    in_addr address{};
    if (!host || (inet_pton(AF_INET, host, &address) != 1 && !is_valid_host_name(host))) {
        write_log(0, " common socket invalid host:%s:%d", host ? host : "", int(port & 0xffff));
        if (m_event)
            m_event->on_disconnect();
        return -2;
    }
    m_host = host;
    m_port = port & 0xffff;
    return 0;
}

// Runs on the worker before its loop. The silence clock starts with the connection, and the status
// becomes kFrameHelloPending before the hello goes out because on_window_status accepts a hello
// reply in that state only.
bool ReliableFrame::start()
{
    if (!m_socket->connect_server(m_host.c_str(), int(m_port), m_timing.connectTimeoutMs))
        return false;
    m_socket->reset_connected(kSocketConnected);
    m_lastHeardMs.store(now_ms());
    m_status.store(kFrameHelloPending);
    std::lock_guard<std::recursive_mutex> lock(m_guard);
    m_window->send_hello();
    return true;
}

void ReliableFrame::destroy()
{
    // Stored before the teardown: on_socket_status drops a kSocketClosed while the frame is
    // kFrameReconnecting, which could leave the application without its on_disconnect.
    m_status.store(kFrameStopped);
    write_log(0, "ReliableFrame::destroy status:%d", kFrameStopped);
    m_socket->do_destroy(false, kTeardownShutdown);
}

void ReliableFrame::update_status(int status)
{
    write_log(0, "reliable frame update status:%d old status:%d", status, m_status.load());
    m_status.store(status);
}

int ReliableFrame::send_message(int msgid, const char *data, unsigned length)
{
    const int s = m_status.load();
    if (s != kFrameConnected && s != kFrameLoggedIn)
        return -1;
    // Refused before a sequence number is taken, so the server sees no gap.
    if ((!data && length > 0) || length > kSendBodyMax || length + kHeaderBytes > kSendMessageMax)
        return -1;
    // One lock spans taking the number and queueing the bytes, so two sending threads cannot put
    // their messages into the socket out of number order.
    std::lock_guard<std::recursive_mutex> lock(m_guard);
    const uint32_t seq = m_window->take_send_seq();
    // The worker builds acks in the parser's read buffer without taking m_guard, so this path,
    // which may run on another thread, keeps to the write buffer.
    ByteBuffer &b = m_parser->write_buffer();
    CMessageParser::build_app_message(b, uint16_t(msgid), seq, data, length);
    return m_socket->send_msg(b.data(), int(b.length())) ? 0 : -1;
}

// One step of the worker loop. kUpdateStop ends the worker, kUpdateIdle makes it wait for data,
// and kUpdateHandled lets it go round again at once.
int ReliableFrame::update()
{
    if (!m_socket) {
        write_log(0, " frame update socket null");
        return kUpdateNoSocket;
    }
    if (m_kicked.load()) {
        m_status.store(kFrameStopped);
        return kUpdateStop;
    }
    const int64_t now = now_ms();
    switch (m_status.load()) {
    case kFrameNew:
        return kUpdateIdle;
    case kFrameStopped:
        return kUpdateStop;
    case kFrameHelloPending:
        // With the defaults hellos leave at 0, 3, 6, 9, 12 and 15 seconds, and on_error(1) follows
        // at 18 seconds if none was answered.
        if (now - m_window->last_hello_ms() >= m_timing.helloRetryMs) {
            // The last hello gets its full interval to be answered before giving up.
            if (m_window->hello_count() >= m_timing.maxHellos) {
                if (m_event)
                    m_event->on_error(1);
                return kUpdateStop;
            }
            std::lock_guard<std::recursive_mutex> lock(m_guard);
            m_window->send_hello();
        }
        break;
    case kFrameReconnecting:
        if (now - m_socket->last_reconnect_ms() < m_timing.reconnectMs)
            return kUpdateIdle;
        write_log(0, " common socket do reconnect");
        // Noted before connecting, so the interval runs from the start of one attempt to the next
        // and includes the time spent connecting.
        m_socket->note_reconnect_attempt(now);
        if (!m_socket->connect_server(m_socket->host(), m_socket->port(),
                                      m_timing.reconnectTimeoutMs)) {
            m_socket->set_status(kSocketLost);
            return kUpdateIdle;
        }
        write_log(0, " common socket do reconnect success");
        // The new connection gets a fresh silence clock; with the old time is_silent could condemn
        // it in this same step, once the re-login is sent.
        m_lastHeardMs.store(now_ms());
        m_socket->reset_connected(kSocketReconnected);
        break;
    case kFrameLoggedIn:
        m_window->check_gap(now);
        break;
    default:
        break;
    }
    const int received = receive(false);
    // Read again because receive() may have changed it. The hello stage is left out of the test
    // below, as it has its own retry limit.
    const int s = m_status.load();
    if ((s == kFrameConnected || s == kFrameLoggedIn || s == kFrameReloginSent) && is_silent(now_ms())) {
        // A peer that vanished without a FIN or RST is noticed only this way.
        write_log(1, "no data from the server for %d heartbeat intervals, reconnecting",
                  m_timing.missedHeartbeats);
        std::lock_guard<std::recursive_mutex> lock(m_guard);
        m_socket->do_destroy(true, kTeardownSilent);
        return kUpdateHandled;
    }
    return received;
}

// Hands messages to the window until recv_next has no more, or until a kick or a refused hello
// ends the connection. The result tells the worker whether anything was handled.
int ReliableFrame::receive(bool handled)
{
    char *incoming = m_incoming;
    for (;;) {
        int size = kRecvMessageMax;
        // The socket's receive side has its own lock: a send in progress on another thread
        // does not hold the worker up.
        const bool ok = m_socket->recv_next(incoming, &size);
        if (!ok)
            return handled ? kUpdateHandled : kUpdateIdle;
        handled = true;
        m_lastHeardMs.store(now_ms());
        const int r = m_window->on_recv_message(incoming, size);
        if (r == kRecvKicked) {
            if (m_event)
                m_event->on_error(2);
            // update() turns this flag into kUpdateStop on its next call; until then flush() sends
            // nothing more.
            m_kicked.store(true);
            return kUpdateHandled;
        }
        if (r == kRecvHelloRefused) {
            if (m_event)
                m_event->on_error(3);
            m_status.store(kFrameStopped);
            return kUpdateHandled;
        }
    }
}

void ReliableFrame::flush()
{
    // Checked without the guard: every worker step passes here, and taking the lock while the
    // application sends would make one of the two threads sleep on it.
    if (m_kicked.load() || !m_socket || !m_socket->has_pending_send())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_guard);
    m_socket->flush();
}

void ReliableFrame::send_heartbeat()
{
    if (!m_window)
        return;
    char data[512];
    memset(data, 0, sizeof data);
    unsigned short length = 0;
    // Asked before the lock is taken, so application code does not run with m_guard held here and
    // cannot hold up a sending thread.
    if (m_event)
        m_event->get_heartbeat_data(data, int(sizeof data), &length);
    // The callback may set a length beyond the buffer: 600 is cut to 512.
    length = std::min<unsigned short>(length, sizeof data);

    std::lock_guard<std::recursive_mutex> lock(m_guard);
    ByteBuffer &b = m_parser->read_buffer();
    CMessageParser::build_heartbeat(b, m_window->user_uid(), m_token, m_tokenLength, data, length);
    if (m_socket->send_message(b.data(), int(b.length())) != 0)
        write_log(0,
                  "send_heartbeat send_message faild:socket_status:%d,reconnect_count:%d,"
                  "socket_out_buf_len:%d",
                  m_socket->get_status(), m_socket->get_reconnect_count(),
                  m_socket->get_out_buf_len());
}

// Takes up to 511 bytes and clears the rest, so a 4-byte token after a 20-byte one leaves nothing
// of the old, and length 0 removes the token. The lock keeps the worker from sending a half-copied
// token.
int ReliableFrame::set_token(const char *token, unsigned length)
{
    if (length >= sizeof m_token || (!token && length > 0))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_guard);
    if (length > 0)
        memcpy(m_token, token, length);
    memset(m_token + length, 0, sizeof m_token - length);
    m_tokenLength = length;
    return 0;
}

// Presents the uid from the last login or re-login reply with the current token. On the reconnect
// path on_socket_status already holds m_guard, which works because the mutex is recursive.
void ReliableFrame::send_relogin()
{
    std::lock_guard<std::recursive_mutex> lock(m_guard);
    ByteBuffer &b = m_parser->read_buffer();
    CMessageParser::build_relogin(b, m_window->user_uid(), m_token, m_tokenLength);
    m_socket->send_msg(b.data(), int(b.length()));
}

int ReliableFrame::on_message(unsigned short msgid, const char *data, int length)
{
    write_log(kLogPerMessage, "reliable frame on message call back to app layer msgid:%d", msgid);
    if (m_event)
        m_event->on_message(msgid, data, length);
    return 0;
}

int ReliableFrame::on_socket_status(int status)
{
    write_log(0, "reliable frame on socket status:%d, frame_status:%d", status, m_status.load());
    switch (status) {
    case kSocketLost:
        m_status.store(kFrameReconnecting);
        write_log(0, "reliable frame on socket status:%d, frame_status:%d reconnect count:%d",
                  status, m_status.load(), m_socket->get_reconnect_count());
        // The frame's own shutdown is no failed reconnect: nothing may follow its disconnect.
        if (m_socket->reconnect_flag()
            && m_socket->get_reconnect_count() > m_timing.reconnectErrorAfter && m_event)
            m_event->on_error(1);
        break;
    case kSocketReconnected: {
        write_log(0, "reliable frame on_socket_status reconnected");
        std::lock_guard<std::recursive_mutex> lock(m_guard);
        // Window and frame both enter the re-login state before the request is sent; send_message
        // refuses application data until the reply makes the frame kFrameLoggedIn.
        m_window->set_status(kWindowReloginSent);
        on_window_status(kWindowReloginSent);
        send_relogin();
        break;
    }
    case kSocketClosed:
        // A close during reconnecting is part of the repair and stays hidden; in other states it
        // is reported.
        if (m_status.load() != kFrameReconnecting && m_event)
            m_event->on_disconnect();
        break;
    default:
        break;
    }
    return 0;
}

int ReliableFrame::on_window_status(unsigned status)
{
    write_log(0, "reliable frame on_window_status status:%d", int(status));
    switch (status) {
    case kWindowHelloAccepted:
        // A reply to a hello that was sent again arrives after the first one: the connection
        // is reported once only.
        if (m_status.load() != kFrameHelloPending) {
            write_log(2, "reliable frame late hello reply ignored");
            break;
        }
        // Stored before the callback, so that on_connect can already send; the same order serves
        // on_reconnect below.
        m_status.store(kFrameConnected);
        if (m_event)
            m_event->on_connect(0);
        break;
    case kWindowReloginSent:
        m_status.store(kFrameReloginSent);
        break;
    case kWindowReloginAccepted:
        m_status.store(kFrameLoggedIn);
        if (m_event)
            m_event->on_reconnect(1);
        break;
    case kWindowLoggedIn:
        m_status.store(kFrameLoggedIn);
        break;
    case kWindowResyncWanted:
        // The window is told only when a re-login was issued, so that its reply raises no
        // on_reconnect. In another state the request is dropped and the window may ask again.
        if (m_status.load() == kFrameLoggedIn) {
            send_relogin();
            m_window->resync_sent(now_ms());
        }
        break;
    default:
        break;
    }
    return 0;
}

// With the defaults the limit is 31000 * 3 = 93000 ms, and silence counts from 93001 ms on. A zero
// or negative setting turns the check off. The 64-bit product keeps large settings from
// overflowing.
bool ReliableFrame::is_silent(int64_t nowMs) const
{
    if (m_timing.missedHeartbeats <= 0 || m_timing.heartbeatMs <= 0)
        return false;
    const int64_t limit = int64_t(m_timing.heartbeatMs) * m_timing.missedHeartbeats;
    return nowMs - m_lastHeardMs.load() > limit;
}

void ReliableFrame::wait_idle()
{
    m_socket->wait_readable(m_timing.idleWaitMs);
}

} // namespace ReliableSdk
