// The shared state of a team competition: the teams drawn in pairs, the packages and their
// raw bytes, received metas and raw entries of every shape, praises, winners, the end of a
// competition and its closing for the lesson. Entries are read back from the room's store.

#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The uids must not overlap: students count up from 5000, so the largest case, 129 students, ends
// at 5128, clear of the teacher at 1000 and the assistant at 3001.
constexpr uint kRoomId = 7421;
constexpr uint kTeacher = 1000;
constexpr uint kAssistant = 3001;
constexpr uint kStudentBase = 5000;

struct KvOp
{
    uint operation;
    uint key;
    QByteArray data;
};

// Every key/value notice the participant's wrapper delivers, in order.
class StoreLog final : public QObject
{
public:
    // Recording starts at construction, so a case that wants to see only later writes builds the
    // log after settling the earlier ones. The log is also the context object of the connection,
    // which therefore ends when the log is destroyed.
    explicit StoreLog(ZoneFrameWrapper *room)
    {
        connect(room, &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint op, uint key, const QByteArray &data) { ops.append({op, key, data}); });
    }
    QVector<KvOp> ops;
    QVector<uint> keys() const
    {
        QVector<uint> out;
        for (const KvOp &op : ops)
            out.append(op.key);
        return out;
    }
    // Searches from the newest notice backwards. An empty array can mean that the key was never
    // seen or that its latest notice carried no data, so callers check the size or parse the
    // result.
    QByteArray last(uint key) const
    {
        for (int i = ops.size() - 1; i >= 0; --i) {
            if (ops.at(i).key == key)
                return ops.at(i).data;
        }
        return QByteArray();
    }
};

// Builds one user record as it lies in a raw entry; joining several with + gives a whole entry. A
// group of 255 reads back as team -1.
QByteArray record(quint32 uid, quint8 group, quint16 count)
{
    PKUserInfo info;
    info.uid = uid;
    info.group = group;
    info.count = count;
    // The buffer has its full size before writeTo() fills it through a bare pointer.
    QByteArray out(PKUserInfo::kSize, '\0');
    info.writeTo(out.data());
    return out;
}

// Gives a meta with the two team scores, index 0 for red and 1 for blue, and the number of bytes
// from one record to the next. The default meta must hold at least two groups, as both are indexed
// directly.
PKMetaSyncCmd metaWith(int red, int blue, int stride = 7)
{
    PKMetaSyncCmd meta = defaultPKMeta();
    meta.groups[0].praise_count = red;
    meta.groups[1].praise_count = blue;
    meta.user_info_length = stride;
    return meta;
}

} // namespace

// Runs each case against the teacher's wrapper in one room that lives for the whole run. The
// room's store and the PKUserGroupMap singleton outlive a case, so init() and cleanup() reset them
// around every test function and every data row. Handlers are local to a case and start with no
// packages.
class TestPKKVHandler final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordLayout();
    void studentsSplitInPairs_data();
    void studentsSplitInPairs();
    void packagesSplitAtCapacity_data();
    void packagesSplitAtCapacity();
    void threeStudentsGiveTwentyOneBytes();
    void emptyUserListWritesOnlyTheMeta();
    void receivedRawEntry_data();
    void receivedRawEntry();
    void knownPackageReportsChangedCountsOnly();
    void localRecordReportedEvenWhenUnchanged();
    void praiseWritesRawThenMeta();
    void praiseForUnknownUidWritesNothing();
    void praiseWithoutATeamCountsNoGroup_data();
    void praiseWithoutATeamCountsNoGroup();
    void winners_data();
    void winners();
    void clearCompetitionDeletesEveryEntry();
    void closeForLesson_data();
    void closeForLesson();
    void teamMapReachesTheTilesThroughHooks();

private:
    void addStudents(int count);

    // Created in initTestCase() and deleted in cleanupTestCase(); m_teacher comes from it and is
    // not deleted here.
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
    // Uids added by addStudents() in the running case, kept so that cleanup() can take exactly
    // these out of the room again.
    QVector<uint> m_remote;
};

void TestPKKVHandler::initTestCase()
{
    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
    // The assistant is there as a second non-student: studentsSplitInPairs() checks that neither
    // the teacher nor the assistant is given a team.
    QVERIFY(m_room->joinAssistant(kAssistant, QStringLiteral("Assistant")));
}

void TestPKKVHandler::cleanupTestCase()
{
    delete m_room;
    m_room = nullptr;
}

void TestPKKVHandler::init()
{
    PKUserGroupMap::instance().clear();
}

void TestPKKVHandler::cleanup()
{
    // QtTest calls cleanup() even when a check has ended the case early, so students and entries
    // never leak into the next row.
    for (uint uid : qAsConst(m_remote))
        RoomWire::Control::removeRemoteUser(kRoomId, uid);
    m_remote.clear();
    m_teacher->wrapper->KVDelete(KVKeyPK);
    // Covers package indexes 0 to 2; the largest case, 129 students, writes only 0 and 1.
    for (uint i = 0; i < 3; ++i)
        m_teacher->wrapper->KVDelete(rawBlobKey(i));
    m_room->settle();
    PKUserGroupMap::instance().clear();
}

// The student at index i gets uid 5000 + i, which lets the cases compute uids instead of storing
// them. A second call within one case would start again at the same uids. The room is settled
// before returning, so that a handler built next finds the students in its list.
void TestPKKVHandler::addStudents(int count)
{
    for (int i = 0; i < count; ++i) {
        const uint uid = kStudentBase + uint(i);
        RoomWire::Control::addRemoteUser(kRoomId, RoomWire::UserInfo{uid, 0, RoomWire::kIdentityStudent,
                                                                     "S" + std::to_string(i)});
        m_remote.append(uid);
    }
    m_room->settle();
}

void TestPKKVHandler::recordLayout()
{
    // Every byte differs, so a swapped field or byte order shows up. The uid takes four bytes,
    // lowest first (04 03 02 01), the group one (01) and the count two, lowest first (06 05),
    // seven in all.
    const QByteArray bytes = record(0x01020304u, 1, 0x0506);
    QCOMPARE(bytes, QByteArray("\x04\x03\x02\x01\x01\x06\x05", 7));
    const PKUserInfo back = PKUserInfo::read(bytes.constData(), bytes.size());
    QCOMPARE(back.uid, 0x01020304u);
    QCOMPARE(int(back.group), 1);
    QCOMPARE(int(back.count), 0x0506);
    // A short record keeps the blank's remaining fields: no team, no praises.
    const PKUserInfo shortOne = PKUserInfo::read(bytes.constData(), 4);
    QCOMPARE(shortOne.uid, 0x01020304u);
    QCOMPARE(shortOne.team(), -1);
    QCOMPARE(int(shortOne.count), 0);
}

void TestPKKVHandler::studentsSplitInPairs_data()
{
    QTest::addColumn<quint32>("seed");
    // Several seeds vary the random draw; the rules checked below must hold whichever way each
    // pair falls.
    for (quint32 seed : {1u, 2u, 3u, 7u, 42u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestPKKVHandler::studentsSplitInPairs()
{
    QFETCH(quint32, seed);
    addStudents(5);
    // Declared before the handler, which is given its address, so it is destroyed after the
    // handler.
    QRandomGenerator random(seed);
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.setRandomGenerator(&random);
    QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
    handler.pushUserInfo();

    int teams[2] = {0, 0};
    for (int i = 0; i < 5; ++i) {
        const int team = PKUserGroupMap::instance().groupOf(kStudentBase + uint(i));
        QVERIFY2(team == 0 || team == 1, qPrintable(QString::number(team)));
        ++teams[team];
    }
    // Five students make two pairs and one left over. The pairs give each team two, and the last
    // student makes one of them three, whichever it is.
    QCOMPARE(qMin(teams[0], teams[1]), 2);
    QCOMPARE(qMax(teams[0], teams[1]), 3);
    // Each pair in list order is split between the teams.
    for (int i = 0; i + 1 < 5; i += 2) {
        QCOMPARE(PKUserGroupMap::instance().groupOf(kStudentBase + uint(i)),
                 1 - PKUserGroupMap::instance().groupOf(kStudentBase + uint(i) + 1));
    }
    QCOMPARE(PKUserGroupMap::instance().groupOf(kTeacher), -1);
    QCOMPARE(PKUserGroupMap::instance().groupOf(kAssistant), -1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(handler.packages().value(0).users.size(), 5);
}

void TestPKKVHandler::packagesSplitAtCapacity_data()
{
    QTest::addColumn<int>("students");
    QTest::addColumn<QVector<int>>("sizes");
    // 128 is the exact limit and must not open an empty second package; one more student must.
    QTest::newRow("128 fill one package") << 128 << QVector<int>{128};
    QTest::newRow("129 start package 1") << 129 << QVector<int>{128, 1};
}

void TestPKKVHandler::packagesSplitAtCapacity()
{
    QFETCH(int, students);
    QFETCH(QVector<int>, sizes);
    addStudents(students);
    StoreLog store(m_teacher->wrapper.get());
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.pushUserInfo();
    m_room->settle();

    QCOMPARE(handler.packages().size(), sizes.size());
    // The meta is expected first, then the raw entries by rising index. A reader needs the record
    // length from the meta to cut up the raw bytes. With 129 students the entries hold 128 * 7 =
    // 896 bytes and 7 bytes.
    QVector<uint> expectedKeys{KVKeyPK};
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(handler.packages().value(i).users.size(), sizes.at(i));
        expectedKeys.append(rawBlobKey(uint(i)));
        QCOMPARE(store.last(rawBlobKey(uint(i))).size(), sizes.at(i) * 7);
    }
    QCOMPARE(store.keys(), expectedKeys);
    // The 129th student (highest uid) is the one in package 1.
    if (sizes.size() == 2) {
        QCOMPARE(handler.packages().value(1).users.firstKey(), kStudentBase + 128u);
        QCOMPARE(rawBlobKey(1), 0x0A000001u);
        QCOMPARE(int(rawBlobIndexOf(0x0A000001u)), 1);
    }
}

void TestPKKVHandler::threeStudentsGiveTwentyOneBytes()
{
    addStudents(3);
    StoreLog store(m_teacher->wrapper.get());
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.pushUserInfo();
    m_room->settle();
    const QByteArray raw = store.last(rawBlobKey(0));
    QCOMPARE(raw.size(), 21);
    // Records lie in uid order, so record i starts at byte i * 7 and belongs to student 5000 + i.
    for (int i = 0; i < 3; ++i) {
        const PKUserInfo info = PKUserInfo::read(raw.constData() + i * 7, 7);
        QCOMPARE(info.uid, kStudentBase + uint(i));
        QCOMPARE(info.team(), PKUserGroupMap::instance().groupOf(info.uid));
        QCOMPARE(int(info.count), 0);
    }
    const auto meta = cmdCast<PKMetaSyncCmd>(parseCmd(store.last(KVKeyPK)));
    QVERIFY(meta);
    QVERIFY(meta->available);
    QCOMPARE(meta->user_info_length, 7);
    QCOMPARE(meta->groups.size(), 2);
}

void TestPKKVHandler::emptyUserListWritesOnlyTheMeta()
{
    // A wrapper with no frame in a room has no users to split.
    RoomWire::IZoneFrame *frame = RoomWire::Control::createFrame();
    {
        // The inner scope destroys the handler and then the wrapper before the frame they rest on
        // is destroyed.
        ZoneFrameWrapper lonely(frame);
        PKKVHandler handler(&lonely);
        QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
        // QtTest also fails the case if this exact warning does not appear, so the text has to
        // follow the handler's message.
        QTest::ignoreMessage(QtWarningMsg, "PKKVHandler::pushUserInfo empty user list");
        handler.pushUserInfo();
        QCOMPARE(added.count(), 0);
        QVERIFY(handler.packages().isEmpty());
    }
    RoomWire::Control::destroyFrame(frame);
}

void TestPKKVHandler::receivedRawEntry_data()
{
    QTest::addColumn<int>("stride");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVector<uint>>("uids");
    QTest::addColumn<QVector<int>>("teams");

    const QByteArray two = record(11, 0, 0) + record(12, 1, 3);
    QTest::newRow("stride 7") << 7 << two << QVector<uint>{11, 12} << QVector<int>{0, 1};
    // A length of zero or below could not step through the bytes, so the handler falls back to
    // seven.
    QTest::newRow("stride 0 reads as 7") << 0 << two << QVector<uint>{11, 12} << QVector<int>{0, 1};
    QTest::newRow("negative stride reads as 7") << -3 << two << QVector<uint>{11, 12} << QVector<int>{0, 1};
    // 17 bytes at stride 7 hold two whole records; the three bytes left over would start a uid 13,
    // which must not appear.
    QTest::newRow("odd length drops the partial record")
        << 7 << two + QByteArray("\x0d\x00\x00", 3) << QVector<uint>{11, 12} << QVector<int>{0, 1};
    // Too short for any record, yet the package is still announced, with no users.
    QTest::newRow("shorter than one record") << 7 << QByteArray("\x0b\x00", 2) << QVector<uint>{} << QVector<int>{};
    // Two filler bytes follow each record. Stepping by seven instead of nine would start the
    // second record inside the filler and give a wrong uid.
    QByteArray wide = record(21, 1, 0) + QByteArray(2, '\x7f') + record(22, 0, 0) + QByteArray(2, '\x7f');
    QTest::newRow("stride 9 reads seven bytes of each") << 9 << wide << QVector<uint>{21, 22} << QVector<int>{1, 0};
    // Only the uids fit, 0x1f = 31 and 0x20 = 32. The group is never read and keeps its blank
    // value, which is team -1.
    QTest::newRow("stride 4 leaves no team")
        << 4 << QByteArray("\x1f\x00\x00\x00\x20\x00\x00\x00", 8) << QVector<uint>{31, 32} << QVector<int>{-1, -1};
    QTest::newRow("no team") << 7 << record(41, 255, 0) << QVector<uint>{41} << QVector<int>{-1};
}

void TestPKKVHandler::receivedRawEntry()
{
    QFETCH(int, stride);
    QFETCH(QByteArray, value);
    QFETCH(QVector<uint>, uids);
    QFETCH(QVector<int>, teams);

    PKKVHandler handler(m_teacher->wrapper.get());
    // The meta goes in first because applyUserInfo() cuts the bytes by the length it carries.
    handler.applyMeta(metaWith(0, 0, stride));
    QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
    // Index 2 arrives at an empty handler, so packages need not come in order from 0.
    handler.applyUserInfo(2, value);
    QCOMPARE(added.count(), 1);
    const PKKVPackage package = qvariant_cast<PKKVPackage>(added.at(0).at(0));
    QCOMPARE(package.id, 2);
    QCOMPARE(package.users.keys().toVector(), uids);
    for (int i = 0; i < uids.size(); ++i)
        QCOMPARE(PKUserGroupMap::instance().groupOf(uids.at(i)), teams.at(i));
}

void TestPKKVHandler::knownPackageReportsChangedCountsOnly()
{
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.applyUserInfo(0, record(11, 0, 0) + record(12, 1, 0));
    // The spies are attached after the first entry, so only the effect of the second one is
    // counted. User 11 stays at 0 praises and must not be reported.
    QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
    QSignalSpy added(&handler, &PKKVHandler::newPackageAdded);
    // 12 gets a praise; 13 is not in the package and is ignored.
    handler.applyUserInfo(0, record(11, 0, 0) + record(12, 1, 1) + record(13, 0, 5));
    QCOMPARE(added.count(), 0);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(qvariant_cast<PKUserInfo>(updated.at(0).at(0)).uid, 12u);
    QCOMPARE(int(handler.packages().value(0).users.value(12).count), 1);
    QVERIFY(!handler.packages().value(0).users.contains(13));
}

void TestPKKVHandler::localRecordReportedEvenWhenUnchanged()
{
    PKKVHandler handler(m_teacher->wrapper.get());
    QSignalSpy local(&handler, &PKKVHandler::localUserInfoUpdated);
    // kTeacher is the wrapper's own user, so this record is the local one. The first call adds the
    // package and the second repeats the same count; both must be reported, unlike records of
    // other users.
    handler.applyUserInfo(0, record(kTeacher, 1, 0));
    handler.applyUserInfo(0, record(kTeacher, 1, 0));
    QCOMPARE(local.count(), 2);
    QCOMPARE(qvariant_cast<PKUserInfo>(local.at(1).at(0)).uid, kTeacher);
}

void TestPKKVHandler::praiseWritesRawThenMeta()
{
    addStudents(2);
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.pushUserInfo();
    m_room->settle();
    StoreLog store(m_teacher->wrapper.get());
    QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
    // The second student is praised so that the check at byte 7 proves the right record was
    // rewritten, not just the first.
    const uint praised = kStudentBase + 1;
    const int team = PKUserGroupMap::instance().groupOf(praised);
    handler.addPraise(praised);
    m_room->settle();

    // A praise writes the raw entry before the meta, the reverse of the order used by
    // pushUserInfo().
    QCOMPARE(store.keys(), (QVector<uint>{rawBlobKey(0), KVKeyPK}));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(int(qvariant_cast<PKUserInfo>(updated.at(0).at(0)).count), 1);
    QCOMPARE(handler.praiseCount(team), 1);
    QCOMPARE(handler.praiseCount(1 - team), 0);
    const QByteArray raw = store.last(rawBlobKey(0));
    QCOMPARE(int(PKUserInfo::read(raw.constData() + 7, 7).count), 1);
    const auto meta = cmdCast<PKMetaSyncCmd>(parseCmd(store.last(KVKeyPK)));
    QVERIFY(meta);
    QCOMPARE(meta->groups.at(team).praise_count, 1);
}

void TestPKKVHandler::praiseForUnknownUidWritesNothing()
{
    addStudents(2);
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.pushUserInfo();
    m_room->settle();
    StoreLog store(m_teacher->wrapper.get());
    QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
    // The teacher is in the room but in no package, and 5099 is not in the room at all. Neither
    // may change a team score, so not even the meta is written.
    handler.addPraise(kTeacher);
    handler.addPraise(kStudentBase + 99);
    m_room->settle();
    QVERIFY(store.ops.isEmpty());
    QCOMPARE(updated.count(), 0);
}

void TestPKKVHandler::praiseWithoutATeamCountsNoGroup_data()
{
    QTest::addColumn<quint8>("group");
    // How many groups the meta holds. A praise counts for a team only if its index is below this:
    // with one group, red (0) counts and blue (1) does not.
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("blue");
    QTest::newRow("no team") << quint8(255) << 2 << 0 << 0;
    QTest::newRow("team 7") << quint8(7) << 2 << 0 << 0;
    QTest::newRow("blue, meta with one group") << quint8(1) << 1 << 0 << 0;
    QTest::newRow("red, meta with one group") << quint8(0) << 1 << 1 << 0;
    QTest::newRow("blue, bare meta") << quint8(1) << 0 << 0 << 0;
}

void TestPKKVHandler::praiseWithoutATeamCountsNoGroup()
{
    QFETCH(quint8, group);
    QFETCH(int, groups);
    QFETCH(int, red);
    QFETCH(int, blue);
    PKKVHandler handler(m_teacher->wrapper.get());
    PKMetaSyncCmd meta = metaWith(0, 0);
    meta.groups.resize(groups);
    handler.applyMeta(meta);
    handler.applyUserInfo(0, record(77, group, 4));
    QSignalSpy updated(&handler, &PKKVHandler::userInfoUpdated);
    handler.addPraise(77);
    QCOMPARE(updated.count(), 1);
    // The user's own count rises from 4 to 5 in every row, whether or not a team scores.
    QCOMPARE(int(handler.packages().value(0).users.value(77).count), 5);
    QCOMPARE(handler.praiseCount(0), red);
    QCOMPARE(handler.praiseCount(1), blue);
    // The group list must not grow to make room for a missing team; praiseCount() gives 0 for an
    // index beyond it.
    QCOMPARE(handler.meta().groups.size(), groups);
}

void TestPKKVHandler::winners_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("blue");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("0:0 tie") << 0 << 0 << QVector<int>{};
    QTest::newRow("3:3 tie") << 3 << 3 << QVector<int>{};
    // Users 11 and 13 are in team 0, 12 and 14 in team 1, so the expected lists are the members of
    // the team with more praises. A tie has no winners, even at 3:3.
    QTest::newRow("3:2 red") << 3 << 2 << QVector<int>{11, 13};
    QTest::newRow("2:5 blue") << 2 << 5 << QVector<int>{12, 14};
}

void TestPKKVHandler::winners()
{
    QFETCH(int, red);
    QFETCH(int, blue);
    QFETCH(QVector<int>, expected);
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.applyUserInfo(0, record(11, 0, 0) + record(12, 1, 0) + record(13, 0, 0) + record(14, 1, 0));
    handler.applyMeta(metaWith(red, blue));
    QCOMPARE(handler.winners(), expected);
    // The packages still hold all four users here, so the empty result comes from the missing
    // scores alone.
    PKMetaSyncCmd bare = metaWith(red, blue);
    bare.groups.clear();
    handler.applyMeta(bare);
    QVERIFY(handler.winners().isEmpty());
}

void TestPKKVHandler::clearCompetitionDeletesEveryEntry()
{
    addStudents(2);
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.pushUserInfo();
    handler.addPraise(kStudentBase);
    m_room->settle();
    StoreLog store(m_teacher->wrapper.get());
    handler.clearCompetition();
    m_room->settle();
    QCOMPARE(store.keys(), (QVector<uint>{KVKeyPK, rawBlobKey(0)}));
    for (const KvOp &op : store.ops)
        QCOMPARE(op.operation, 2u);
    // Clearing leaves the handler in its blank state: available, without scores or packages, ready
    // for another push.
    QVERIFY(handler.isAvailable());
    QCOMPARE(handler.praiseCount(0) + handler.praiseCount(1), 0);
    QVERIFY(handler.packages().isEmpty());
    // The tiles keep their teams until the map itself is cleared.
    QVERIFY(PKUserGroupMap::instance().groupOf(kStudentBase) >= 0);
    PKUserGroupMap::instance().clear();
    QCOMPARE(PKUserGroupMap::instance().groupOf(kStudentBase), -1);
}

void TestPKKVHandler::closeForLesson_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<bool>("closes");
    QTest::newRow("production") << 5 << true;
    QTest::newRow("test") << 3 << false;
    QTest::newRow("development") << 2 << false;
}

void TestPKKVHandler::closeForLesson()
{
    QFETCH(int, environment);
    QFETCH(bool, closes);
    PKKVHandler handler(m_teacher->wrapper.get());
    // The environment is supplied by the case, so the result does not depend on where the tests
    // run.
    handler.setEnvironmentProvider([environment] { return environment; });
    StoreLog store(m_teacher->wrapper.get());
    handler.closeForLesson();
    m_room->settle();
    QCOMPARE(handler.isAvailable(), !closes);
    // Closing keeps the meta entry and rewrites it once with available set to false, instead of
    // deleting it. In the other environments nothing is written and the handler stays available.
    QCOMPARE(store.ops.size(), closes ? 1 : 0);
    if (closes) {
        const auto meta = cmdCast<PKMetaSyncCmd>(parseCmd(store.last(KVKeyPK)));
        QVERIFY(meta);
        QVERIFY(!meta->available);
    }
}

void TestPKKVHandler::teamMapReachesTheTilesThroughHooks()
{
    QVector<QPair<uint, int>> tiles;
    int clears = 0;
    // The hooks hold references to locals of this function, while the map they are set on outlives
    // it.
    PKUserGroupMap::instance().setTileHooks([&tiles](uint uid, int team) { tiles.append({uid, team}); },
                                            [&clears] { ++clears; });
    PKKVHandler handler(m_teacher->wrapper.get());
    handler.applyUserInfo(0, record(11, 1, 0) + record(12, 255, 0));
    PKUserGroupMap::instance().clear();
    // The hooks are removed before the checks, because a failing QCOMPARE returns at once and the
    // clear() in cleanup() would then call into destroyed locals. The setGroup() for 13 that
    // follows must leave no trace in tiles.
    PKUserGroupMap::instance().setTileHooks({}, {});
    PKUserGroupMap::instance().setGroup(13, 0);
    // User 12, sent with group 255, reaches the tiles as -1, so a user without a team is passed on
    // too.
    QCOMPARE(tiles, (QVector<QPair<uint, int>>{{11, 1}, {12, -1}}));
    QCOMPARE(clears, 1);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
QTEST_MAIN(TestPKKVHandler)
#include "tst_pkkvhandler.moc"
