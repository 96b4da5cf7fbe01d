/*
 * Keeps the state of a two-team praise contest in step with the room's key-value store. Going out,
 * pushUserInfo writes the meta, has assignGroups fill m_packages and writes the packages, while
 * addPraise raises one record and its team's total and writes both. Coming in, applyMeta and
 * applyUserInfo take over stored values, and signals pass the records on. The meta's record length
 * decides how applyUserInfo cuts an entry, so a meta with another length has to be applied before
 * its entries.
 */
#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"

#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <cstring>
#include <limits>
#include <list>

namespace OV {

namespace {

constexpr int kProductionEnv = 5;
constexpr int kRecordBytes = PKUserInfo::kSize;

} // namespace

// Bytes are placed one by one, lowest first, so the layout depends on neither the machine's byte
// order nor struct padding. A count of 300 (0x012C) becomes 0x2C in byte 5 and 0x01 in byte 6.
void PKUserInfo::writeTo(char *out) const
{
    out[0] = char(uid & 0xFFu);
    out[1] = char((uid >> 8) & 0xFFu);
    out[2] = char((uid >> 16) & 0xFFu);
    out[3] = char((uid >> 24) & 0xFFu);
    out[4] = char(group);
    out[5] = char(count & 0xFFu);
    out[6] = char((count >> 8) & 0xFFu);
}

// The blank record is laid down first, so fields the data does not reach keep their defaults: with
// length 4 the uid is read, the group stays 255 (team -1) and the count 0. A negative length
// copies nothing.
PKUserInfo PKUserInfo::read(const char *data, int length)
{
    char bytes[kSize];
    PKUserInfo blank;
    blank.writeTo(bytes);
    std::memcpy(bytes, data, size_t(qBound(0, length, kSize)));
    const auto *u = reinterpret_cast<const uchar *>(bytes);
    PKUserInfo info;
    info.uid = quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
    info.group = u[4];
    info.count = quint16(u[5] | (u[6] << 8));
    return info;
}

QByteArray PKKVPackage::toBytes() const
{
    QByteArray out(users.size() * kRecordBytes, '\0');
    char *at = out.data();
    for (const PKUserInfo &info : users) {
        info.writeTo(at);
        at += kRecordBytes;
    }
    return out;
}

// Each group must sit at the index equal to its id: addPraise and praiseCount index the list by
// team, while winners compares the id.
PKMetaSyncCmd defaultPKMeta()
{
    PKMetaSyncCmd meta;
    meta.to_uid = 0;
    meta.ver = 1;
    meta.available = true;
    meta.user_info_length = kRecordBytes;
    PKGroupMeta red;
    red.id = 0;
    PKGroupMeta blue;
    blue.id = 1;
    meta.groups = {red, blue};
    return meta;
}

PKKVHandler::PKKVHandler(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
    , m_meta(defaultPKMeta())
    , m_environment([] { return ServerConfig::instance().GetEnv(); })
{
    static const bool registered = [] {
        qRegisterMetaType<PKUserInfo>();
        qRegisterMetaType<PKKVPackage>();
        return true;
    }();
    Q_UNUSED(registered)
}

PKKVHandler::~PKKVHandler() = default;

uint PKKVHandler::localUid() const
{
    RoomWire::IZoneFrame *frame = m_room->zoneFrame();
    RoomWire::UserInfo me;
    if (!frame || frame->localUser(me) != 0)
        return 0;
    return me.uid;
}

int PKKVHandler::drawTeam() const
{
    QRandomGenerator *random = m_random ? m_random : QRandomGenerator64::global();
    return int(random->bounded(2u));
}

void PKKVHandler::writeMeta()
{
    m_room->KVSet(KVKeyPK, &m_meta);
}

// The meta goes out first, even when the user list turns out empty. Each package is signalled
// after its write, whether or not that write succeeded.
void PKKVHandler::pushUserInfo()
{
    writeMeta();
    std::list<unsigned> users;
    if (RoomWire::IZoneFrame *frame = m_room->zoneFrame())
        frame->userList(users);
    if (users.empty()) {
        qWarning("PKKVHandler::pushUserInfo empty user list");
        return;
    }
    QList<uint> uids;
    for (unsigned uid : users)
        uids.append(uid);
    assignGroups(uids);
    for (const PKKVPackage &package : qAsConst(m_packages)) {
        writePackage(package);
        emit newPackageAdded(package);
    }
}

// Students are taken in pairs: the first gets the drawn team, the second the other one, so one
// call leaves the teams at most one apart. With draws 1 then 0, four students get 1, 0, 0, 1.
// Users who are not found or are not students use up no place in a pair.
void PKKVHandler::assignGroups(const QList<uint> &uids)
{
    int team = drawTeam();
    bool firstOfPair = true;
    PKKVPackage current;
    for (uint uid : uids) {
        RoomWire::UserInfo user;
        if (!m_room->findUser(uid, user) || user.identity != RoomWire::kIdentityStudent)
            continue;
        int mine;
        if (firstOfPair) {
            mine = team;
            firstOfPair = false;
        } else {
            mine = 1 - team;
            team = drawTeam();
            firstOfPair = true;
        }
        PKUserGroupMap::instance().setGroup(uid, mine);
        PKUserInfo info;
        info.uid = uid;
        info.group = quint8(mine);
        current.users.insert(uid, info);
        // A full package is stored and the next id opened, so 130 students give package 0 with 128
        // records and package 1 with 2.
        if (current.users.size() == current.capacity) {
            m_packages.insert(current.id, current);
            const int next = current.id + 1;
            current = PKKVPackage();
            current.id = next;
        }
    }
    if (!current.users.isEmpty())
        m_packages.insert(current.id, current);
}

void PKKVHandler::writePackage(const PKKVPackage &package)
{
    RoomWire::IZoneFrame *frame = m_room->zoneFrame();
    // A full package takes 128 * 7 = 896 of these bytes, and only the filled part is written.
    char buffer[PKKVPackage::kBufferBytes] = {};
    int count = 0;
    for (const PKUserInfo &info : package.users) {
        // A package never carries more than its capacity; the buffer holds exactly that.
        if (count == PKKVPackage::kCapacity)
            break;
        info.writeTo(buffer + count * kRecordBytes);
        ++count;
    }
    const int result = frame ? frame->kvSet(rawBlobKey(quint32(package.id)), buffer, unsigned(count * kRecordBytes)) : -1;
    if (result != 0)
        qWarning("PKKVHandler::pushUserInfo set kv failed");
}

void PKKVHandler::applyMeta(const PKMetaSyncCmd &meta)
{
    m_meta = meta;
}

void PKKVHandler::applyUserInfo(int packageIndex, const QByteArray &value)
{
    const uint me = localUid();
    if (me == 0)
        return;
    // The stride comes from the meta, so records longer than seven bytes can still be stepped
    // over. With stride 10, a value of 25 bytes yields two records and 5 dropped bytes.
    const int stride = m_meta.user_info_length > 0 ? m_meta.user_info_length : kRecordBytes;
    if (value.size() % stride != 0)
        qWarning("PKKVHandler::applyUserInfo %d trailing bytes of package %d dropped", value.size() % stride,
                 packageIndex);
    const bool known = m_packages.contains(packageIndex);
    PKKVPackage package;
    if (known) {
        package = m_packages.value(packageIndex);
    } else {
        package.id = packageIndex;
    }
    int records = value.size() / stride;
    if (records > PKKVPackage::kCapacity) {
        qWarning("PKKVHandler::applyUserInfo package %d holds %d records, kept %d", packageIndex, records,
                 PKKVPackage::kCapacity);
        records = PKKVPackage::kCapacity;
    }
    for (int i = 0; i < records; ++i) {
        // Only whole records are read, and of each at most the seven bytes it defines.
        const PKUserInfo info = PKUserInfo::read(value.constData() + i * stride, stride);
        if (info.uid == me)
            emit localUserInfoUpdated(info);
        // For a known package only a changed count replaces the record and is signalled, so a
        // report equal to what addPraise already stored here raises no second userInfoUpdated.
        if (known) {
            auto it = package.users.find(info.uid);
            if (it != package.users.end() && it->count != info.count) {
                *it = info;
                emit userInfoUpdated(info);
            }
        } else {
            package.users.insert(info.uid, info);
        }
        PKUserGroupMap::instance().setGroup(info.uid, info.team());
    }
    m_packages.insert(packageIndex, package);
    if (!known)
        emit newPackageAdded(package);
}

void PKKVHandler::addPraise(uint uid)
{
    for (auto it = m_packages.begin(); it != m_packages.end(); ++it) {
        auto user = it->users.find(uid);
        if (user == it->users.end())
            continue;
        // The count stops at 65535, since one more would wrap the 16-bit field to 0.
        if (user->count < 0xFFFFu)
            ++user->count;
        const PKUserInfo info = *user;
        writePackage(*it);
        // A record from a malformed entry may name no team, or one the meta lacks.
        const int team = info.team();
        if ((team == 0 || team == 1) && team < m_meta.groups.size())
            ++m_meta.groups[team].praise_count;
        else
            qWarning("PKKVHandler::addPraise uid %u has no team to count for (%d)", uid, team);
        writeMeta();
        emit userInfoUpdated(info);
        return;
    }
}

// A draw has no winners: at 3 to 3 the second group equals the best so far and the list returned
// is empty. At 5 to 3 it holds the uids of every record in team 0.
QVector<int> PKKVHandler::winners() const
{
    QVector<int> result;
    if (m_meta.groups.isEmpty())
        return result;
    qint64 best = std::numeric_limits<qint64>::min();
    int bestId = -1;
    for (const PKGroupMeta &group : m_meta.groups) {
        if (group.praise_count == best)
            return result;
        if (group.praise_count > best) {
            best = group.praise_count;
            bestId = group.id;
        }
    }
    if (bestId < 0)
        return result;
    for (const PKKVPackage &package : m_packages) {
        for (const PKUserInfo &info : package.users) {
            if (info.team() == bestId)
                result.append(int(info.uid));
        }
    }
    return result;
}

void PKKVHandler::clearCompetition()
{
    // The entry keys are derived from the package ids, so the deletions must come before
    // m_packages is cleared.
    m_room->KVDelete(KVKeyPK);
    for (const PKKVPackage &package : qAsConst(m_packages))
        m_room->KVDelete(rawBlobKey(quint32(package.id)));
    m_meta = defaultPKMeta();
    m_packages.clear();
}

void PKKVHandler::closeForLesson()
{
    // The provider is tested before the call because calling an empty std::function throws. In any
    // other environment the meta stays as it is.
    if (!m_environment || m_environment() != kProductionEnv)
        return;
    m_meta.available = false;
    writeMeta();
}

int PKKVHandler::praiseCount(int team) const
{
    if (team < 0 || team >= m_meta.groups.size())
        return 0;
    return m_meta.groups.at(team).praise_count;
}

} // namespace OV
