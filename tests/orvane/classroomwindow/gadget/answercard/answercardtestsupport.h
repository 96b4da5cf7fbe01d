#pragma once

// What the answer-card tests share: string-table texts, statuses built by hand, and the
// sandbox as the class-tool service with the HTTP thread running.

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/gadget/gadgethttphelper.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/sandboxprocess.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace OV {
namespace Test {

inline QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

inline void loadTextsAndSkin()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly) && qApp->inherits("QApplication"))
        qApp->setProperty("styleSheet", QString::fromUtf8(skin.readAll()));
}

// Runs the deletions that closed dialogs asked for.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One student's answers: letters and the server time of each, in question order.
struct StudentAnswers
{
    uint uid = 0;
    QString name;
    QVector<QPair<QString, qint64>> answers;
};

inline AnswerCardGadgetStatus makeStatus(int flag, const QStringList &options, const QStringList &results,
                                         const QVector<StudentAnswers> &students = {}, qint64 startMs = 0,
                                         qint64 nowMs = 0)
{
    AnswerCardGadgetStatus s;
    s.card_flag = flag;
    for (const QString &o : options)
        s.card_option.append(o);
    for (const QString &r : results) {
        s.card_result.append(r);
        s.card_multiple.append(r.size() > 1);
    }
    s.card_start_ts = startMs;
    s.server_now_ts = nowMs;
    for (const StudentAnswers &student : students) {
        QVector<AnswerCardAnswer> list;
        for (const auto &a : student.answers) {
            AnswerCardAnswer answer;
            answer.answer = a.first;
            answer.answer_ts = a.second;
            list.append(answer);
        }
        s.user_answers_map.insert(AnswerCardUserKey(student.uid, student.name), list);
    }
    return s;
}

// The sandbox as the only server, the HTTP thread, and a logged-in teacher session.
class AnswerCardService final
{
public:
    bool start(QString *error)
    {
        if (!m_sandbox.start(error))
            return false;
        m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
        GlobalNetworkManager::instance()->setFailoverList(m_list.get());
        GlobalNetworkManager::instance()->startThread();
        ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
        CurrentUserSession::create(QStringLiteral("13800000001"));
        CurrentUserSession::instance()->setUid(10001);
        CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
        return true;
    }

    void stop()
    {
        GlobalNetworkManager::instance()->exitThread();
        GlobalNetworkManager::instance()->setFailoverList(nullptr);
        CurrentUserSession::destroy();
        m_sandbox.stop();
    }

    bool reset()
    {
        if (!m_sandbox.reset())
            return false;
        ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
        return true;
    }

    SandboxProcess &sandbox() { return m_sandbox; }

    // The requests the sandbox got on `endpoint` of the course API, oldest first.
    QJsonArray requests(const QString &endpoint) const
    {
        return m_sandbox.requests(QStringLiteral("/api/v1/course/") + endpoint);
    }

    static QJsonObject bodyOf(const QJsonValue &request)
    {
        return QJsonDocument::fromJson(request.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    }

private:
    SandboxProcess m_sandbox;
    std::unique_ptr<ServerUrlList> m_list;
};

} // namespace Test
} // namespace OV
