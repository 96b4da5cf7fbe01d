#pragma once

#include "reliable/commonsocket.h"
#include "reliable/messageparser.h"
#include "reliable/reliable.h"
#include "reliable/reliablewindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ReliableSdk {

enum FrameStatus : int {
    kFrameNew = 0,
    kFrameHelloPending = 1,
    kFrameConnected = 2,
    kFrameLoggedIn = 3,
    kFrameReconnecting = 4,
    kFrameReloginSent = 5,
    kFrameStopped = 6,
};

enum UpdateResult : int {
    kUpdateStop = -2,
    kUpdateNoSocket = -1,
    kUpdateIdle = 0,
    kUpdateHandled = 1,
};

class IReliableFrame
{
public:
    virtual ~IReliableFrame() = default;
    virtual int init(IReliableEvent *event, ReliableLogFunc log, const char *host, unsigned port,
                     int spare) = 0;
    virtual void destroy() = 0;
    virtual void update_status(int status) = 0;
    virtual int send_message(int msgid, const char *data, unsigned length) = 0;
    virtual int update() = 0;
    virtual void flush() = 0;
    virtual void send_heartbeat() = 0;
    virtual int set_token(const char *token, unsigned length) = 0;
    virtual IReliableEvent *get_event() = 0;
};

// The connection object: owns the socket, the parser and the delivery window, runs hello,
// login, heartbeat, reconnect with re-login, and kick-out, and reports through IReliableEvent.
class ReliableFrame final : public IReliableFrame,
                            public IMessageRecver,
                            public ISocketStatusCallBack,
                            public IReliableWindowStatusCallBack
{
public:
    explicit ReliableFrame(const Timing &timing);
    ~ReliableFrame() override;
    ReliableFrame(const ReliableFrame &) = delete;
    ReliableFrame &operator=(const ReliableFrame &) = delete;

    int init(IReliableEvent *event, ReliableLogFunc log, const char *host, unsigned port,
             int spare) override;
    void destroy() override;
    void update_status(int status) override;
    int send_message(int msgid, const char *data, unsigned length) override;
    int update() override;
    void flush() override;
    void send_heartbeat() override;
    int set_token(const char *token, unsigned length) override;
    IReliableEvent *get_event() override { return m_event; }

    int on_message(unsigned short msgid, const char *data, int length) override;
    int on_socket_status(int status) override;
    int on_window_status(unsigned status) override;

    // Makes the first connection and sends the hello (on the worker); false when it failed,
    // which has been reported through on_disconnect.
    bool start();
    void set_cancel_flag(const std::atomic<bool> *flag) { m_socket->set_cancel_flag(flag); }
    // From the worker only: no IReliableEvent call is made after it.
    void clear_event() { m_event = nullptr; }
    int status() const { return m_status.load(); }
    // Blocks up to the idle wait until the socket has bytes to read.
    void wait_idle();
    const Timing &timing_config() const { return m_timing; }

private:
    int receive(bool handledBefore);
    // Nothing received on this connection for the allowed number of heartbeat intervals.
    bool is_silent(int64_t nowMs) const;
    void send_relogin();

    IReliableEvent *m_event = nullptr;
    std::recursive_mutex m_guard;
    std::unique_ptr<CCommonSocket> m_socket;
    std::unique_ptr<CMessageParser> m_parser;
    std::unique_ptr<CReliableWindow> m_window;
    Timing m_timing;
    char m_incoming[kRecvMessageMax];
    std::atomic<int> m_status{kFrameNew};
    std::atomic<bool> m_kicked{false};
    std::atomic<int64_t> m_lastHeardMs{0}; // per connection: reset when one is made
    std::string m_host;
    unsigned m_port = 0;
    uint32_t m_tokenLength = 0;
    char m_token[512];
};

} // namespace ReliableSdk
