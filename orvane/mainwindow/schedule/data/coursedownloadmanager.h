#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace OV {

class DownloadHelper;

// One outstanding download of the course download manager: every asker of its save path gets
// this same tag. `filePath` holds the finished file's path when an outcome signal arrives; the
// tag is deleted once the event loop has run after it, so receivers keep no pointer to it.
class CourseDownloadTag final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseDownloadTag)

public:
    explicit CourseDownloadTag(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QString url;
    QString filePath;

signals:
    void downloadFinished();
    void downloadNetError();
};

// Fetches the schedule's pictures (course cards' avatars and the like): at most one download
// per save path at a time, all askers of a path told through one tag. The askers look for an
// existing file themselves: the manager downloads again whatever is there.
class CourseDownloadManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseDownloadManager)

public:
    static CourseDownloadManager *instance();

    explicit CourseDownloadManager(QObject *parent = nullptr);

    // The tag of the save path's download, started now unless one is outstanding; null for
    // an empty URL.
    CourseDownloadTag *download(const QString &url, const QString &savePath);

    int outstandingCount() const { return m_tags.size(); }
    DownloadHelper *downloadHelper() const { return m_helper; }

public slots:
    void slotDownloadSucceed(QString filePath);
    void slotDownloadNetError(QString filePath, int code, QString msg);

private:
    // Detaches the path's tag from the map; null when no download is outstanding for it.
    CourseDownloadTag *takeTag(const QString &filePath);
    // Emits the outcome and lets the tag go once the event loop has run.
    void tell(CourseDownloadTag *tag, void (CourseDownloadTag::*outcome)());

    QMap<QString, CourseDownloadTag *> m_tags;
    QString m_starting; // the save path download() is starting, while it does
    DownloadHelper *m_helper = nullptr;
};

} // namespace OV
