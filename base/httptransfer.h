#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class QFile;
class QNetworkAccessManager;
class QTimer;

namespace OV {

// Downloads one file with Qt's network stack into a folder, writing it as it arrives.
// One object carries one download and reports exactly one outcome.
class CHttpTransfer final : public QObject
{
    Q_OBJECT

public:
    explicit CHttpTransfer(QNetworkAccessManager *manager = nullptr, QObject *parent = nullptr);
    ~CHttpTransfer() override;

    // `folder` ends with a separator. False (and no request) when the URL names no plain file.
    bool httpDownload(const QString &url, const QString &folder);
    QString filePath() const { return m_filePath; }
    // Succeeded or failed: nothing more is reported for this download.
    bool isFinished() const { return m_done; }
    // A download that receives nothing for this long fails with kStalledCode; 0 waits for ever.
    // Takes effect for the next download.
    void setStallTimeoutMs(int timeoutMs) { m_stallTimeoutMs = timeoutMs; }

    static constexpr int kStalledCode = -2;
    // The file could not be written whole (a full disk, a failed close).
    static constexpr int kWriteFailedCode = -3;
    // A redirect led somewhere a download must not go.
    static constexpr int kRedirectRefusedCode = -4;

    // Redirects lead only to HTTPS, or by plain HTTP to the loopback host the download began on.
    static bool isAllowedRedirect(const QUrl &requested, const QUrl &target);

    static constexpr int kMaxRedirects = 5;

signals:
    void sig_downloadSucc(const QString &filePath);
    void sig_downloadFailed(int code, const QString &errMsg);
    void sig_downloadPro(int percent);

public slots:
    void httpReadyRead();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void httpReadFinish();
    void httpReplayError(QNetworkReply::NetworkError err);

private:
    void onRedirected(const QUrl &target);
    bool openFile();
    void writeFailed();
    void fail(int code, const QString &text);

    QNetworkAccessManager *m_manager = nullptr;
    bool m_ownsManager = false;
    QPointer<QNetworkReply> m_reply;
    QFile *m_file = nullptr;
    QString m_filePath;
    QUrl m_url;
    bool m_done = false;
    int m_stallTimeoutMs = 0;
    QTimer *m_stallTimer = nullptr;
};

} // namespace OV
