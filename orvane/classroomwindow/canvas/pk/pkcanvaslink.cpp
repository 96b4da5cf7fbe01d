/*
 * Connects the room's key-value store and the teacher's buttons to a single competition object,
 * made when first needed. Store entries pass through applyEntry(), which picks the meta or the
 * user record by key category and leaves a teacher's own running competition alone. Both the
 * teacher's end and a deleted meta entry lead to finishObject(), which announces the result banner
 * if there is one.
 */
#include "orvane/classroomwindow/canvas/pk/pkcanvaslink.h"

#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QtDebug>

#include <list>

namespace OV {

namespace {

constexpr uint kKvSet = 1;
constexpr uint kKvDelete = 2;

} // namespace

PKCanvasLink::PKCanvasLink(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers, QObject *parent)
    : QObject(parent)
    , m_canvas(canvas)
    , m_room(room ? room : ZoneFrameWrapper::instance())
    , m_providers(providers)
{
    connect(m_room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &PKCanvasLink::onKvOp);
    connect(m_room, &ZoneFrameWrapper::signal_on_kv_sync_notify, this, &PKCanvasLink::onKvSnapshot);
}

void PKCanvasLink::stopFollowingRoom()
{
    disconnect(m_room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &PKCanvasLink::onKvOp);
    disconnect(m_room, &ZoneFrameWrapper::signal_on_kv_sync_notify, this, &PKCanvasLink::onKvSnapshot);
}

PKCanvasLink::~PKCanvasLink()
{
    // The guarded pointer is null if the object has already been destroyed elsewhere, and deleting
    // null does nothing.
    delete m_object.data();
}

PKObject *PKCanvasLink::ensureObject()
{
    if (!m_object) {
        m_object = createPKObject(m_canvas, m_room, m_providers);
        emit objectCreated(m_object);
    }
    return m_object;
}

int PKCanvasLink::studentCount() const
{
    std::list<unsigned> users;
    // Without a zone frame the list stays empty and the count is 0, so start() refuses with the
    // lower-bound text. Users whose record cannot be found are not counted.
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->userList(users);
    int students = 0;
    for (unsigned uid : users) {
        RoomWire::UserInfo user;
        if (m_room->findUser(uid, user) && user.identity == RoomWire::kIdentityStudent)
            ++students;
    }
    return students;
}

QString PKCanvasLink::start()
{
    const int students = studentCount();
    if (students < kMinStudents)
        return QStringLiteral("IDS_PK_LOWER_BOUND");
    if (students > kMaxStudents)
        return QStringLiteral("IDS_PK_UPPER_BOUND");
    // An object that finished but was kept blocks another start. One that finishObject() deleted
    // leaves the pointer null and does not.
    if (m_object && !m_object->isAvailable())
        return QStringLiteral("IDS_ONCE_PK_IN_CLASS");
    ensureObject()->start();
    return QString();
}

void PKCanvasLink::end()
{
    if (m_object && m_object->isAvailable())
        finishObject();
}

void PKCanvasLink::finishObject()
{
    m_object->finish();
    // The banner is fetched after finish() and before the delete, because the object may be gone
    // by the time the signal is sent.
    PKResultWidget *banner = m_object->resultWidget();
    if (m_object->isAvailable())
        delete m_object.data();
    if (banner)
        emit resultShown(banner);
}

void PKCanvasLink::applyEntry(uint key, const QByteArray &data)
{
    if (isKVCategory(key, KVKeyPK)) {
        const auto meta = cmdCast<PKMetaSyncCmd>(parseCmd(data));
        // Parsed before ensureObject(), so an unreadable entry does not bring a competition object
        // into being.
        if (!meta) {
            qWarning("PKCanvasLink: competition entry %08x is no competition meta, dropped", key);
            return;
        }
        PKObject *object = ensureObject();
        // The teacher writes these entries; while its own competition runs, a late echo of an
        // earlier write would take back praises counted since.
        auto *teacher = qobject_cast<PKTeacherObject *>(object);
        if (teacher && teacher->isRunning())
            return;
        // The meta is applied first, since it decides whether the object is available. Only then
        // does a teacher who is not running one take the competition over.
        object->applyMeta(*meta);
        if (teacher && object->isAvailable())
            teacher->adoptRunning();
    } else if (isKVCategory(key, KVKeyRawBlob)) {
        PKObject *object = ensureObject();
        if (auto *teacher = qobject_cast<PKTeacherObject *>(object); teacher && teacher->isRunning())
            return;
        object->applyUserInfo(int(rawBlobIndexOf(key)), data);
    }
}

void PKCanvasLink::onKvOp(uint operation, uint key, const QByteArray &data)
{
    if (operation == kKvSet) {
        // Deleting a user record has no effect; only the deletion of the meta ends a competition.
        applyEntry(key, data);
    } else if (operation == kKvDelete && isKVCategory(key, KVKeyPK)) {
        if (m_object && m_object->isAvailable())
            finishObject();
    }
}

void PKCanvasLink::onKvSnapshot(const QMap<uint, QByteArray> &entries)
{
    // A late joiner takes the records first, so the meta finds the packages known.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (isKVCategory(it.key(), KVKeyRawBlob))
            applyEntry(it.key(), it.value());
    }
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (isKVCategory(it.key(), KVKeyPK))
            applyEntry(it.key(), it.value());
    }
}

} // namespace OV
