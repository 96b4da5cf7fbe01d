/*
 * Lists the gifts in QML with a default picture first, then replaces each picture for which a
 * readable image is at hand or gets downloaded. m_pending links a local path to the gift ids
 * waiting for it, from the request until onDownloadImgFinished takes the entries out. The
 * selection lives in the QML root: changes are forwarded as a signal, and selectedItemId() reads
 * the current value.
 */
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"

#include "orvane/common/globalconfig.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/common/picture/picturecache.h"

#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

namespace OV {

namespace {

// Paths are the keys of m_pending. Both the stored path and the one the downloader reports pass
// through here, since a differing slash would make the lookup fail.
QString forwardSlashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

ScoreChooseGiftQmlView::ScoreChooseGiftQmlView(const GetAvailableGiftListResponse &gifts, QWidget *parent)
    : QmlWidget(QStringLiteral("Score/ScoreChooseGiftView.qml"), parent)
    , m_downloader(new DownloadHelper(this))
{
    QQuickItem *root = rootObject();
    if (!root)
        return;
    // Ids go to QML as strings because a JavaScript number cannot hold every qint64 exactly above
    // 2^53.
    for (const AvailableGiftInfo &gift : gifts.items) {
        QMetaObject::invokeMethod(root, "insertGift", Q_ARG(QVariant, QString::number(gift.item_id)),
                                  Q_ARG(QVariant, gift.item_name),
                                  Q_ARG(QVariant, QStringLiteral("../../Image/Score/default_img.png")));
    }
    // Connected before the first request, so that no finished download can be missed.
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this,
            &ScoreChooseGiftQmlView::onDownloadImgFinished);
    m_downloader->setForceDownload(true);
    PictureCache::limit(m_downloader);
    for (const AvailableGiftInfo &gift : gifts.items) {
        const QString path = forwardSlashes(PictureCache::cachePath(gift.item_url));
        if (path.isEmpty())
            continue;
        if (PictureCache::isReadableImage(path)) {
            QMetaObject::invokeMethod(root, "updateImgUrl", Q_ARG(QVariant, QString::number(gift.item_id)),
                                      Q_ARG(QVariant, fileUrl(path)));
            continue;
        }
        if (!PictureCache::isWebUrl(gift.item_url)) {
            qWarning() << "Gift picture not fetched, it is no http(s) address";
            continue;
        }
        // Must be read before the insert, which would make it true at once. If gifts 7 and 9 share
        // a path, 7 starts the download, 9 only adds its id, and both are updated when it ends.
        const bool running = m_pending.contains(path);
        m_pending.insert(path, gift.item_id);
        if (!running)
            m_downloader->DownloadFile(gift.item_url, path);
    }
    root->setProperty("autoGLEnabled", GlobalConfig::instance().GetAutoOpenGL());
    connect(root, SIGNAL(selectedItemChanged(QString)), this, SIGNAL(selectedItemChanged(QString)));
}

ScoreChooseGiftQmlView::~ScoreChooseGiftQmlView() = default;

qint64 ScoreChooseGiftQmlView::selectedItemId() const
{
    QQuickItem *root = rootObject();
    if (!root)
        return -1;
    bool ok = false;
    const qint64 id = root->property("gitemId").toString().toLongLong(&ok, 10);
    return ok ? id : -1;
}

void ScoreChooseGiftQmlView::onDownloadImgFinished(const QString &filePath)
{
    const QString path = forwardSlashes(filePath);
    const QList<qint64> ids = m_pending.values(path);
    // No gift waits for this path, for instance because its entries were already taken.
    if (ids.isEmpty())
        return;
    // Removes all ids of the path, even if the file then proves unreadable, so pendingDownloads()
    // does not count a finished download.
    m_pending.remove(path);
    if (!PictureCache::isReadableImage(path)) {
        qWarning() << "Gift picture is no image, the default stays";
        return;
    }
    QQuickItem *root = rootObject();
    if (!root)
        return;
    for (const qint64 id : ids)
        QMetaObject::invokeMethod(root, "updateImgUrl", Q_ARG(QVariant, QString::number(id)), Q_ARG(QVariant, fileUrl(path)));
}

} // namespace OV
