#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

namespace OV {

// Laid over a courseware window while its file downloads: name, progress, size, and a retry
// after a failure. Holds no logic beyond its texts; the window drives it.
class DownloadStatusView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadStatusView)

public:
    explicit DownloadStatusView(QWidget *parent = nullptr);

    void setFileName(const QString &name);
    void setProgress(qint64 bytesSent, qint64 bytesTotal);
    // 0 downloading, 1 succeeded, anything else failed (with the retry button).
    void setState(int state);

    // "1023字节", "1.5KB", "1024KB", "1MB": three significant digits, never an exponent.
    static QString sizeText(qint64 bytes);

signals:
    void signal_retryClicked();

public slots:
    void OnClickRetry();

private:
    QString updateDownloadingText() const;

    QLabel *m_fileName = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_size = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_retry = nullptr;
    qint64 m_total = 0;
};

} // namespace OV
