/*
 * Shows the praise ranking as a sorted table and fetches its avatars one at a time. The view sets
 * a sorting proxy over the model, asks the model for the course's praise and follows its signals.
 * Avatar URLs of added users go from the model through onUserAdded() into the download queue, and
 * a finished file repaints the viewport. The queue holds a single running task, whose end, good or
 * bad, starts the next. The model gets the view's visibility as its test for fetching at once, and
 * showing the view flushes the pending user info.
 */
#include "orvane/classroomwindow/camera/praiseranking.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QUrl>

namespace OV {

// An empty result marks a URL that is not a web address; next() counts it as failed.
QString praiseAvatarPath(const QString &url)
{
    return PictureCache::isWebUrl(url) ? PictureCache::cachePath(url) : QString();
}

// --- downloads -----------------------------------------------------------------------------

PraiseRankingDownloadSequence::PraiseRankingDownloadSequence(QObject *parent)
    : QObject(parent)
{
}

// The task is shared and may outlive this object, so its signals are cut off first.
PraiseRankingDownloadSequence::~PraiseRankingDownloadSequence()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
}

void PraiseRankingDownloadSequence::addDownloadUrls(const QList<QString> &urls)
{
    qInfo() << "PraiseRankingDownloadSequence::addDownloadUrls" << urls.size() << "URLs";
    for (const QString &url : urls) {
        if (!url.isEmpty())
            m_queue.enqueue(url);
    }
    // While a task runs its end calls next(), so new URLs need only be queued.
    if (!m_task)
        next();
}

// Goes through the queue until a download has started or nothing is left; setting m_task is what
// ends the loop. URLs settled on the spot do not stop it: with a cached picture, a non-web URL and
// a new picture queued, it reports the first as finished, the second as failed and starts the
// third.
void PraiseRankingDownloadSequence::next()
{
    while (!m_task && !m_queue.isEmpty()) {
        const QString url = m_queue.dequeue();
        if (!CurrentUserSession::instance()) {
            qInfo() << "PraiseRankingDownloadSequence: nobody logged in, avatar dropped";
            // The URL just taken is lost, while the rest stay queued until addDownloadUrls() is
            // called again.
            return;
        }
        const QString target = praiseAvatarPath(url);
        if (target.isEmpty()) {
            qWarning() << "PraiseRankingDownloadSequence: not an http(s) avatar, skipped";
            emit taskFailed(url);
            continue;
        }
        // A URL queued twice ends here the second time, once its file is on disk.
        if (QFileInfo::exists(target)) {
            emit taskFinished(target);
            continue;
        }
        QSharedPointer<DownloadTask> task = GlobalDownloadManager::instance()->download(url, target);
        if (!task) {
            qWarning() << "PraiseRankingDownloadSequence: the avatar download did not start";
            emit taskFailed(url);
            continue;
        }
        PictureCache::limit(task.data());
        m_task = task;
        // The failure slot takes no arguments, so the URL it reports is kept here.
        m_taskUrl = url;
        connect(task.data(), &DownloadTask::finished, this,
                &PraiseRankingDownloadSequence::onTaskFinsihed);
        connect(task.data(), &DownloadTask::stopped, this,
                &PraiseRankingDownloadSequence::onTaskFailed);
        connect(task.data(), &DownloadTask::taskNetError, this,
                &PraiseRankingDownloadSequence::onTaskFailed);
    }
}

void PraiseRankingDownloadSequence::onTaskFinsihed(QString filePath)
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    m_task.reset();
    emit taskFinished(filePath);
    next();
}

// Serves both the stopped and the network error signal. Disconnecting first matters when one task
// sends both: the second would otherwise reset the task that next() has just started.
void PraiseRankingDownloadSequence::onTaskFailed()
{
    if (m_task)
        disconnect(m_task.data(), nullptr, this, nullptr);
    m_task.reset();
    qWarning() << "PraiseRankingDownloadSequence: an avatar download failed, skipped";
    emit taskFailed(m_taskUrl);
    next();
}

// --- view ----------------------------------------------------------------------------------

PraiseRankingTableView::PraiseRankingTableView(QWidget *parent, CameraContext *context)
    : QTableView(parent), m_context(CameraContext::orDefault(context))
{
    m_downloads = new PraiseRankingDownloadSequence(this);
    setObjectName(QStringLiteral("PraiseRankingTableView"));
    m_proxy = new PraiseRankingSortProxy(this);
    m_model = new PraiseRankingTableModel(m_proxy, this, m_context);
    m_delegate = new PraiseRankingTableDelegate(m_proxy, this);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    setItemDelegate(m_delegate);
    m_model->setFetchNow([this] { return isVisible(); });

    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < kColumns; ++c) {
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        setColumnWidth(c, kColumnWidths[c]);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(60);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSortingEnabled(true);

    // The course comes from the window, so without one there is nothing to ask for.
    if (m_context->window())
        m_model->requestPraise(m_context->courseInfo().course_id);

    connect(m_model, &QAbstractItemModel::modelReset, this, &PraiseRankingTableView::onModelReset);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            &PraiseRankingTableView::onModelDataChanged);
    connect(m_model, &PraiseRankingTableModel::newUserAdded, this,
            &PraiseRankingTableView::onUserAdded);
    // With the viewport as the context object, the connection ends when the viewport goes.
    connect(m_downloads, &PraiseRankingDownloadSequence::taskFinished, viewport(),
            [this] { viewport()->update(); });
    connect(m_delegate, &PraiseRankingTableDelegate::avatarReady, viewport(),
            [this] { viewport()->update(); });
    // Run once by hand, so that the sort order and the empty picture are right before the model's
    // first reset.
    onModelReset();
}

PraiseRankingTableView::~PraiseRankingTableView() = default;

// Puts the highest value of column 4 on top, then swaps between rows and the empty picture. The
// two labels are made the first time the table is empty and reused afterwards.
void PraiseRankingTableView::onModelReset()
{
    sortByColumn(4, Qt::DescendingOrder);
    if (m_proxy->rowCount() > 0) {
        if (m_emptyImage)
            m_emptyImage->hide();
        if (m_emptyText)
            m_emptyText->hide();
        return;
    }
    if (!m_emptyImage) {
        m_emptyImage = new QLabel(this);
        const QPixmap picture(QStringLiteral(":/Image/PraiseRanking/icon_empty.png"));
        m_emptyImage->setPixmap(picture.scaled(207, 123, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
        m_emptyImage->setFixedSize(207, 123);
        m_emptyText = new QLabel(cameraText("IDS_NOBODY_PRAISED"), this);
        m_emptyText->setObjectName(QStringLiteral("PraiseRankingTableView_emptyText"));
        m_emptyText->adjustSize();
    }
    m_emptyImage->move(95, 138);
    m_emptyText->move(143, 300);
    m_emptyImage->show();
    m_emptyText->show();
}

void PraiseRankingTableView::onModelDataChanged()
{
    // The proxy re-sorts changed rows itself; sorting again on every change is a full pass.
    if (m_proxy->sortColumn() != 4 || m_proxy->sortOrder() != Qt::DescendingOrder)
        sortByColumn(4, Qt::DescendingOrder);
}

void PraiseRankingTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitCountColumn();
}

void PraiseRankingTableView::fitCountColumn()
{
    // The count column takes the rest of the width, as a stretched section would; a stretched
    // section makes the header lay itself out again on every changed row.
    int fixed = 0;
    // Adds up all columns but the last: if they take 300 px of a 380 px viewport, the count column
    // gets 80. The header's minimum section size is the lower limit.
    for (int c = 0; c + 1 < kColumns; ++c)
        fixed += kColumnWidths[c];
    const int rest = qMax(horizontalHeader()->minimumSectionSize(), viewport()->width() - fixed);
    if (columnWidth(kColumns - 1) != rest)
        setColumnWidth(kColumns - 1, rest);
}

void PraiseRankingTableView::onUserAdded(QList<QString> avatarUrl)
{
    m_downloads->addDownloadUrls(avatarUrl);
}

void PraiseRankingTableView::showEvent(QShowEvent *event)
{
    // Flushed before the base class handles the show, because isVisible() kept from the model a
    // reason to fetch while the view was hidden.
    m_model->flushPendingUserInfo();
    QTableView::showEvent(event);
}

} // namespace OV
