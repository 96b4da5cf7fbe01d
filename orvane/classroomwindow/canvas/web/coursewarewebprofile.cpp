/*
 * Makes the web profile that courseware pages share and maps package URLs to files on disk.
 * packageUrl records a folder under a host derived from its path; PackageSchemeHandler later gets
 * a request for that host and has resolvePackagePath turn it back into a file. Both ends use the
 * same host table, so a folder is served only after packageUrl has been called for it. The scheme
 * has to be registered before the engine starts, long before the first call to profile().
 */
#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace OV {
namespace CoursewareWeb {

const char kPackageScheme[] = "ovcw";

namespace {

// host -> canonical package folder
QHash<QString, QString> &packages()
{
    // Entries are only added, so a URL handed out once keeps resolving for the rest of the run.
    static QHash<QString, QString> roots;
    return roots;
}

class PackageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        // A page of one package may not read another one's files.
        const QUrl initiator = job->initiator();
        // A load started by the application itself has no initiator, so the hosts are compared
        // only when a package page makes the request.
        if (initiator.isValid() && !initiator.isEmpty() && initiator.scheme() == QLatin1String(kPackageScheme)
            && initiator.host() != url.host()) {
            qWarning() << "courseware package: cross-package request refused:" << url.toString();
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString path = resolvePackagePath(url);
        if (path.isEmpty()) {
            qWarning() << "courseware package: no such member:" << url.toString();
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job is the file's parent: the file stays open as long as the reply may read from it
        // and is deleted with the job, also when opening fails.
        auto *file = new QFile(path, job);
        if (!file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The type comes from the file name alone; the content is not read.
        const QByteArray mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
        job->reply(mime, file);
    }
};

// Courseware pages never read the local disk directly.
class FileUrlBlocker final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().isLocalFile() || info.requestUrl().scheme() == QLatin1String("file")) {
            qWarning() << "courseware page: file URL refused:" << info.requestUrl().toString();
            info.block(true);
        }
    }
};

QString webChannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

void registerPackageScheme()
{
    // schemeByName returns a scheme with an empty name when none is registered, so a second call
    // ends here.
    if (QWebEngineUrlScheme::schemeByName(kPackageScheme).name() == kPackageScheme)
        return;
    QWebEngineUrlScheme scheme(kPackageScheme);
    // Host syntax means URLs have a host but no port or user part, so the host alone tells one
    // package's origin from another's.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *profile()
{
    static QWebEngineProfile *made = nullptr;
    if (made)
        return made;
    // No storage name: off the record, nothing written under HOME. Without a parent: a child
    // of the application would go only after the engine has shut down, leaving its browser
    // context behind. A post routine added now runs before the engine's own (they run last
    // added first), while the engine can still free it.
    made = new QWebEngineProfile;
    qAddPostRoutine([] {
        delete made;
        made = nullptr;
    });
    made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // The engine still keeps a few caches (GPU shaders) on disk: in a folder of this run,
    // outside the user's home, gone when the program ends.
    static QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("ov-webengine-XXXXXX")));
    if (scratch.isValid()) {
        made->setPersistentStoragePath(scratch.path());
        made->setCachePath(scratch.path());
    }
    made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The handler and the blocker are children of the profile and are deleted with it.
    made->installUrlSchemeHandler(kPackageScheme, new PackageSchemeHandler(made));
    made->setUrlRequestInterceptor(new FileUrlBlocker(made));

    const QString channel = webChannelScript();
    if (channel.isEmpty()) {
        qWarning() << "courseware pages: qwebchannel.js not found";
    } else {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        script.setSourceCode(channel);
        // Runs before the page's own scripts and in their world, so they can use QWebChannel at
        // once. Sub frames do not get it.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        made->scripts()->insert(script);
    }
    return made;
}

QUrl packageUrl(const QString &folder, const QString &file)
{
    // The canonical path gives one folder the same host however it is spelled, and
    // resolvePackagePath relies on the stored root being canonical.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return QUrl();
    // The hash is 32 lower-case hex digits, which fits a host name and survives the lower-casing
    // of hosts in URLs.
    const QString host =
        QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Md5).toHex());
    packages().insert(host, root);
    QUrl url;
    url.setScheme(QString::fromLatin1(kPackageScheme));
    url.setHost(host);
    url.setPath(QLatin1Char('/') + file);
    return url;
}

QString resolvePackagePath(const QUrl &url)
{
    if (url.scheme() != QLatin1String(kPackageScheme))
        return QString();
    const QString root = packages().value(url.host());
    if (root.isEmpty())
        return QString();
    // Decoded before the check for "..", so "%2e%2e" is caught as well.
    const QString path = url.path(QUrl::FullyDecoded);
    // Empty parts are dropped: "/js//a.js" becomes "js" and "a.js". A bare "/" leaves no parts and
    // resolves to nothing.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part.contains(QLatin1Char('\\')))
            return QString();
    }
    if (parts.isEmpty())
        return QString();
    const QString canonical = QFileInfo(root + QLatin1Char('/') + parts.join(QLatin1Char('/'))).canonicalFilePath();
    // Links are resolved by now, so a link leading out of the folder fails the prefix test. The
    // added slash matters: root "/tmp/a" would otherwise also match "/tmp/ab/x.js".
    if (canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')) || !QFileInfo(canonical).isFile())
        return QString();
    return canonical;
}

} // namespace CoursewareWeb
} // namespace OV
