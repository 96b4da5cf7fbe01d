/*
 * Fetches the list of extension pages, keeps the entries the logged-in user may see, and writes or
 * strips the user's identity in page addresses. A reply runs from processReply through
 * sourcesFromReply into a mutex-guarded host list and then out through configUpdated. The append
 * functions consult that list through WebIdentityHosts::allows before they add anything. The hosts
 * are stored before the signal goes out, so a listener that builds an address at once already
 * finds them.
 */
#include "orvane/classroomwindow/coursewaresource/coursewarehostconfig.h"

#include "orvane/classroomwindow/canvas/base/cache/loggableurl.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

namespace OV {

template <> void buildConverters<CoursewareSourceInfo>(ConverterList<CoursewareSourceInfo> &list)
{
    addField(list, "url", &CoursewareSourceInfo::url);
    addField(list, "name", &CoursewareSourceInfo::name);
    addRepeatedValue(list, "parameters", &CoursewareSourceInfo::parameters);
    addField(list, "normal_icon", &CoursewareSourceInfo::normal_icon);
    addField(list, "checked_icon", &CoursewareSourceInfo::checked_icon);
    addRepeatedValue(list, "biz_whitelist", &CoursewareSourceInfo::biz_whitelist);
}

template <> void buildConverters<CoursewareSourceResponse>(ConverterList<CoursewareSourceResponse> &list)
{
    addRepeatedMessage(list, "sourceInfo", &CoursewareSourceResponse::sourceInfo);
}

namespace {

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Guards g_sourceHosts, which setSourceHosts replaces and trustedHosts reads.
QMutex g_hostsMutex;
QStringList g_sourceHosts;

} // namespace

CoursewareHostConfig::CoursewareHostConfig(QObject *parent)
    : HttpHelperBase(parent)
{
    // The name is spelled as in the signal's signature, which lets the argument travel through a
    // queued connection.
    qRegisterMetaType<QVector<OV::CoursewareSourceInfo>>("QVector<OV::CoursewareSourceInfo>");
}

void CoursewareHostConfig::requestSourceInfo()
{
    // The caller of a dropped request is still served: the outstanding one answers through the
    // same signals.
    if (m_requesting)
        return;
    // Set before httpGet, so that a failure reported from inside that call would still leave the
    // flag cleared.
    m_requesting = true;
    httpGet(ServerConfig::instance().GetNetdiskApiUrl() + QLatin1String(kEndpoint), this);
}

QVector<CoursewareSourceInfo> CoursewareHostConfig::sourcesFromReply(const QByteArray &body,
                                                                     const CurrentUserSession *session)
{
    CoursewareSourceResponse response;
    // A failed element leaves the ones before it in the list.
    parseJson(body, &response);
    QVector<CoursewareSourceInfo> result;
    if (!session)
        return result;
    for (const CoursewareSourceInfo &source : qAsConst(response.sourceInfo)) {
        if (source.name.isEmpty() || !isWebUrl(QUrl(source.url))) {
            qWarning() << "CoursewareHostConfig: source dropped, no name or no web address:" << source.name
                       << loggablePageUrl(source.url);
            continue;
        }
        // With a whitelist of {1, 4}, a session of type 4 gets the source and one of type 2 does
        // not.
        if (source.biz_whitelist.isEmpty() || source.biz_whitelist.contains(session->bizType()))
            result.append(source);
    }
    return result;
}

// A body that yields no sources still counts as a success: the stored hosts are replaced by none
// and configUpdated carries an empty list.
void CoursewareHostConfig::processReply(HttpReply *reply)
{
    const QVector<CoursewareSourceInfo> sources = sourcesFromReply(reply->data(), CurrentUserSession::instance());
    WebIdentityHosts::setSourceHosts(sources);
    // Cleared before the signal, so a slot may call requestSourceInfo again at once.
    m_requesting = false;
    emit configUpdated(sources);
}

void CoursewareHostConfig::processNetError(HttpReply *reply)
{
    qWarning() << "CoursewareHostConfig: the source list failed:" << reply->curlCode() << reply->errorString();
    m_requesting = false;
    emit configUpdateFailed();
}

// --- identity in page addresses ---

namespace {

// The URL's text cut at its first "?": what comes before, the query, and a fragment that
// follows the query (kept aside so its text never becomes part of an item).
struct SplitUrl
{
    QString base;
    QUrlQuery query;
    QString fragment;
    bool hadQuery = false;
};

SplitUrl splitAtFirstQuestionMark(const QString &text)
{
    SplitUrl split;
    const int question = text.indexOf(QLatin1Char('?'));
    if (question < 0) {
        split.base = text;
        return split;
    }
    split.hadQuery = true;
    split.base = text.left(question);
    QString rest = text.mid(question + 1);
    // A "#" already in the base means that the "?" lies inside the route, so there is no separate
    // fragment left to cut off.
    const int hash = split.base.contains(QLatin1Char('#')) ? -1 : rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        split.fragment = rest.mid(hash);
        rest.truncate(hash);
    }
    split.query = QUrlQuery(rest);
    return split;
}

QUrl joined(const SplitUrl &split)
{
    // Fully encoded output keeps the escapes inside the values; a decoded "#" would otherwise
    // start a fragment.
    return QUrl(split.base + QLatin1Char('?') + split.query.toString(QUrl::FullyEncoded) + split.fragment);
}

QString roleFor(const CoursewareContext *context)
{
    ZoneFrameWrapper *room = context->room();
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    RoomWire::UserInfo me;
    // localUser reports success with 0; without a room, a frame or a local user the role stays
    // empty.
    if (!frame || frame->localUser(me) != 0)
        return QString();
    return webRoleForIdentity(me.identity);
}

// Asked apart from roleFor because an empty role is ambiguous. A known user with an unlisted
// identity gets a "role" item with an empty value, while a missing local user means no item at
// all.
bool hasLocalUser(const CoursewareContext *context)
{
    ZoneFrameWrapper *room = context->room();
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    RoomWire::UserInfo me;
    return frame && frame->localUser(me) == 0;
}

QUrl withIdentity(const QUrl &url, bool withCourse, const CoursewareContext *given)
{
    // Checked before anything is read from the session, so the URL of a host that is not listed
    // comes back exactly as it was given.
    if (!WebIdentityHosts::allows(url))
        return url;
    // The cast only meets orDefault's signature; the context is held as const from here on.
    const CoursewareContext *context = CoursewareContext::orDefault(const_cast<CoursewareContext *>(given));
    SplitUrl split = splitAtFirstQuestionMark(url.toString());
    const CurrentUserSession *session = CurrentUserSession::instance();
    // Removing the old item first keeps a URL that passes through here twice from carrying the key
    // twice. When no value is available the old item still goes, so an address does not keep the
    // uid of an earlier session.
    const auto set = [&split](const QString &key, bool available, const QString &value) {
        split.query.removeQueryItem(key);
        // QUrlQuery expects encoded text: a value "a+b&c" goes in as "a%2Bb%26c", whereas a bare
        // "&" would end the item early.
        if (available)
            split.query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    set(QStringLiteral("uid"), session, session ? QString::number(uint(session->uid())) : QString());
    set(QStringLiteral("token"), session, session ? session->token() : QString());
    set(QStringLiteral("role"), session && hasLocalUser(context), roleFor(context));
    if (withCourse) {
        ClassroomWindow *window = context->classroomWindow();
        set(QStringLiteral("courseid"), window, window ? window->courseInfo().course_id : QString());
    }
    return joined(split);
}

} // namespace

QString webRoleForIdentity(uint identity)
{
    switch (identity) {
    case 3:
        return QStringLiteral("3");
    case RoomWire::kIdentityStudent:
        return QStringLiteral("0");
    case RoomWire::kIdentityTeacher:
        return QStringLiteral("1");
    case RoomWire::kIdentityAssistant:
        return QStringLiteral("2");
    default:
        return QString();
    }
}

QUrl appendUserQuery(const QUrl &url, const CoursewareContext *context)
{
    return withIdentity(url, false, context);
}

QUrl appendUserAndCourseQuery(const QUrl &url, const CoursewareContext *context)
{
    return withIdentity(url, true, context);
}

QUrl removeTokenQuery(const QUrl &url)
{
    const QString token = QStringLiteral("token");
    if (url.hasFragment() && !url.hasQuery()) {
        // A "?" inside the route after "#": the items live there.
        SplitUrl split = splitAtFirstQuestionMark(url.toString());
        if (!split.hadQuery || !split.query.hasQueryItem(token))
            return url;
        split.query.removeQueryItem(token);
        return joined(split);
    }
    QUrlQuery query(url);
    // An address without the item is returned as it is, not rebuilt from its parts.
    if (!query.hasQueryItem(token))
        return url;
    query.removeQueryItem(token);
    QUrl result(url);
    result.setQuery(query);
    return result;
}

// The same page addressed with a renewed token counts as the same, while a different uid, role or
// courseid still makes it another page.
bool isSameUrlIgnoringToken(const QUrl &a, const QUrl &b)
{
    return removeTokenQuery(a) == removeTokenQuery(b);
}

QString loggablePageUrl(const QString &url)
{
    return loggableUrl(removeTokenQuery(QUrl(url)).toString());
}

namespace WebIdentityHosts {

void setSourceHosts(const QVector<CoursewareSourceInfo> &sources)
{
    QStringList hosts;
    for (const CoursewareSourceInfo &source : sources) {
        // Lower-cased because allows looks a host up in lower case.
        const QString host = QUrl(source.url).host().toLower();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    // The list is built before the lock is taken, so the mutex is held just for the swap.
    QMutexLocker locker(&g_hostsMutex);
    g_sourceHosts = hosts;
}

// Joins three sources in a fixed order, leaving out duplicates: the server configuration, the
// extension resources and the setting. The list is built anew on each call, so a newly received
// source list counts from the next check on.
QStringList trustedHosts()
{
    const ServerConfig &config = ServerConfig::instance();
    QStringList hosts;
    for (const QString &address : {config.GetCourseApiUrl(), config.GetNetdiskApiUrl(), config.GetScoreApiUrl(),
                                   config.GetUserApiUrl(), config.GetCourseWebUrl(), config.GetGameFrontUrl()}) {
        const QString host = QUrl(address).host().toLower();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    {
        // The lock ends with this block, before GlobalConfig is asked, so it is not held during
        // calls into other classes.
        QMutexLocker locker(&g_hostsMutex);
        for (const QString &host : qAsConst(g_sourceHosts)) {
            if (!hosts.contains(host))
                hosts << host;
        }
    }
    for (const QString &host : GlobalConfig::instance().GetWebIdentityHosts()) {
        if (!hosts.contains(host))
            hosts << host;
    }
    return hosts;
}

// The host has to equal an entry as a whole: listing "h.example" does not admit "a.h.example".
bool allows(const QUrl &url)
{
    return isWebUrl(url) && trustedHosts().contains(url.host().toLower());
}

} // namespace WebIdentityHosts

} // namespace OV
