/*
 * Carries events from the reliable library's worker thread to the GUI thread and manages
 * connecting and reconnecting. Callbacks that change the connection status store it under a mutex
 * at once; the signal then waits in an inbox, tagged with the current channel number, until one
 * queued call drains the inbox on the object's thread. A flag marks a running reconnect attempt,
 * and finishReconnect turns the next connected or disconnected event into its outcome. The
 * heartbeat is answered straight from the guarded user status.
 */
#include "orvane/websocket/websocketlistener.h"

#include "base/log.h"
#include "orvane/common/currentusersession.h"

#include <QMetaObject>
#include <QtDebug>

#include <cstdio>

namespace OV {

void splitPushAddress(const QString &address, QString *host, QString *port)
{
    // "host:9000/" splits into "host" and "9000". No colon gives -1 and a leading colon gives 0;
    // both keep the whole text as the host.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        *host = address;
        port->clear();
        return;
    }
    *host = address.left(colon);
    *port = address.mid(colon + 1).remove(QLatin1Char('/'));
}

WebSocketListener::WebSocketListener(const QString &address, QObject *parent)
    : QObject(parent)
{
    setAddress(address);
}

WebSocketListener::~WebSocketListener()
{
    // The library must not call into a listener that is gone.
    reliable_release(this);
}

void WebSocketListener::setAddress(const QString &address)
{
    splitPushAddress(address, &m_host, &m_port);
}

unsigned short WebSocketListener::portNumber() const
{
    // toUInt fails on an empty or non-numeric port, and the range test keeps 70000 from being cut
    // down to 4464; both cases give 0.
    bool ok = false;
    const uint value = m_port.toUInt(&ok);
    return ok && value <= 65535 ? static_cast<unsigned short>(value) : 0;
}

QString WebSocketListener::userText(const char *accountLabel, const char *uidLabel)
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    QString text = QLatin1String(accountLabel);
    if (user)
        text += user->account();
    text += QLatin1String(uidLabel);
    if (user)
        text += QString::number(user->uid());
    return text;
}

bool WebSocketListener::Connect()
{
    const QByteArray host = m_host.toUtf8();
    // Counted up before reliable_init, because the worker thread may call back before that call
    // returns and its events must carry the new number. Calls still in the inbox under the old
    // number are skipped by deliverPosted.
    ++m_channel;
    const int ret = reliable_init(this, logFunc, host.constData(), portNumber());
    qInfo().noquote() << QStringLiteral("WebSocketListener::Connect():reliable_init=>")
                             + userText("user account:", ",uid:") + QStringLiteral(",ret code:")
                             + QString::number(ret);
    // -1: a channel is already connecting or up; its outcome still arrives.
    return ret == 0 || ret == -1;
}

void WebSocketListener::post(const std::function<void()> &signal)
{
    const int channel = m_channel.load();
    bool first = false;
    {
        // The empty test and the push share one lock, so two posters cannot both find the inbox
        // empty. Three events posted before the GUI thread runs lead to one queued call, which
        // emits them in order of arrival.
        std::lock_guard<std::mutex> lock(m_inboxLock);
        first = m_inbox.empty();
        m_inbox.push_back({channel, signal});
    }
    // One queued call empties the inbox; the next one is posted once it was found empty.
    if (first)
        QMetaObject::invokeMethod(this, "deliverPosted", Qt::QueuedConnection);
}

void WebSocketListener::deliverPosted()
{
    std::vector<Posted> posted;
    {
        // Swapping keeps the lock short: slots run without it, so the worker can go on posting
        // meanwhile. The emptied inbox also makes the next post queue a fresh call.
        std::lock_guard<std::mutex> lock(m_inboxLock);
        posted.swap(m_inbox);
    }
    for (const Posted &call : posted) {
        // Read anew for each call, since a slot run by an earlier one may start another channel
        // and make the rest of the batch stale.
        if (call.channel == m_channel.load())
            call.signal();
    }
}

void WebSocketListener::finishReconnect(bool succeeded)
{
    if (!m_reconnecting)
        return;
    // Cleared before the signal goes out, so a slot that asks for another attempt is not turned
    // away as still reconnecting.
    m_reconnecting = false;
    if (succeeded)
        emit reconnectSucceed();
    else
        emit reconnectFailed();
}

void WebSocketListener::disconnect()
{
    reliable_destroy();
    setConnectionStatus(Disconnected);
    qInfo().noquote() << QStringLiteral("WebSocketListener::disconnect():reliable_destroy()=>")
                             + userText("user account:", ",uid:");
}

void WebSocketListener::destroyAndReconncet()
{
    // A non-zero result starts no new attempt and leaves the status as it was.
    if (reliable_destroy() == 0) {
        setConnectionStatus(Disconnected);
        m_reconnecting = true;
        if (!Connect())
            finishReconnect(false);
    }
    qInfo().noquote() << QStringLiteral("WebSocketListener::destroyAndReconncet():reliable_destroy()=>")
                             + userText("user account:", ",uid:");
}

void WebSocketListener::timedReconnect()
{
    if (connectionStatus() == Connected) {
        // Set only to pass the guard in finishReconnect, so a tick on a live channel still reports
        // success.
        m_reconnecting = true;
        finishReconnect(true);
        return;
    }
    if (m_reconnecting)
        return; // the last attempt has not ended yet
    m_reconnecting = true;
    if (!Connect())
        finishReconnect(false);
}

int WebSocketListener::connectionStatus() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_connectionStatus;
}

int WebSocketListener::userStatus() const
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_userStatus;
}

void WebSocketListener::setUserStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_userStatus = status;
}

void WebSocketListener::setConnectionStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_connectionStatus = status;
}

// The worker thread must never wait for the GUI thread, so every signal is posted; a listener
// deleted meanwhile drops what is still queued.
void WebSocketListener::on_connect(int result)
{
    // Stored on the worker thread right away, so connectionStatus() may already say Connected
    // before the signal is delivered.
    setConnectionStatus(Connected);
    post([this, result] {
        emit connected(uint(result));
        finishReconnect(true);
    });
}

void WebSocketListener::on_disconnect()
{
    setConnectionStatus(Disconnected);
    post([this] {
        emit disconnected();
        finishReconnect(false);
    });
}

void WebSocketListener::on_reconnect(int code)
{
    post([this, code] { emit reconnected(uint(code)); });
}

void WebSocketListener::on_error(int code)
{
    // Code 4 also marks the channel as down; other codes leave the status alone.
    if (code == 4)
        setConnectionStatus(Disconnected);
    post([this, code] { emit error(uint(code)); });
}

void WebSocketListener::on_message(unsigned short msgid, const char *data, int length)
{
    // Exactly `length` bytes: the terminating NUL the library promises is never relied on.
    const QString text = (data && length > 0) ? QString::fromUtf8(data, length) : QString();
    post([this, msgid, text] { emit messageReceived(msgid, text); });
}

void WebSocketListener::get_heartbeat_data(char *buffer, int size, unsigned short *length)
{
    if (length)
        *length = 0;
    if (!buffer || size <= 0 || !length)
        return;
    std::lock_guard<std::mutex> lock(m_statusLock);
    // snprintf returns the length the full text would need, which can exceed the buffer.
    // {"status":3} takes 12 characters; with a size of 8 only 7 are written before the NUL, so 7
    // is reported.
    const int n = snprintf(buffer, size_t(size), "{\"status\":%d}", m_userStatus);
    if (n > 0)
        *length = static_cast<unsigned short>(n < size ? n : size - 1);
}

void logFunc(int level, const char *text)
{
    // A line per message would flood the log on a busy channel: a debug line, not even
    // formatted when the log drops those.
    if (level == kLogPerMessage) {
        if (!Log::dropsDebugLines())
            qDebug("ws log :%s", text ? text : "");
    }
    else
        qInfo("ws log :%s", text ? text : "");
}

} // namespace OV
