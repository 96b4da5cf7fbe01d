#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QTimer;

namespace OV {

class HttpProgressReply;

// Streams one URL into the save path plus ".tmp" and moves the finished file into place;
// a file already at the save path stays until the new one is complete. Gives up when no
// byte arrives for the stall time-out. Each task reports exactly one end: finished,
// stopped or taskNetError.
class DownloadTask : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadTask)

public:
    static constexpr int kDefaultStallTimeoutMs = 10000;
    static constexpr const char *kNetErrorText = "task net error";
    static constexpr const char *kFileErrorText = "task file error";
    static constexpr const char *kTooLargeText = "task too large";
    static constexpr int kTooLargeCode = -3;

    DownloadTask(const QString &savePath, const QString &url, QObject *parent = nullptr);
    ~DownloadTask() override;

    virtual QString filePath() const { return m_savePath; }
    QString url() const { return m_url; }
    QString tempFilePath() const;

    void start();
    void stop();
    bool isRunning() const;
    bool hasEnded() const { return m_ended; }
    // stop() was called on the running transfer and its end has not been reported yet.
    bool isStopRequested() const { return m_stopRequested && !m_ended; }

    // A download longer than this stops and keeps nothing (taskNetError with kTooLargeCode);
    // 0, the default, for no limit.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    qint64 maxBytes() const { return m_maxBytes; }

    // Clients sharing this task; the last one to leave stops it.
    void addClient() { ++m_clients; }
    // True when no client is left.
    bool removeClient() { return --m_clients <= 0; }

    // Test seam: the stall time-out of tasks created from now on.
    static void setDefaultStallTimeoutMs(int timeoutMs);
    static int defaultStallTimeoutMs();

signals:
    void finished(QString filePath);
    void stopped(QString filePath);
    void progressChanged(QString filePath, int cur, int total);
    void taskNetError(QString filePath, int code, QString msg);

public slots:
    void slotWriteLocalFile(QByteArray data);
    void slotProgressChanged();
    void slotProgressStopped();
    void slotFinished();
    void slotActiveTimeout();

protected:
    virtual bool prepare();
    // Emits finished with the save path; a derived task may check, move or unpack first.
    virtual void onDownloadFinished();
    void setSavePath(const QString &path) { m_savePath = path; }
    void reportError(int code, const QString &msg);

private:
    void onNetError();
    void detachReply();
    void tooLarge();

    QString m_url;
    QString m_savePath;
    QFile *m_file = nullptr;
    QPointer<HttpProgressReply> m_reply;
    QTimer *m_timer = nullptr;
    bool m_timedOut = false;
    bool m_writeFailed = false;
    bool m_ended = false;
    bool m_stopRequested = false;
    qint64 m_lastReceived = 0;
    qint64 m_maxBytes = 0;
    qint64 m_written = 0;
    int m_clients = 0;
};

} // namespace OV
