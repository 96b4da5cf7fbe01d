#include "orvane/http/httphelperbase.h"

#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QDebug>
#include <QRegularExpression>

namespace OV {

HttpHelperBase::HttpHelperBase(QObject *parent)
    : QObject(parent)
{
}

void HttpHelperBase::onReply()
{
    handleReply(qobject_cast<HttpReply *>(sender()));
}

void HttpHelperBase::onNetError()
{
    handleNetError(qobject_cast<HttpReply *>(sender()));
}

void HttpHelperBase::handleReply(HttpReply *reply)
{
    if (!reply)
        return;
    qDebug() << "HTTP RESPONSE (" << reply->request().fileName() << ") :"
             << QString::fromUtf8(loggableBody(*reply, reply->data()));
    if (!reply->isFailed())
        processReply(reply);
    else if (reply->curlCode() == 0)
        // The transfer went through but the status was not 200: no netError comes for it,
        // and without this the client's caller would wait forever.
        processNetError(reply);
    reply->deleteLater();
}

void HttpHelperBase::handleNetError(HttpReply *reply)
{
    if (reply && reply->isFailed())
        processNetError(reply);
}

NetStatusListener::NetStatusListener(std::function<void()> onRecovery, QObject *parent)
    : QObject(parent)
    , m_onRecovery(std::move(onRecovery))
{
    GlobalNetworkManager *manager = GlobalNetworkManager::instance();
    connect(manager, &GlobalNetworkManager::netWorkStateChanged, this,
            [this](OV::HttpState state) { slotNetStatusChanged(int(state)); });
    connect(manager, &GlobalNetworkManager::httpFatalErrorOccurred, this,
            &NetStatusListener::httpFatalErrorOccurred);
}

void NetStatusListener::slotNetStatusChanged(int state)
{
    if (state != HttpStateUsable || !m_armed)
        return;
    if (m_onRecovery)
        m_onRecovery();
    m_armed = false;
}

namespace {

// A member whose name matches `name` (a pattern), with a text or bare value: the name part is
// captured first.
QString memberPattern(const QString &name)
{
    return QStringLiteral(R"re(("%1"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))re").arg(name);
}

} // namespace

QByteArray redactSecrets(const QByteArray &body, const QStringList &extraKeys)
{
    // Members such as "token", "access_token", "password" or "pwd", with a text or bare value.
    static const QRegularExpression secret(
        QStringLiteral(R"(("[^"]*(?:token|password|passwd|pwd)[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // A "code" given as text is a verification code; a numeric "code" is a result code and stays.
    static const QRegularExpression textCode(
        QStringLiteral(R"re(("code"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    // Invitation codes admit anyone to a course and recording addresses are signed; they
    // travel in replies and in push notices alike.
    static const QRegularExpression admitting(memberPattern(QStringLiteral("(?:invitationCode|invite_code|dest_url)")));
    QString text = QString::fromUtf8(body);
    text.replace(secret, QStringLiteral("\\1\"\""));
    text.replace(admitting, QStringLiteral("\\1\"\""));
    text.replace(textCode, QStringLiteral("\\1\"\""));
    for (const QString &key : extraKeys) {
        if (key.isEmpty())
            continue;
        text.replace(QRegularExpression(memberPattern(QRegularExpression::escape(key))), QStringLiteral("\\1\"\""));
    }
    return text.toUtf8();
}

QByteArray loggableBody(const HttpReply &reply, const QByteArray &body)
{
    return redactSecrets(body, reply.request().replyPolicy().redactedKeys);
}

} // namespace OV
