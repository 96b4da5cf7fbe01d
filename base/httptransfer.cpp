/*
 * Downloads one URL into a folder with Qt's asynchronous network classes. httpDownload starts the
 * request and connects the reply; arriving data is then written to the file from the event loop,
 * and the finish handler closes the file and reports success. Failures after the start go through
 * fail(), and the shared m_done flag keeps a second outcome from being reported. Nothing here
 * clears that flag, so an object serves one download.
 */
#include "base/httptransfer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QtDebug>

namespace OV {
namespace {
constexpr qint64 kChunkBytes = 1024;

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}
} // namespace

CHttpTransfer::CHttpTransfer(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
}

CHttpTransfer::~CHttpTransfer()
{
    if (m_reply) {
        // abort() emits finished() at once; disconnecting first keeps it from reaching an object
        // that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_file;
    // A manager passed to the constructor stays with the caller.
    if (m_ownsManager)
        delete m_manager;
}

bool CHttpTransfer::httpDownload(const QString &url, const QString &folder)
{
    qDebug() << "start httpDownload url:" + url + " filepath:" + folder;
    m_url = QUrl(url);
    // The name comes from the server's address: it must stay inside the target folder.
    const QString fileName = m_url.fileName(QUrl::FullyDecoded);
    // A URL ending in a slash has an empty name, and decoding can turn %5C into a backslash; both
    // are refused. No request has been sent by then and no signal follows, so the caller must
    // check the result.
    if (!isPlainFileName(fileName))
        return false;

    QNetworkRequest request(m_url);
    // Under this policy Qt follows a redirect only after redirectAllowed() is emitted, which lets
    // onRedirected judge each hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (!m_manager) {
        m_manager = new QNetworkAccessManager;
        m_ownsManager = true;
    }
    m_reply = m_manager->get(request);
    if (m_stallTimeoutMs > 0) {
        if (!m_stallTimer) {
            m_stallTimer = new QTimer(this);
            m_stallTimer->setSingleShot(true);
            connect(m_stallTimer, &QTimer::timeout, this, [this] {
                const QString text = QStringLiteral("httpDownload stalled");
                qCritical() << text << m_url.toString(QUrl::RemoveQuery);
                fail(kStalledCode, text);
            });
        }
        // Started before any data arrives, so a server that never answers is caught too.
        m_stallTimer->start(m_stallTimeoutMs);
    }
    connect(m_reply, &QNetworkReply::readyRead, this, &CHttpTransfer::httpReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CHttpTransfer::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &CHttpTransfer::httpReadFinish);
    connect(m_reply, &QNetworkReply::redirected, this, &CHttpTransfer::onRedirected);

    QDir().mkpath(folder);
    // The two are joined as they stand, so the folder must end with a separator: "out" and "a.zip"
    // would give "outa.zip".
    m_filePath = folder + fileName;
    return true;
}

bool CHttpTransfer::isAllowedRedirect(const QUrl &requested, const QUrl &target)
{
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !target.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    // Plain HTTP only where nothing on the way can change the file: the machine itself,
    // and only the host the download began on (an address, never a name that resolves).
    const QHostAddress address(target.host());
    // A name such as "localhost" parses to no address, so it is refused even if the download began
    // there. The port is not compared.
    return address.isLoopback() && target.host().compare(requested.host(), Qt::CaseInsensitive) == 0;
}

void CHttpTransfer::onRedirected(const QUrl &target)
{
    const QUrl resolved = m_reply ? m_reply->url().resolved(target) : target;
    // The comparison is with the URL first requested, not with the previous hop.
    if (isAllowedRedirect(m_url, resolved)) {
        emit m_reply->redirectAllowed();
        return;
    }
    qCritical() << "httpDownload: redirect refused to" << resolved.scheme() << resolved.host();
    fail(kRedirectRefusedCode, QStringLiteral("httpDownload redirect refused"));
}

bool CHttpTransfer::openFile()
{
    // Called on the first data and again at the finish. Opening this late leaves an older file of
    // the same name untouched when the request fails before any body arrives.
    if (m_file)
        return true;
    m_file = new QFile(m_filePath);
    if (m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    const QString text = QStringLiteral("m_pFile->open() err : ") + QString::number(m_file->error());
    qCritical() << text;
    delete m_file;
    m_file = nullptr;
    fail(-1, text);
    return false;
}

void CHttpTransfer::httpReadyRead()
{
    if (m_done || !m_reply)
        return;
    // Each arrival grants a full new interval, so the limit is on silence and not on the total
    // time.
    if (m_stallTimer && m_stallTimer->isActive())
        m_stallTimer->start(m_stallTimeoutMs);
    if (!m_file) {
        qDebug() << "first httpReadyRead ready then write file.";
        if (!openFile())
            return;
    }
    for (;;) {
        const QByteArray chunk = m_reply->read(kChunkBytes);
        // Empty means that nothing is buffered now, not that the download is over; the next
        // readyRead continues here.
        if (chunk.isEmpty())
            break;
        // A full disk takes only part of a chunk: the file is not the server's.
        if (m_file->write(chunk) != chunk.size()) {
            writeFailed();
            return;
        }
    }
}

void CHttpTransfer::writeFailed()
{
    // Taken before close(), which can clear the error.
    const QString text = QStringLiteral("httpDownload write err : ") + m_file->errorString();
    qCritical() << text << m_filePath;
    m_file->close();
    fail(kWriteFailedCode, text);
}

void CHttpTransfer::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (m_done)
        return;
    // Qt passes -1 when the server gave no length, and no percentage can be formed.
    if (bytesTotal <= 0) {
        qCritical() << "downloadProgress bytesTotal == 0.";
        return;
    }
    // Multiplied first because the division is in integers: 512 of 2048 bytes gives 51200 / 2048 =
    // 25, where dividing first would give 0.
    const int percent = static_cast<int>(bytesReceived * 100 / bytesTotal);
    emit sig_downloadPro(percent);
    qDebug() << m_filePath + " downprogress:" + QString::number(percent) + "%";
}

void CHttpTransfer::fail(int code, const QString &text)
{
    if (m_done)
        return;
    // Set before the signal and the abort, so a call that comes back in during either returns at
    // once.
    m_done = true;
    if (m_stallTimer)
        m_stallTimer->stop();
    // Members are still used after this signal, so a receiver must not delete the object directly
    // from its slot; deleteLater() is fine.
    emit sig_downloadFailed(code, text);
    if (m_reply) {
        // Nothing more is read or reported for this download.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void CHttpTransfer::httpReadFinish()
{
    qDebug() << "httpReadFinish finish .";
    if (m_done || !m_reply)
        return;
    QNetworkReply *reply = m_reply;
    if (reply->error() != QNetworkReply::NoError) {
        const QString text = QStringLiteral("httpReadFinish err : ") + QString::number(reply->error());
        qCritical() << text;
        fail(reply->error(), text);
        return;
    }
    // Picks up bytes still buffered in the reply. It can itself fail and set m_done, hence the
    // test that follows.
    httpReadyRead();
    // A body of zero bytes still gives the caller a file.
    if (!m_done && openFile()) {
        // Buffered bytes may reach the disk only now, so a full disk can first show at the flush
        // or the close; success is reported after both.
        if (!m_file->flush()) {
            writeFailed();
            return;
        }
        m_file->close();
        if (m_file->error() != QFileDevice::NoError) {
            writeFailed();
            return;
        }
        m_done = true;
        if (m_stallTimer)
            m_stallTimer->stop();
        reply->deleteLater();
        // Comes last, when the file is closed and complete, so a receiver can open it at once.
        emit sig_downloadSucc(m_filePath);
    }
}

void CHttpTransfer::httpReplayError(QNetworkReply::NetworkError err)
{
    const QString text = QStringLiteral("httpReplayError err:") + QString::number(err);
    qCritical() << text;
    fail(err, text);
}

} // namespace OV
