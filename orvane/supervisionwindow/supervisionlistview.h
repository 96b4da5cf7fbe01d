#pragma once

// The supervision grid: one page of running classes as 160 x 120 tiles, each the latest
// picture of that class's teacher with the teacher's name, placeholders for the empty slots of
// the page. The view is also the peeker's frame filter: pictures are scaled to the tile and
// converted on the SDK's thread into buffers that go round (no allocation per picture), and the
// GUI thread repaints only the tiles whose picture changed, many pictures to one wake-up.

#include "orvane/http/supervisionhttphelper.h"
#include "sdk/roomwire/roomwire.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QMap>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace OV {

class SupervisionCourseManager;
class SupervisionPeekerService;

class SupervisionListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionListModel)

public:
    enum Role {
        NickNameRole = 257,
        RoomIdRole = 258,
        CourseIdRole = 259,
        SubjectRole = 260,
        ValidRole = 261,
        HostUidRole = 262,
    };

    explicit SupervisionListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setCourses(const QList<OV::SupervisionCourseInfo> &courses);
    const QList<SupervisionCourseInfo> &courses() const { return m_courses; }
    // The first row of that teacher, -1 when none.
    int indexOfHost(quint32 uid) const;

private:
    QList<SupervisionCourseInfo> m_courses;
};

class SupervisionListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionListDelegate)

public:
    using Key = std::pair<quint32, quint32>; // (uid, room id)

    SupervisionListDelegate(QListView *view, SupervisionListModel *model);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The cache is shared with the SDK's thread (publish); the rest is the GUI thread's.
    void setRoomImage(quint32 uid, quint32 roomId, const QImage &image);
    bool removeRoomImage(quint32 uid, quint32 roomId);
    QImage roomImage(quint32 uid, quint32 roomId) const;
    int cachedImages() const;
    // Any thread: the picture becomes that key's, and picture holds the one it replaced (to be
    // written over next). True when the GUI thread has to be asked to repaint.
    bool publish(const Key &key, QImage &picture);
    // The keys published since the last call, into keys (its storage is reused).
    void takeFresh(std::vector<Key> &keys);
    void clearHoverIndex() { m_hovered = QModelIndex(); }
    QModelIndex hoverIndex() const { return m_hovered; }
    void setSelectedIndex(const QModelIndex &index) { m_selected = index; }
    QModelIndex selectedIndex() const { return m_selected; }

signals:
    void mouseLeaveIndex(const QModelIndex &index);
    void indexClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // The name as a tile shows it: elided at 88 px, white over a grey shadow.
    QPixmap namePicture(const QString &name) const;

    struct Entry {
        QImage image;
        bool fresh = false;
    };
    // Held while a tile draws its picture, so a picture is never swapped out under the painter.
    mutable std::mutex m_cacheMutex;
    QMap<Key, Entry> m_cache;
    std::vector<Key> m_fresh;
    bool m_repaintAsked = false;
    mutable QHash<QString, QPixmap> m_names;
    QListView *m_view;
    SupervisionListModel *m_model;
    QPixmap m_placeholder;
    QPixmap m_noVideo;
    QModelIndex m_hovered;
    QModelIndex m_selected;
};

class SupervisionListView final : public QListView, public RoomWire::IPeekerFilter
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionListView)

public:
    static constexpr int kMaxFrameSide = 4096;

    SupervisionListView(SupervisionCourseManager *courses, SupervisionPeekerService *peeker, QWidget *parent);

    SupervisionListModel *listModel() const { return m_model; }
    SupervisionListDelegate *listDelegate() const { return m_delegate; }
    // The SDK's frame callback: any thread.
    int on_peek_video_frame(unsigned uid, unsigned room_id, RoomWire::VideoFrame frame) override;
    // Converts one I420 picture to the tile's ARGB image (a null image for a picture that
    // does not add up); any thread.
    static QImage snapshotOf(const RoomWire::VideoFrame &frame, const QSize &tile, QString *why = nullptr);
    // What is wrong with a picture (nothing is read or allocated for it), or nullptr.
    static const char *frameFault(const RoomWire::VideoFrame &frame);
    // A sound picture into a 32-bit image: box-scaled to the image's size in YUV first, so only
    // the tile's pixels are converted. No allocation once each thread has converted one.
    static void convertInto(const RoomWire::VideoFrame &frame, QImage &image);

signals:
    void courseSelected(QString courseId);
    void writeImage(quint32 uid, quint32 roomId, QImage image);

public slots:
    void onCourseImageRemoved(quint32 uid, quint32 roomId);
    void updateMouseLeaveIndex(const QModelIndex &index);
    void onIndexClicked(const QModelIndex &index);
    void pageChanged(const QList<OV::SupervisionCourseInfo> &courses);
    void onWriting(quint32 uid, quint32 roomId, const QImage &image);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void leaveEvent(QEvent *event) override;

private:
    void repaintTile(const QModelIndex &index);
    // Every tile of that teacher and room.
    void repaintKey(quint32 uid, quint32 roomId);
    void repaintFresh();

    SupervisionListModel *m_model;
    SupervisionListDelegate *m_delegate;
    const QSize m_snapshotSize{160, 120};
    std::atomic<unsigned long long> m_dropped{0};
    // The SDK thread's: the buffer the next picture is converted into.
    std::mutex m_convertMutex;
    QImage m_spare;
    // The GUI thread's: the keys of one repaint.
    std::vector<SupervisionListDelegate::Key> m_freshKeys;
};

} // namespace OV
