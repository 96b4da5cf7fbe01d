/*
 * Shows one page of classes as a grid of live tiles. Camera frames arrive on SDK threads, are
 * scaled and converted into a spare buffer and swapped into the delegate's picture cache, after
 * which a single queued call makes the GUI thread repaint the tiles that changed. Two locks divide
 * the work: m_convertMutex guards the spare buffer, m_cacheMutex the cache, and the second may be
 * taken inside the first but not the other way round. Page changes reset the model, which fills up
 * the grid with empty records, and then select the class open in the classroom window.
 */
#include "orvane/supervisionwindow/supervisionlistview.h"

#include "base/debugutils.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"

#include <libyuv.h>

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <vector>

namespace OV {

namespace {

// The id in the selector must equal the object name set in the view's constructor, or the style
// does not apply. %1 is filled with kSupervisionHMargin.
const char *const kListStyle
    = "QListView#SupervisionListView\t{\tborder: none;\tbackground: transparent;\tpadding-left: %1px;\t}";

// Scaled once here, so that paint() can draw the pixmap without scaling it.
QPixmap tilePicture(const QString &path)
{
    return QPixmap(path).scaled(kSupervisionTileWidth, kSupervisionTileHeight, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
}

} // namespace

// --- model ----------------------------------------------------------------------------------

SupervisionListModel::SupervisionListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Qt asks for the children of each item too; a flat list has to answer 0 for a valid parent.
int SupervisionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_courses.size();
}

QVariant SupervisionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_courses.size())
        return QVariant();
    const SupervisionCourseInfo &info = m_courses.at(index.row());
    switch (role) {
    case NickNameRole:
        return info.nick_name;
    case RoomIdRole:
        return info.room_id;
    case CourseIdRole:
        return info.course_id;
    case SubjectRole:
        return info.subject;
    case ValidRole:
        return isValidSupervisionCourse(info);
    case HostUidRole:
        return info.host_uid;
    // Display, icon and other standard roles stay empty; the delegate draws the tile from the
    // record itself.
    default:
        return QVariant();
    }
}

// Fills the page with empty records so that the grid keeps its full set of tiles: 5 courses on a
// page of 24 get 19 more. The reset makes earlier model indexes invalid, so callers must fetch
// theirs afterwards.
void SupervisionListModel::setCourses(const QList<SupervisionCourseInfo> &courses)
{
    beginResetModel();
    m_courses = courses;
    while (m_courses.size() < supervisionPageSize())
        m_courses.append(SupervisionCourseInfo());
    endResetModel();
}

// Gives the first match if a teacher has several rows. An empty record could match uid 0, so the
// caller has to rule that value out.
int SupervisionListModel::indexOfHost(quint32 uid) const
{
    for (int i = 0; i < m_courses.size(); ++i) {
        if (m_courses.at(i).host_uid == uid)
            return i;
    }
    return -1;
}

// --- delegate -------------------------------------------------------------------------------

SupervisionListDelegate::SupervisionListDelegate(QListView *view, SupervisionListModel *model)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_model(model)
    , m_placeholder(tilePicture(QStringLiteral(":/Image/Supervision/bg_default.png")))
    , m_noVideo(tilePicture(QStringLiteral(":/Image/Camera/bg_leave_bg.png")))
{
}

QSize SupervisionListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(kSupervisionTileWidth, kSupervisionTileHeight);
}

// Neither marks the key fresh nor asks for a repaint; onWriting() repaints by itself.
void SupervisionListDelegate::setRoomImage(quint32 uid, quint32 roomId, const QImage &image)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache[Key(uid, roomId)].image = image;
}

bool SupervisionListDelegate::removeRoomImage(quint32 uid, quint32 roomId)
{
    int removed = 0;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        removed = m_cache.remove(Key(uid, roomId));
    }
    // Reported after the lock is released, so logging does not hold up the SDK threads. A key
    // still waiting in m_fresh may stay there; takeFresh() copes with a missing entry.
    if (removed == 0) {
        qLogAssertImpl(false, "SupervisionListDelegate::removeRoomImage: remove id failed");
        return false;
    }
    return true;
}

QImage SupervisionListDelegate::roomImage(quint32 uid, quint32 roomId) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const auto it = m_cache.constFind(Key(uid, roomId));
    return it == m_cache.constEnd() ? QImage() : it->image;
}

int SupervisionListDelegate::cachedImages() const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_cache.size();
}

// The swap stores the new picture and hands the tile's former buffer back to the caller for the
// next frame. True means that the caller must queue repaintFresh(): m_repaintAsked stays set until
// takeFresh() runs, so a dropped request would stop later repaints. Three frames of one tile
// before the GUI's turn give one key and one request.
bool SupervisionListDelegate::publish(const Key &key, QImage &picture)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    Entry &entry = m_cache[key];
    entry.image.swap(picture);
    if (!entry.fresh) {
        entry.fresh = true;
        m_fresh.push_back(key);
    }
    if (m_repaintAsked)
        return false;
    m_repaintAsked = true;
    return true;
}

// Swapping gives the caller the keys and leaves its emptied vector to collect the next ones, so
// both keep their storage. The fresh marks and m_repaintAsked are reset under the same lock: a
// picture published a moment later is listed again and asks for its own repaint.
void SupervisionListDelegate::takeFresh(std::vector<Key> &keys)
{
    keys.clear();
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    keys.swap(m_fresh);
    for (const Key &key : keys) {
        const auto it = m_cache.find(key);
        if (it != m_cache.end())
            it->fresh = false;
    }
    m_repaintAsked = false;
}

void SupervisionListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const QRect tile = option.rect;
    // Read straight from the page: a tile repaints with every picture of its teacher.
    const QList<SupervisionCourseInfo> &rows = m_model->courses();
    // The row is checked against the page itself, as the index may belong to another model or to a
    // longer list. Without a record the tile shows the placeholder.
    const SupervisionCourseInfo *info = index.model() == m_model && index.row() < rows.size()
        ? &rows.at(index.row())
        : nullptr;
    if (info && isValidSupervisionCourse(*info)) {
        {
            // Held while drawing, so that publish() cannot swap the picture out in mid-paint.
            // Drawing from a copy would share the buffer and could force the next write into it to
            // allocate.
            std::lock_guard<std::mutex> lock(m_cacheMutex);
            const auto it = m_cache.constFind(Key(info->host_uid, quint32(info->room_id)));
            if (it == m_cache.constEnd() || it->image.isNull())
                painter->drawPixmap(tile.topLeft(), m_noVideo);
            else
                painter->drawImage(tile.topLeft(), it->image);
        }
        if (!info->nick_name.isEmpty())
            painter->drawPixmap(tile.x() + 8, tile.y() + 95, namePicture(info->nick_name));
        // The frame is drawn after the hover tint, so it stays clear on a tile that has both. Save
        // and restore keep pen and brush from leaking into the next tile.
        if (index == m_hovered || index == m_selected) {
            painter->save();
            if (index == m_hovered) {
                painter->setPen(Qt::transparent);
                painter->setBrush(QColor(255, 255, 255, 50));
                painter->drawRect(tile);
            }
            if (index == m_selected) {
                painter->setPen(QPen(QColor(51, 129, 255), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter->setBrush(Qt::transparent);
                painter->drawRect(tile);
            }
            painter->restore();
        }
    } else {
        painter->drawPixmap(tile.topLeft(), m_placeholder);
    }
    // The tiles have no text or icon: the style's pass draws only the selection and the focus,
    // and costs more than the tile itself on every picture.
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))
        QStyledItemDelegate::paint(painter, option, index);
}

QPixmap SupervisionListDelegate::namePicture(const QString &name) const
{
    // A tile repaints with every picture of its teacher: the name is laid out once.
    const auto cached = m_names.constFind(name);
    // Used from painting only, hence without a lock. The key is the name alone, so a later change
    // of the application font does not reach pictures already made.
    if (cached != m_names.constEnd())
        return cached.value();
    QFont font = QApplication::font();
    font.setPixelSize(14);
    // Names wider than 88 pixels end in an ellipsis, which keeps the text within the 89 pixel
    // picture.
    const QString elided = QFontMetrics(font).elidedText(name, Qt::ElideRight, 88);
    QPixmap picture(89, 28);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    const QRect text(0, 0, 88, 28);
    painter.setPen(QColor(107, 107, 107));
    // A grey copy one pixel lower, painted before the white text, keeps the name readable on
    // bright pictures.
    painter.drawText(text.adjusted(0, 1, 1, 0), Qt::AlignLeft, elided);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignLeft, elided);
    painter.end();
    // A simple bound on memory: past 1000 names all are dropped, and the visible ones are laid out
    // again at their next paint.
    if (m_names.size() > 1000)
        m_names.clear();
    m_names.insert(name, picture);
    return picture;
}

// The view passes its mouse events for an item through here. A press on an empty tile is ignored,
// and the second press of a double click has another event type, so a double click emits
// indexClicked once.
bool SupervisionListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const bool mouse = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress;
    if (mouse && option.rect.contains(static_cast<QMouseEvent *>(event)->pos())) {
        const bool valid = index.data(SupervisionListModel::ValidRole).toBool();
        if (event->type() == QEvent::MouseMove) {
            // Sent before m_hovered changes, because the receiver needs the tile being left. On
            // the first move that index is invalid, which the slot ignores.
            if (m_hovered != index)
                emit mouseLeaveIndex(m_hovered);
            m_view->viewport()->setCursor(valid ? Qt::PointingHandCursor : Qt::ArrowCursor);
            m_hovered = index;
        } else if (valid) {
            emit indexClicked(index);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- view -----------------------------------------------------------------------------------

SupervisionListView::SupervisionListView(SupervisionCourseManager *courses, SupervisionPeekerService *peeker,
                                         QWidget *parent)
    : QListView(parent)
    , m_model(new SupervisionListModel(this))
    , m_delegate(new SupervisionListDelegate(this, m_model))
{
    setObjectName(QStringLiteral("SupervisionListView"));
    setStyleSheet(QString::fromLatin1(kListStyle).arg(kSupervisionHMargin));
    // Without tracking, move events come only while a button is held, and neither the hover tint
    // nor the cursor would follow the mouse.
    setMouseTracking(true);
    setViewMode(QListView::IconMode);
    setLayoutMode(QListView::SinglePass);
    setSpacing(kSupervisionSpacing);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setEnabled(false);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Fills the grid with placeholders until the first page arrives.
    m_model->setCourses({});

    // The notice can be sent from an SDK thread; the automatic connection then queues it, so the
    // slot runs on the GUI thread.
    connect(peeker, &SupervisionPeekerService::singleUserPeekStopped, this, &SupervisionListView::onCourseImageRemoved);
    connect(m_delegate, &SupervisionListDelegate::mouseLeaveIndex, this, &SupervisionListView::updateMouseLeaveIndex);
    connect(m_delegate, &SupervisionListDelegate::indexClicked, this, &SupervisionListView::onIndexClicked);
    connect(courses, &SupervisionPageManager::currentPageUpdated, this, &SupervisionListView::pageChanged);
    // Goes straight to the model: the rows are replaced, but the class open in the classroom
    // window is not looked up again as in pageChanged().
    connect(courses, &SupervisionPageManager::currentPageUpdatedWithoutAdvance, m_model,
            &SupervisionListModel::setCourses);
    connect(courses, &SupervisionPageManager::pageMateUpdated, this,
            [this](int, int, const QList<SupervisionCourseInfo> &page) { pageChanged(page); });
    connect(this, &SupervisionListView::writeImage, this, &SupervisionListView::onWriting);
    // Comes last, when the model and the delegate that frames rely on exist. The service keeps a
    // bare pointer, so this view has to outlive its use there.
    peeker->setFrameFilter(this);
}

// Returns a fixed text naming the first fault, or null for a usable frame. convertInto() relies on
// these checks, since the strides decide how far libyuv reads. Chroma rows are half as wide,
// rounded up: a width of 161 needs a stride of at least 81.
const char *SupervisionListView::frameFault(const RoomWire::VideoFrame &frame)
{
    if (!frame.y || !frame.u || !frame.v)
        return "a plane is missing";
    if (frame.width <= 0 || frame.height <= 0)
        return "no size";
    if (frame.width > kMaxFrameSide || frame.height > kMaxFrameSide)
        return "larger than 4096 x 4096";
    const int chroma = (frame.width + 1) / 2;
    if (frame.y_stride < frame.width || frame.u_stride < chroma || frame.v_stride < chroma)
        return "strides shorter than the picture";
    return nullptr;
}

// Expects a frame that passed frameFault() and an allocated 32-bit image, whose size sets the
// target. The picture is stretched to that size without keeping its proportions.
void SupervisionListView::convertInto(const RoomWire::VideoFrame &frame, QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    uint8_t *out = image.bits();
    if (frame.width == width && frame.height == height) {
        libyuv::I420ToARGB(frame.y, frame.y_stride, frame.u, frame.u_stride, frame.v, frame.v_stride, out,
                           image.bytesPerLine(), width, height);
        return;
    }
    // The tile-size planes each SDK thread keeps: a camera picture is scaled where it has a
    // quarter of an ARGB picture's bytes, and only the tile's pixels are converted.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    thread_local std::vector<uint8_t> planes;
    // Y plane first, then U and V at half size each way: 160 x 120 takes 19200 + 2 * 4800 = 28800
    // bytes. Once the vector has grown, later frames of that size allocate nothing.
    planes.resize(size_t(width) * size_t(height) + 2 * size_t(chromaWidth) * size_t(chromaHeight));
    uint8_t *y = planes.data();
    uint8_t *u = y + size_t(width) * size_t(height);
    uint8_t *v = u + size_t(chromaWidth) * size_t(chromaHeight);
    // The box filter averages the source pixels under each target pixel, which limits flicker and
    // jagged edges when a large picture shrinks to a tile.
    libyuv::I420Scale(frame.y, frame.y_stride, frame.u, frame.u_stride, frame.v, frame.v_stride, frame.width,
                      frame.height, y, width, u, chromaWidth, v, chromaWidth, width, height, libyuv::kFilterBox);
    libyuv::I420ToARGB(y, width, u, chromaWidth, v, chromaWidth, out, image.bytesPerLine(), width, height);
}

// Returns a null image on failure. The reason goes into why if given, except for an empty tile
// size, which leaves why untouched.
QImage SupervisionListView::snapshotOf(const RoomWire::VideoFrame &frame, const QSize &tile, QString *why)
{
    if (!tile.isValid() || tile.isEmpty())
        return QImage();
    const char *fault = frameFault(frame);
    QImage image;
    if (!fault) {
        image = QImage(tile, QImage::Format_ARGB32);
        if (image.isNull())
            fault = "out of memory";
    }
    if (fault) {
        if (why)
            *why = QString::fromLatin1(fault);
        return QImage();
    }
    convertInto(frame, image);
    return image;
}

// Runs on SDK threads. The frame's planes are read only during the call and no pointer to them is
// kept. A frame that cannot be used is dropped, and the tile keeps its last picture.
int SupervisionListView::on_peek_video_frame(unsigned uid, unsigned room_id, RoomWire::VideoFrame frame)
{
    const char *fault = frameFault(frame);
    bool ask = false;
    if (!fault) {
        // There is one spare buffer for all senders, so conversions take turns. The delegate's
        // lock is taken only inside publish(), so painting waits for the swap and not for the
        // scaling.
        std::lock_guard<std::mutex> lock(m_convertMutex);
        // The buffer the previous picture of some tile left: written over in place unless the
        // GUI thread still holds a copy of it (then the write detaches, as QImage does).
        if (m_spare.size() != m_snapshotSize)
            m_spare = QImage(m_snapshotSize, QImage::Format_RGB32);
        if (m_spare.isNull()) {
            fault = "out of memory";
        } else {
            convertInto(frame, m_spare);
            ask = m_delegate->publish(SupervisionListDelegate::Key(uid, room_id), m_spare);
        }
    }
    if (fault) {
        // One line for the first and then every hundredth, so a broken sender cannot flood the log.
        const unsigned long long dropped = m_dropped++;
        if (dropped % 100 == 0)
            qWarning() << "SupervisionListView::on_peek_video_frame: dropped a picture of uid" << uid << "room"
                       << room_id << frame.width << "x" << frame.height << ":" << fault;
        return 0;
    }
    // Widgets may be touched only on the GUI thread, hence the queued call. It is made after the
    // locks are released.
    if (ask)
        QMetaObject::invokeMethod(this, &SupervisionListView::repaintFresh, Qt::QueuedConnection);
    return 0;
}

void SupervisionListView::repaintTile(const QModelIndex &index)
{
    if (index.isValid())
        viewport()->update(visualRect(index).adjusted(16, 0, 20, 0));
}

void SupervisionListView::onWriting(quint32 uid, quint32 roomId, const QImage &image)
{
    m_delegate->setRoomImage(uid, roomId, image);
    repaintKey(uid, roomId);
}

// The keys are taken first and the cache lock is free again before any tile is repainted.
// m_freshKeys is a member so that its storage is reused from pass to pass.
void SupervisionListView::repaintFresh()
{
    m_delegate->takeFresh(m_freshKeys);
    for (const SupervisionListDelegate::Key &key : m_freshKeys)
        repaintKey(key.first, key.second);
}

void SupervisionListView::repaintKey(quint32 uid, quint32 roomId)
{
    // A teacher may run two classes: every tile of this teacher and room shows the picture.
    const QList<SupervisionCourseInfo> &rows = m_model->courses();
    // A key whose class is not on this page matches no row: its picture stays cached and nothing
    // is repainted.
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).host_uid == uid && quint32(rows.at(i).room_id) == roomId)
            repaintTile(m_model->index(i));
    }
}

// With the entry gone, the tile falls back to the no-video picture at the next paint.
void SupervisionListView::onCourseImageRemoved(quint32 uid, quint32 roomId)
{
    m_delegate->removeRoomImage(uid, roomId);
    viewport()->update();
}

// The tile left loses its tint, and the current tile is redrawn along with it.
void SupervisionListView::updateMouseLeaveIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    repaintTile(index);
    repaintTile(currentIndex());
}

void SupervisionListView::onIndexClicked(const QModelIndex &index)
{
    emit courseSelected(index.data(SupervisionListModel::CourseIdRole).toString());
}

// Order matters: the reset comes first, because an index made before it would be invalid. The
// class open in the classroom window becomes current if its teacher is on the new page; with no
// window, or a uid of 0, nothing is selected.
void SupervisionListView::pageChanged(const QList<SupervisionCourseInfo> &courses)
{
    m_model->setCourses(courses);
    QModelIndex current;
    if (const ClassroomWindow *window = ClassroomWindow::current()) {
        const int row = m_model->indexOfHost(window->courseInfo().host_uid);
        if (row >= 0 && window->courseInfo().host_uid != 0)
            current = m_model->index(row);
    }
    setCurrentIndex(current);
    // The model's reset may leave the current index unchanged (invalid to invalid).
    if (!current.isValid())
        m_delegate->setSelectedIndex(QModelIndex());
    viewport()->update();
}

// Landing on an empty tile keeps the frame on the class selected before; only an invalid index
// removes it. The base call comes first so that the view's own bookkeeping stays intact.
void SupervisionListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid()) {
        m_delegate->setSelectedIndex(QModelIndex());
        viewport()->update();
    } else if (current.data(SupervisionListModel::ValidRole).toBool()) {
        m_delegate->setSelectedIndex(current);
        viewport()->update();
    }
}

// The delegate sees no move once the mouse is outside the view, so the tint of the last tile has
// to be cleared here.
void SupervisionListView::leaveEvent(QEvent *event)
{
    m_delegate->clearHoverIndex();
    viewport()->update();
    QListView::leaveEvent(event);
}

} // namespace OV
