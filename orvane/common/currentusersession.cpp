/*
 * Keeps the login state in one process-wide record and derives the account's folders from it. The
 * first login creates the record, whose constructor makes the folders, and then copies the reply's
 * values in; a later login reuses the record with its account and folders, so changing accounts
 * takes destroy() first. The static path helpers read the same record.
 */
#include "orvane/common/currentusersession.h"

#include "base/fileutility.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/loginresponse.h"

#include <QDebug>
#include <QDir>
#include <QUrl>

namespace OV {

namespace {

CurrentUserSession *g_session = nullptr;

} // namespace

CurrentUserSession *CurrentUserSession::instance()
{
    return g_session;
}

void CurrentUserSession::create(const QString &account)
{
    if (!g_session)
        g_session = new CurrentUserSession(account);
}

void CurrentUserSession::initFromLogin(const LoginResponse &reply)
{
    create(reply.phoneno);
    g_session->m_uid = reply.uid;
    g_session->m_token = reply.token;
    g_session->m_photoUrl = reply.photo_url;
    g_session->m_nickName = reply.nick_name;
    g_session->m_bizRole = reply.biz_role;
    g_session->m_bizType = reply.biz_type;
    g_session->m_monitor = reply.monitor;
}

void CurrentUserSession::destroy()
{
    // Pointers handed out by instance() dangle from here on; the null lets create() build a fresh
    // record.
    delete g_session;
    g_session = nullptr;
}

QString CurrentUserSession::folderNameFor(const QString &account)
{
    QString name = account;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    // An empty name, "." or ".." would resolve to the parent folder or above it, so ".." becomes
    // "_.."; "a/b" has already turned into "a_b".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_") + name;
    return name;
}

QString CurrentUserSession::userDataDirFor(const QString &account)
{
    return GlobalConfig::dataFolder() + QDir::separator() + folderNameFor(account);
}

CurrentUserSession::CurrentUserSession(const QString &account)
    : m_account(account)
{
    const QString sep = QDir::separator();
    const QString folder = folderNameFor(account);
    m_userDataDir = userDataDirFor(account);
    FileUtility::MakePath(m_userDataDir);

    // The cache root ends with a separator already.
    const QString cacheRoot = GlobalConfig::instance().GetDataCacheDir();
    m_coursewareCacheDir = cacheRoot + folder + sep + QStringLiteral("coursewares");
    m_replayDir = cacheRoot + folder + sep + QStringLiteral("replays");
    m_tempDir = cacheRoot + folder + sep + QStringLiteral("temp");
    FileUtility::MakePath(m_coursewareCacheDir);
    FileUtility::MakePath(m_replayDir);
    FileUtility::MakePath(m_tempDir);
}

QString CurrentUserSession::coursewareCacheDir() const
{
    // The member is stored without the separator, which is added here so that a file name can be
    // appended directly.
    return m_coursewareCacheDir + QDir::separator();
}

QString CurrentUserSession::cacheFilePathFor(const QString &url)
{
    if (url.isEmpty() || !g_session)
        return QString();
    return g_session->m_tempDir + QDir::separator() + FileUtility::CacheFileNameForUrl(url);
}

QString CurrentUserSession::tempFilePathFor(const QUrl &url)
{
    if (url.toString().isEmpty() || !g_session)
        return QString();
    // Decoding comes before the check, so an encoded "%5C" shows up as a backslash and is refused
    // below.
    const QString name = url.fileName(QUrl::FullyDecoded);
    // A decoded name may hold separators or be a dot name; such a path could leave the
    // temporary folder.
    if (name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0))) {
        qWarning() << "Temporary file name refused, it is not a plain name";
        return QString();
    }
    return g_session->m_tempDir + QDir::separator() + name;
}

} // namespace OV
