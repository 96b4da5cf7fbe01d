#pragma once

#include "orvane/http/replypolicy.h"

#include <QObject>

#include <functional>

namespace OV {

class HttpReply;

// Base of the service clients that take every reply through two virtual operations:
// processReply for a reply that did not fail, processNetError for one that failed on the
// network or came back with a status other than 200. Replies are released here; a client
// never deletes one or keeps it. A client's reply policy holds for the requests httpGet and
// httpPost send for it.
class HttpHelperBase : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpHelperBase)

public:
    explicit HttpHelperBase(QObject *parent = nullptr);

    // What onReply and onNetError do with the reply that sent them.
    void handleReply(HttpReply *reply);
    void handleNetError(HttpReply *reply);

public slots:
    void onReply();
    void onNetError();

protected:
    virtual void processReply(HttpReply *reply) = 0;
    virtual void processNetError(HttpReply *reply) = 0;
};

// Tells its owner once that the network is usable again after it was armed, and forwards
// the manager's report that the server rejected the user's token.
class NetStatusListener final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(NetStatusListener)

public:
    explicit NetStatusListener(std::function<void()> onRecovery, QObject *parent = nullptr);

    void waitForRecovery() { m_armed = true; }
    bool isArmed() const { return m_armed; }

signals:
    void httpFatalErrorOccurred();

public slots:
    void slotNetStatusChanged(int state);

private:
    bool m_armed = false;
    std::function<void()> m_onRecovery;
};

// A reply body as it may be logged: the values of secret members (token, password) and of
// members that admit to a course or a recording (invitation codes, signed addresses) are
// left out, and so are those of the members named in `extraKeys` (exact names).
QByteArray redactSecrets(const QByteArray &body, const QStringList &extraKeys = {});
// `body` (of `reply` or read from it) as it may be logged under the reply's policy.
QByteArray loggableBody(const HttpReply &reply, const QByteArray &body);

} // namespace OV
