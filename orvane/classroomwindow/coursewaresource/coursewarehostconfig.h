#pragma once

#include "orvane/http/httphelperbase.h"
#include "orvane/http/jsonconverter.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

namespace OV {

class CoursewareContext;
class CurrentUserSession;

// One extension resource: a web page that can be opened as courseware.
struct CoursewareSourceInfo
{
    QString url;
    QString name;
    QVector<QString> parameters;
    QString normal_icon;
    QString checked_icon;
    // Business types that may see it; empty: everybody.
    QVector<int> biz_whitelist;
};

struct CoursewareSourceResponse
{
    QVector<CoursewareSourceInfo> sourceInfo;
};

template <> void buildConverters<CoursewareSourceInfo>(ConverterList<CoursewareSourceInfo> &list);
template <> void buildConverters<CoursewareSourceResponse>(ConverterList<CoursewareSourceResponse> &list);

// Fetches the extension resources of the cloud-disk service ("get_source_info") and hands on
// those the logged-in user may see. One request at a time. GUI thread only.
class CoursewareHostConfig final : public HttpHelperBase
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareHostConfig)

public:
    static constexpr const char *kEndpoint = "get_source_info";

    explicit CoursewareHostConfig(QObject *parent = nullptr);

    // Sends the list request unless one is outstanding.
    void requestSourceInfo();
    bool isRequesting() const { return m_requesting; }

    // The sources of a reply body that `session` may see, in list order: a body that is no
    // JSON gives none, the first element that is no object ends the list, a source without
    // an http(s) "url" or without a "name" is dropped (logged). Nobody logged in: none.
    static QVector<CoursewareSourceInfo> sourcesFromReply(const QByteArray &body, const CurrentUserSession *session);

signals:
    void configUpdated(QVector<OV::CoursewareSourceInfo> sources);
    void configUpdateFailed();

protected:
    void processReply(HttpReply *reply) override;
    // Network failures and statuses other than 200 alike: the next request may go out.
    void processNetError(HttpReply *reply) override;

private:
    bool m_requesting = false;
};

// --- the user's identity in the address of a web page ---
//
// The items are set on the URL's text: after its first "?" (appended when there is none), so
// a page address whose only "?" lies in its "#" route gets them inside the route. A query
// before a fragment keeps the fragment after it.
//
// Only pages on trusted hosts receive the identity: the hosts of the server configuration, of
// the extension resources last listed and of the setting WEB_IDENTITY_HOSTS (group
// COURSEWARE, comma separated). Any other URL is returned unchanged.
//
// `context` names the participant (its room for "role", its classroom window for
// "courseid"); null is the program's.

// Sets "uid", "token" and "role".
QUrl appendUserQuery(const QUrl &url, const CoursewareContext *context = nullptr);
// Sets "uid", "token", "role" and "courseid".
QUrl appendUserAndCourseQuery(const QUrl &url, const CoursewareContext *context = nullptr);
// The URL without its first "token" item.
QUrl removeTokenQuery(const QUrl &url);
bool isSameUrlIgnoringToken(const QUrl &a, const QUrl &b);
// A page address for a log line: no token, neither in the query nor in a "#" route.
QString loggablePageUrl(const QString &url);

// The "role" item of a room identity: 3 → "3", 6 → "0", 9 → "1", 12 → "2", else empty.
QString webRoleForIdentity(uint identity);

namespace WebIdentityHosts {
// The extension resources' hosts now trusted (the last list received replaces the earlier).
void setSourceHosts(const QVector<CoursewareSourceInfo> &sources);
// True when a page at `url` (http or https) may receive the user's identity.
bool allows(const QUrl &url);
QStringList trustedHosts();
} // namespace WebIdentityHosts

} // namespace OV

Q_DECLARE_METATYPE(OV::CoursewareSourceInfo)
Q_DECLARE_METATYPE(QVector<OV::CoursewareSourceInfo>)
