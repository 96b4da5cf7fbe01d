/*
 * Paints the ranking table's cells: medals for ranks 1 to 3, rounded avatars, and plain text
 * elsewhere. Avatars are scaled off the GUI thread: paint looks in QPixmapCache and, on a miss,
 * starts an ImageScalingTask and draws nothing. onAvatarScaled later stores the picture and emits
 * avatarReady, and a repaint after that finds it in the cache.
 */
#include "orvane/classroomwindow/camera/praiseranking.h"

#include "base/widgets/imagescalingtask.h"
#include "base/widgets/labels.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QThreadPool>

namespace OV {

// --- delegate ------------------------------------------------------------------------------

PraiseRankingTableDelegate::PraiseRankingTableDelegate(PraiseRankingSortProxy *proxy,
                                                       QObject *parent)
    : QStyledItemDelegate(parent), m_proxy(proxy)
{
}

void PraiseRankingTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (!m_proxy || !m_proxy->sourceModel())
        return;
    const QModelIndex source = m_proxy->mapToSource(index);
    if (!source.isValid())
        return;
    if (source.column() == 0) {
        const int rank = source.data(PraiseRankingTableModel::RankRole).toInt();
        static const char *medals[] = {":/Image/PraiseRanking/icon_first.png",
                                       ":/Image/PraiseRanking/icon_second.png",
                                       ":/Image/PraiseRanking/icon_third.png"};
        if (rank >= 1 && rank <= 3) {
            // QRect::right() is left + width - 1, hence the + 1. In a cell 80 wide at x = 0 the
            // medal starts at 79 - 10 - 40 + 1 = 30 and ends at 69, 10 pixels short of the edge.
            const QRect r(option.rect.right() - 10 - 40 + 1, option.rect.top() + 10, 40, 40);
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(r, QPixmap(QString::fromLatin1(medals[rank - 1])));
            painter->restore();
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (source.column() == 1) {
        const QVariant file = source.data(PraiseRankingTableModel::AvatarFileRole);
        QString path = QStringLiteral(":/Image/Content/Nav/default_avatar.png");
        // Until the file is there, rows fall back to the default picture and so share one cache
        // key and one scaling task. The test runs at each paint, so a finished download shows at
        // the next one.
        if (file.isValid() && QFileInfo::exists(file.toString())
            && !ImageScalingTask::isFailedPath(file.toString()))
            path = file.toString();
        const QSize scaledSize(2 * kAvatarSide, 2 * kAvatarSide);
        const QString key = ImageScalingTask::cacheKey(path, scaledSize);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached)) {
            const QRect target(option.rect.topLeft() + QPoint(0, 15), QSize(kAvatarSide, kAvatarSide));
            const QPixmap round = RoundImgLabel::makeRoundedPixmap(cached, QRect(0, 0, kAvatarSide, kAvatarSide));
            painter->drawPixmap(target, round);
        } else if (!m_scaling.contains(key)) {
            m_scaling.insert(key);
            auto *task = new ImageScalingTask(path, scaledSize);
            // The task runs on a pool thread, but QPixmapCache belongs to the GUI thread, so the
            // result is queued over to it.
            connect(task, &ImageScalingTask::taskFinished, this,
                    &PraiseRankingTableDelegate::onAvatarScaled, Qt::QueuedConnection);
            QThreadPool::globalInstance()->start(task);
        }
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void PraiseRankingTableDelegate::onAvatarScaled(QImage image, QString cacheKey)
{
    // With the key off the set, paint can ask for the picture again should the cache drop it
    // later.
    m_scaling.remove(cacheKey);
    QPixmap existing;
    if (!image.isNull() && !QPixmapCache::find(cacheKey, &existing))
        QPixmapCache::insert(cacheKey, QPixmap::fromImage(image));
    emit avatarReady();
}

} // namespace OV
