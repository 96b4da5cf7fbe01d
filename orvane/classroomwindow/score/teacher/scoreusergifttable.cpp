/*
 * Shows the students present as a three-column table: avatar, name, and state drawn as a button.
 * The model keeps a set of the items in class plus a row vector copied from it, and rebuilds the
 * rows inside a model reset when presence changes. The delegate paints avatars from the pixmap
 * cache; on a miss it starts a scaling task and has the column repainted when that finishes. Mouse
 * events on an enabled button leave the delegate as remindChooseGift, which the view passes on. A
 * reset also makes the view queue the photo downloads.
 */
#include "orvane/classroomwindow/score/teacher/scoreusergifttable.h"

#include "base/widgets/imagescalingtask.h"
#include "base/widgets/labels.h"
#include "orvane/classroomwindow/camera/praiseranking.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"
#include "orvane/common/currentusersession.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QThreadPool>

namespace OV {

namespace {

const QString kDefaultAvatar = QStringLiteral(":/Image/Content/Nav/default_avatar.png");

} // namespace

ScoreUserGiftTableModel::ScoreUserGiftTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

ScoreUserGiftTableModel::~ScoreUserGiftTableModel() = default;

int ScoreUserGiftTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int ScoreUserGiftTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

ScoreUserGiftInfoItem *ScoreUserGiftTableModel::itemAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

QVariant ScoreUserGiftTableModel::data(const QModelIndex &index, int role) const
{
    ScoreUserGiftInfoItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 1 ? QVariant(item->memberName()) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 1 ? QVariant(QColor(46, 61, 75, 255)) : QVariant();
    case AvatarPathRole: {
        // An invalid value makes the delegate fall back to the default avatar.
        if (!CurrentUserSession::instance() || item->photoUrl().isEmpty())
            return QVariant();
        // The same name the download sequence saves under, so two "avatar.png" of
        // different students never share a file.
        return CurrentUserSession::cacheFilePathFor(item->photoUrl());
    }
    case StateTextRole:
        return index.column() == 2 ? QVariant(item->stateText()) : QVariant();
    case RemindEnabledRole:
        return index.column() == 2 ? QVariant(item->canRemind()) : QVariant();
    case UidRole:
        return QVariant(uint(item->uid()));
    default:
        return QVariant();
    }
}

// Qt::UniqueConnection keeps a second setItems() from doubling the two slots. It cannot apply to a
// lambda, so destroyed may be connected twice; the contains() check makes the second run do
// nothing. The pointer serves there just as a key, because the item's own part is already gone
// when destroyed is emitted.
void ScoreUserGiftTableModel::watch(ScoreUserGiftInfoItem *item)
{
    connect(item, &ScoreUserGiftInfoItem::itemStateChanged, this, &ScoreUserGiftTableModel::onItemStateChanged,
            Qt::UniqueConnection);
    connect(item, &ScoreUserGiftInfoItem::inClassStateChanged, this, &ScoreUserGiftTableModel::onItemInClassChanged,
            Qt::UniqueConnection);
    // An item the roster replaced must not stay a row.
    connect(item, &QObject::destroyed, this, [this, item] {
        if (!m_items.contains(item))
            return;
        beginResetModel();
        m_items.remove(item);
        rebuildRows();
        endResetModel();
        emit userCountChanged(m_items.size());
    });
}

// Must run between beginResetModel() and endResetModel(), since a changed set may give the
// remaining rows new positions.
void ScoreUserGiftTableModel::rebuildRows()
{
    m_rows.clear();
    m_rows.reserve(m_items.size());
    for (ScoreUserGiftInfoItem *item : qAsConst(m_items))
        m_rows << item;
}

// Adds to the present rows without clearing them. Absent items are watched too, so that they can
// become rows later: three items with one absent give two rows but three watched items.
// userCountChanged is not emitted here, so the caller refreshes whatever depends on the count.
void ScoreUserGiftTableModel::setItems(const QVector<ScoreUserGiftInfoItem *> &items)
{
    beginResetModel();
    for (ScoreUserGiftInfoItem *item : items) {
        if (!item)
            continue;
        if (item->isInClass())
            m_items.insert(item);
        watch(item);
    }
    rebuildRows();
    endResetModel();
}

QVector<unsigned int> ScoreUserGiftTableModel::rowUids() const
{
    QVector<unsigned int> uids;
    uids.reserve(m_rows.size());
    for (ScoreUserGiftInfoItem *item : m_rows)
        uids << item->uid();
    return uids;
}

QStringList ScoreUserGiftTableModel::photoUrls() const
{
    QStringList urls;
    for (ScoreUserGiftInfoItem *item : m_rows)
        urls << item->photoUrl();
    return urls;
}

// The item is asked for its presence, as the signal's argument means absent. The model is reset
// when membership really changes, while the count is emitted in either case.
void ScoreUserGiftTableModel::onItemInClassChanged(bool)
{
    if (auto *item = qobject_cast<ScoreUserGiftInfoItem *>(sender())) {
        const bool present = item->isInClass();
        if (present != m_items.contains(item)) {
            beginResetModel();
            if (present)
                m_items.insert(item);
            else
                m_items.remove(item);
            rebuildRows();
            endResetModel();
        }
    }
    emit userCountChanged(m_items.size());
}

void ScoreUserGiftTableModel::onItemStateChanged()
{
    auto *item = qobject_cast<ScoreUserGiftInfoItem *>(sender());
    if (!item || !m_items.contains(item) || m_rows.isEmpty())
        return;
    // The item's row is not looked up; column 2 is refreshed for all rows, 0 to 4 with five
    // students.
    emit dataChanged(index(0, 2), index(m_rows.size() - 1, 2));
}

// The button lends its style and object name to the cells drawn in paintButton(), so style sheet
// rules can match. It has no parent, so the destructor deletes it.
ScoreUserGiftTableDelegate::ScoreUserGiftTableDelegate(ScoreUserGiftTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_button(new QPushButton)
{
    m_button->setObjectName(QStringLiteral("ScoreUserGiftTableDelegate_btn"));
}

ScoreUserGiftTableDelegate::~ScoreUserGiftTableDelegate()
{
    delete m_button;
}

void ScoreUserGiftTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // Rows are not selectable; no cell draws a focus frame either.
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    if (index.column() == 0)
        paintAvatar(painter, plain, index);
    else if (index.column() == 2)
        paintButton(painter, plain, index);
    // Columns 0 and 2 have no DisplayRole text, so the base call writes no text over the avatar or
    // button.
    QStyledItemDelegate::paint(painter, plain, index);
}

void ScoreUserGiftTableDelegate::paintAvatar(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    const QVariant role = index.data(ScoreUserGiftTableModel::AvatarPathRole);
    QString path = kDefaultAvatar;
    if (role.isValid()) {
        const QString file = role.toString();
        if (QFile::exists(file) && !ImageScalingTask::isFailedPath(file))
            path = file;
    }
    // Cached at 68 by 68 pixels, twice the 34 at which the avatar is drawn.
    const QSize size(kAvatarSize * 2, kAvatarSize * 2);
    const QString key = ImageScalingTask::cacheKey(path, size);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        const QPixmap round = RoundImgLabel::makeRoundedPixmap(pixmap, QRect(0, 0, kAvatarSize, kAvatarSize));
        const QRect cell = option.rect;
        // Right-aligned with a margin of 15 and centred vertically: in a cell of 88 by 60 the
        // avatar starts 39 across (88 - 34 - 15) and 13 down ((60 - 34) / 2).
        const QRect target(cell.left() + cell.width() - kAvatarSize - 15,
                           cell.top() + (cell.height() - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
        painter->drawPixmap(target, round);
        return;
    }
    // Painting repeats often, and one running task per key is enough. Nothing is drawn in this
    // pass; onScaled() triggers the next.
    if (m_scaling.contains(key))
        return;
    m_scaling.insert(key);
    ++m_scalingStarted;
    auto *task = new ImageScalingTask(path, size);
    auto *self = const_cast<ScoreUserGiftTableDelegate *>(this);
    // The task runs on a pool thread. Queued delivery brings the result to the delegate's own GUI
    // thread, where QPixmapCache and m_scaling are used. Failure also removes the key, or no
    // further attempt could start.
    connect(task, &ImageScalingTask::taskFinished, self, &ScoreUserGiftTableDelegate::onScaled, Qt::QueuedConnection);
    connect(task, &ImageScalingTask::taskFailed, self, [self, key] { self->m_scaling.remove(key); },
            Qt::QueuedConnection);
    QThreadPool::globalInstance()->start(task);
}

void ScoreUserGiftTableDelegate::onScaled(const QImage &image, const QString &key)
{
    m_scaling.remove(key);
    QPixmap present;
    if (!QPixmapCache::find(key, &present))
        QPixmapCache::insert(key, QPixmap::fromImage(image));
    const int rows = m_model->rowCount();
    // Several rows can share one picture, such as the default avatar, so column 0 is refreshed for
    // all rows. Without rows, rows - 1 would give an invalid index.
    if (rows > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(rows - 1, 0));
}

void ScoreUserGiftTableDelegate::paintButton(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    QStyleOptionButton button;
    button.rect = option.rect;
    button.text = index.data(ScoreUserGiftTableModel::StateTextRole).toString();
    const bool enabled = index.data(ScoreUserGiftTableModel::RemindEnabledRole).toBool();
    button.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    m_button->setEnabled(enabled);
    QStyle *style = m_button->style() ? m_button->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, m_button);
}

// Press, release and double click all count, yet one click normally sends one reminder: the press
// reaches the panel through direct connections, the item turns to Reminding, and RemindEnabledRole
// is already false when the release comes. Making one of those connections queued could break
// this.
bool ScoreUserGiftTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (index.column() == 2
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick)
        && index.data(ScoreUserGiftTableModel::RemindEnabledRole).toBool()) {
        emit remindChooseGift(index.data(ScoreUserGiftTableModel::UidRole).toUInt());
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

ScoreUserGiftTableView::ScoreUserGiftTableView(QWidget *parent)
    : QTableView(parent)
    , m_model(new ScoreUserGiftTableModel(this))
    , m_delegate(new ScoreUserGiftTableDelegate(m_model, this))
    , m_downloads(new PraiseRankingDownloadSequence(this))
{
    setObjectName(QStringLiteral("ScoreUserGiftTableView"));
    // The header has no sections until the model is set, so the widths and resize modes further
    // down must come after this.
    setModel(m_model);
    setItemDelegate(m_delegate);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // 88 + 155 + 133 = 376, within the 390 the panel gives the table.
    const int widths[] = {88, 155, 133};
    for (int column = 0; column < 3; ++column) {
        setColumnWidth(column, widths[column]);
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(false);
    verticalHeader()->setDefaultSectionSize(60);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_delegate, &ScoreUserGiftTableDelegate::remindChooseGift, this, &ScoreUserGiftTableView::remindChooseGift);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ScoreUserGiftTableView::onModelReset);
}

ScoreUserGiftTableView::~ScoreUserGiftTableView() = default;

// Runs from endResetModel(), when the rows are already rebuilt. Each reset hands over the URLs of
// everyone present again, including ones handed over before; students without a photo are skipped.
void ScoreUserGiftTableView::onModelReset()
{
    QStringList urls;
    for (const QString &url : m_model->photoUrls()) {
        if (!url.isEmpty())
            urls << url;
    }
    if (!urls.isEmpty())
        m_downloads->addDownloadUrls(urls);
}

} // namespace OV
