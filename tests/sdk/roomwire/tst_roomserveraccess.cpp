// Participants of a room on the room server with credentials of their own, made by the
// sandbox's admission: what Redis itself refuses a student, senders taken from the stream a
// message came from, credentials that end with their participant, no secret where others can
// read it, a room's keys that last only while somebody is in it, and a recorded course's class
// that the recorder participant hands to the sandbox.

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/sandboxprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>

using namespace RoomWire;

namespace {

// An upper limit only: the waits return as soon as their condition holds, so a generous value
// costs time just in a failing run.
constexpr int kWaitMs = 20000;
constexpr unsigned kTeacher = 10001;
// Several expectations spell this uid out, such as the stream "msg:10002" and the sink line
// "kickout(10002)", so a new value has to be changed there too.
constexpr unsigned kStudent = 10002;

// Guards g_logs between collectLog, which every client's frame gets as its log callback, and
// logs(), which the tests call.
std::mutex g_logMutex;
QStringList g_logs;
void collectLog(int, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs << QString::fromUtf8(text ? text : "");
}
// Hands out a copy made under the lock, so a test can filter it while callbacks go on appending.
// The list is never emptied: a search for a secret covers the lines of earlier tests as well.
QStringList logs()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_logs;
}

// What the admission handed a participant.
struct Ticket {
    // Goes to the frame unchanged in join(); user and secret are the same credentials taken out of
    // it, for raw commands past the client. A default Ticket has no text, which is how the
    // shared-password row joins.
    QByteArray text; // as the room service answered it
    QByteArray user;
    QByteArray secret;
    int identity = 0;
};

// One participant. The frame reports into sink, so it is destroyed in the destructor's body, while
// sink, a member, still exists. The raw pointer has one owner: a copied Client would destroy the
// frame a second time.
struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    Client()
    {
        frame = Control::createFrame();
        frame->init(&sink, collectLog, &sink, 1);
    }
    ~Client() { Control::destroyFrame(frame); }
    // Returns connectRoom's result, 0 for success. Only then is the frame flushed, so that a test
    // can look at the sink right after joining.
    int join(unsigned room, unsigned uid, const Ticket &ticket)
    {
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        // The same text in every room. The recorded class still ends up under its real course id,
        // which shows that this claim does not decide the course.
        join.course_id = "course the client claims";
        join.user_name = uid == kTeacher ? "Teacher" : "Student";
        join.ticket = ticket.text.toStdString();
        const int result = frame->connectRoom(&join);
        if (result == 0)
            Control::flush(frame);
        return result;
    }
};

// One raw command as redis-cli sends it: the reply as text, "error: <error>" for an error, and
// "refused: <error>" when the AUTH failed.
QByteArray rawAs(quint16 port, const QByteArray &user, const QByteArray &secret, const QList<QByteArray> &args)
{
    // The refused login is looked at first. Taken for an ordinary error it would read "error:
    // ...", and the tests that tell ended credentials from a missing permission could not do so.
    const RawReply reply = rawCommand(port, user, secret, args);
    if (reply.authRefused)
        return "refused: error: " + reply.text;
    return reply.error ? "error: " + reply.text : reply.text;
}

// Every process's command line on this machine, for secrets that must not be there.
QByteArray allCommandLines()
{
    QByteArray out;
    // The listing also holds directories that are no processes, and a process may end before its
    // turn; in both cases the open fails and the entry is skipped. Arguments are separated by NUL
    // bytes, which leaves a secret inside one argument searchable.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            out += cmdline.readAll() + '\n';
    }
    return out;
}

} // namespace

// One Redis server and one sandbox serve all tests, which are kept apart by room number. The rows
// of a data-driven test may enter the same room again, and 5106 is used both by the monitor test
// and by the admitted row of the room keys test, so a test must not count on finding its room
// untouched.
class TestRoomServerAccess : public QObject
{
    Q_OBJECT

    RedisServer m_server{"admin-secret-of-the-room-server"};
    // Declared after the server, so destroyed before it. The recordings folder, declared last,
    // would go before both, but cleanupTestCase has stopped the sandbox by then.
    OV::Test::SandboxProcess m_sandbox;
    QNetworkAccessManager m_network;
    QTemporaryDir m_recordings;

    // A course's record as the course service lists it to its host (upcoming or past).
    QJsonObject courseRecord(const QString &courseId, const QString &name)
    {
        // Two services are asked in turn, the user's own courses and then the search by name; the
        // name matters to the second only. The first entry with the wanted course id is returned,
        // and an empty object when neither lists it.
        const QList<QPair<QString, QJsonObject>> asks{
            {"get_user_courses", {{"kind", 0}, {"phone_no", "13800000001"}, {"version", 1}}},
            {"search_meta", {{"version", 1}, {"course_name", name}}}};
        for (const auto &ask : asks) {
            QNetworkRequest request(QUrl(m_sandbox.baseUrl() + "api/v1/course/" + ask.first));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("ov-uid", QByteArray::number(kTeacher));
            request.setRawHeader("ov-token", "token");
            QNetworkReply *reply = m_network.post(request, QJsonDocument(ask.second).toJson(QJsonDocument::Compact));
            QSignalSpy done(reply, &QNetworkReply::finished);
            // The spy sees only a signal sent after it was made, so a reply that is already
            // finished is not waited for. A query that times out is passed over and the next one
            // is tried.
            if (!reply->isFinished() && !done.wait(kWaitMs))
                continue;
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            reply->deleteLater();
            for (const QJsonValue &course : answer.value("course_list").toArray()) {
                const QJsonObject info = course.toObject().value("course_info").toObject();
                if (info.value("course_id").toString() == courseId)
                    return info;
            }
        }
        return {};
    }

    // Logs in without a user name and with the server's own password, so what it reads does not
    // depend on any participant's rights or on what a client believes.
    QByteArray admin(const QList<QByteArray> &args) { return rawAs(m_server.port(), {}, m_server.password(), args); }

    // Asks the sandbox's room service to admit uid to the room. A timeout gives back a default
    // Ticket and does not fail the test here; the caller's own checks have to notice it.
    Ticket admit(unsigned room, unsigned uid)
    {
        const QByteArray device = R"({"brand":"b","model":"m","ver":"1","net_type":5,"sys_type":10})";
        // The device description travels as JSON text inside the JSON body, not as a nested
        // object. The casts are needed because QJsonValue has no constructor for unsigned.
        QJsonObject body{{"uid", int(uid)}, {"roomid", int(room)}, {"data", QString::fromLatin1(device)}};
        QNetworkRequest request(QUrl(m_sandbox.baseUrl() + "connectRoom"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QSignalSpy done(reply, &QNetworkReply::finished);
        Ticket ticket;
        if (!reply->isFinished() && !done.wait(kWaitMs))
            return ticket;
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // The answer is nested the same way: its "data" is a string holding JSON, so it is parsed
        // a second time for the credentials, while the string itself is kept for the client.
        ticket.text = answer.value("data").toString().toUtf8();
        const QJsonObject inside = QJsonDocument::fromJson(ticket.text).object();
        ticket.user = inside.value("room_user").toString().toUtf8();
        ticket.secret = inside.value("room_secret").toString().toUtf8();
        ticket.identity = inside.value("identity").toInt();
        return ticket;
    }
    // Room 5101 gives "rw:{5101}:", and its roster is "rw:{5101}:roster". Redis Cluster hashes
    // only what is between the braces, so the keys of one room would share a slot.
    QByteArray prefix(unsigned room) const { return "rw:{" + QByteArray::number(room) + "}:"; }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps Qt Test from running the tests at all, so a machine
        // without redis-server reports a failure and not a pass.
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(m_server.start(), m_server.output().constData());
        // The administrator's password reaches the sandbox through its environment only.
        qputenv("SANDBOX_ROOM_ADMIN_PASSWORD", m_server.password());
        QString error;
        QVERIFY(m_recordings.isValid());
        // The server has to be up first, as its address is an argument here. The room lifetime of
        // one second keeps the wait for an empty room's keys short, and the recordings folder is
        // the one the recorder is given later, which is where the two meet.
        QVERIFY2(m_sandbox.start(&error, {"--room-server", QString::fromLatin1(m_server.url()),
                                          "--room-lifetime-ms", "1000", "--recordings", m_recordings.path()}),
                 qPrintable(error));
        // The sandbox has its own copy of the environment once started, so the password need not
        // stay in this process's.
        qunsetenv("SANDBOX_ROOM_ADMIN_PASSWORD");
        // Participants bring their own credentials: no shared password.
        qputenv("ROOMWIRE_SERVER", m_server.url());
        qunsetenv("ROOMWIRE_PASSWORD");
    }
    void cleanupTestCase()
    {
        m_sandbox.stop();
        qunsetenv("ROOMWIRE_SERVER");
    }

    void participantsTalkWithTheirOwnCredentials()
    {
        const unsigned room = 5101;
        const Ticket teacherTicket = admit(room, kTeacher);
        const Ticket studentTicket = admit(room, kStudent);
        // Also catches an admission that timed out, since admit() then returns a Ticket without a
        // secret.
        QVERIFY(!teacherTicket.secret.isEmpty() && !studentTicket.secret.isEmpty());
        QCOMPARE(teacherTicket.identity, int(kIdentityTeacher));
        QCOMPARE(studentTicket.identity, int(kIdentityStudent));
        // The student's client claims to teach: the room goes by the admission.
        Control::setIdentity(kStudent, kIdentityTeacher);
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(student.join(room, kStudent, studentTicket), 0);
        QCOMPARE(student.sink.lines("connect"), QStringList({QStringLiteral("connect(0,%1,%2,0,1)").arg(kStudent).arg(room)}));
        // Waited for, unlike the student's own connect line above: the news of a newcomer reaches
        // the teacher's client in its own time, and join() has flushed only the student's frame.
        QTRY_COMPARE_WITH_TIMEOUT(teacher.sink.lines("useradd"),
                                  QStringList({QStringLiteral("useradd(%1,4,6,Student)").arg(kStudent)}), kWaitMs);
        UserInfo me;
        QCOMPARE(student.frame->localUser(me), 0);
        QCOMPARE(me.identity, unsigned(kIdentityStudent));
        QCOMPARE(student.frame->roomKey(), std::string("C110"));
        // The client turns this down by itself with -1. The teacher's call with the same key
        // succeeds below, so it is the role that decides and not the key.
        QCOMPARE(student.frame->kvSet(0x05000001, "x", 1), -1);
        QCOMPARE(student.frame->setUserState(kOpSet, kTeacher, kStateMovedOut), -1);

        QCOMPARE(student.frame->sendCtrlMessage(kTeacher, 0, "hello", 5), 0);
        QCOMPARE(student.frame->kvSet(0x01000001, "open", 4), 0);
        QCOMPARE(student.frame->sendGraphData(1, "ink", 3), 0);
        Control::flush(student.frame); // two clients' writes take the order they reach the room in
        QCOMPARE(teacher.frame->kvSet(0x05000001, "teacher side", 12), 0);
        QCOMPARE(teacher.frame->setUserState(kOpSet, kStudent, kStateBoard), 0);
        // The sinks are read below without waiting, so the writer is flushed before the reader:
        // the teacher's entries must be in the room when the student's frame is flushed.
        Control::flush(teacher.frame);
        Control::flush(student.frame);
        QCOMPARE(teacher.sink.lines("ctrl("), QStringList({QStringLiteral("ctrl(%1,%2,0,hello)").arg(kStudent).arg(kTeacher)}));
        QCOMPARE(teacher.sink.lines("graph("), QStringList({QStringLiteral("graph(%1,ink)").arg(kStudent)}));
        // The student hears its own write too, ahead of the teacher's. The sink prints keys in hex
        // without leading zeros: 0x01000001 becomes 0x1000001.
        QCOMPARE(student.sink.lines("kv("), QStringList({"kv(1,0x1000001,open)", "kv(1,0x5000001,teacher side)"}));
        QCOMPARE(student.sink.lines("auth("), QStringList({QStringLiteral("auth(%1,1)").arg(kStudent)}));
        QCOMPARE(admin({"HGET", prefix(room) + "roster", QByteArray::number(kStudent)}), QByteArray("6|2"));

        // No secret in a log line or on any command line of this machine.
        const QByteArray commandLines = allCommandLines();
        // The command lines were taken with the Redis server, the sandbox and both clients still
        // up, so the processes that were given a secret are among those searched.
        for (const QByteArray &secret : {teacherTicket.secret, studentTicket.secret, m_server.password()}) {
            QVERIFY(logs().filter(QString::fromLatin1(secret)).isEmpty());
            QVERIFY(!commandLines.contains(secret));
        }
        // The claim belongs to the uid and not to a frame, so it would outlast this test's clients
        // and reach later tests.
        Control::setIdentity(kStudent, kIdentityStudent);
    }

    void aStudentsCredentialsWriteOnlyWhereItsRoleMay_data()
    {
        QTest::addColumn<QList<QByteArray>>("command");
        // Only the start of the reply is compared, as Redis goes on with details of its own after
        // it.
        QTest::addColumn<QByteArray>("refusal");
        // Has to be the room the test function joins, or the rows would be refused for naming
        // another room and not for what they try.
        const QByteArray p = prefix(5102);
        const QByteArray teacher = QByteArray::number(kTeacher);
        const QByteArray noPermission = "error: NOPERM";
        // 83886081 is 0x05000001 in decimal, 5 * 16777216 + 1: the same key that the client
        // refuses to set for a student.
        QTest::newRow("a teacher-side category") << QList<QByteArray>{"HSET", p + "kvt", "83886081", "x"} << noPermission;
        QTest::newRow("the teacher-side log")
            << QList<QByteArray>{"XADD", p + "kvtlog", "*", "k", "83886081", "o", "1", "v", "x"} << noPermission;
        QTest::newRow("another participant's stream")
            << QList<QByteArray>{"XADD", p + "msg:" + teacher, "*", "k", "ctrl", "r", "0", "p", "0", "d", "x"}
            << noPermission;
        QTest::newRow("another user's state") << QList<QByteArray>{"HSET", p + "u:" + teacher, "s", "8"} << noPermission;
        // Redis checks permissions before it runs a command, so neither the entry "1-0" nor, in
        // the next row, the other room has to exist.
        QTest::newRow("another user's stroke") << QList<QByteArray>{"XDEL", p + "rec:" + teacher, "1-0"} << noPermission;
        QTest::newRow("another room") << QList<QByteArray>{"XRANGE", prefix(5001) + "sys", "-", "+"} << noPermission;
        QTest::newRow("the room's mode") << QList<QByteArray>{"HSET", p + "meta", "mode", "256"} << noPermission;
        QTest::newRow("its own roster entry") << QList<QByteArray>{"HSET", p + "roster", "10002", "9|1"} << noPermission;
        QTest::newRow("a channel") << QList<QByteArray>{"PUBLISH", p + "ev", "x"} << noPermission;
        // Wrapping a command in a script must not widen the student's rights. The refusal comes
        // from the call inside the script, hence a text other than NOPERM.
        QTest::newRow("another user's state, from a script")
            << QList<QByteArray>{"EVAL", "return redis.call('HSET', KEYS[1], 's', 8)", "1", p + "u:" + teacher}
            << QByteArray("error: ERR The user executing the script can't access");
    }
    void aStudentsCredentialsWriteOnlyWhereItsRoleMay()
    {
        QFETCH(QList<QByteArray>, command);
        QFETCH(QByteArray, refusal);
        const unsigned room = 5102;
        const Ticket teacherTicket = admit(room, kTeacher);
        const Ticket studentTicket = admit(room, kStudent);
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(student.join(room, kStudent, studentTicket), 0);
        QCOMPARE(teacher.frame->sendGraphData(1, "teacher's ink", 13), 0);
        // This puts the field 83886081 in place, so the teacher's raw HSET below overwrites it and
        // is answered 0; a new field would be answered 1.
        QCOMPARE(teacher.frame->kvSet(0x05000001, "kept", 4), 0);
        Control::flush(teacher.frame);
        // Taken after the flush, so the teacher's writes are in it. DUMP serializes the whole
        // stream, so one deleted or added entry shows when the same two reads are compared after
        // the student's attempt.
        const QByteArray before = admin({"DUMP", prefix(room) + "rec:" + QByteArray::number(kTeacher)})
                                  + admin({"HGETALL", prefix(room) + "u:" + QByteArray::number(kTeacher)});

        // Sent past the client library with the student's real credentials: the client's own
        // checks play no part, and what refuses is Redis.
        const QByteArray reply = rawAs(m_server.port(), studentTicket.user, studentTicket.secret, command);
        QVERIFY2(reply.startsWith(refusal), reply.constData());
        // The teacher's own may do the same where its role may.
        if (command.first() == "HSET" && command[1].endsWith(":kvt"))
            QCOMPARE(rawAs(m_server.port(), teacherTicket.user, teacherTicket.secret, command), QByteArray("0"));
        QCOMPARE(admin({"DUMP", prefix(room) + "rec:" + QByteArray::number(kTeacher)})
                     + admin({"HGETALL", prefix(room) + "u:" + QByteArray::number(kTeacher)}),
                 before);
        // The snapshot does not cover the room's mode, so it is read by itself; the row that tries
        // to set 256 would show here.
        QCOMPARE(admin({"HGET", prefix(room) + "meta", "mode"}), QByteArray("0"));
    }

    // The supervision monitor joins no room: it reads who is in and the pictures, nothing else.
    void theMonitorOnlyReads_data()
    {
        QTest::addColumn<QList<QByteArray>>("command");
        QTest::addColumn<bool>("allowed");
        const QByteArray p = prefix(5106);
        const QByteArray teacher = QByteArray::number(kTeacher);
        QTest::newRow("the roster") << QList<QByteArray>{"HGET", p + "roster", teacher} << true;
        QTest::newRow("the room's mode") << QList<QByteArray>{"HGET", p + "meta", "mode"} << true;
        // No video is sent in this test. Reading a stream that does not exist gives an empty array
        // and no error, which is enough to show that the read is allowed.
        QTest::newRow("a camera stream") << QList<QByteArray>{"XRANGE", p + "vid:" + teacher, "-", "+"} << true;
        QTest::newRow("the store") << QList<QByteArray>{"HGETALL", p + "kv"} << false;
        QTest::newRow("a participant's messages") << QList<QByteArray>{"XRANGE", p + "msg:" + teacher, "-", "+"} << false;
        QTest::newRow("a user record") << QList<QByteArray>{"HGETALL", p + "u:" + teacher} << false;
        QTest::newRow("writing the roster") << QList<QByteArray>{"HSET", p + "roster", "10009", "6|2"} << false;
        QTest::newRow("writing a stream")
            << QList<QByteArray>{"XADD", p + "msg:" + teacher, "*", "k", "ctrl", "d", "x"} << false;
        QTest::newRow("a channel") << QList<QByteArray>{"PUBLISH", p + "ev", "x"} << false;
    }
    void theMonitorOnlyReads()
    {
        QFETCH(QList<QByteArray>, command);
        QFETCH(bool, allowed);
        const unsigned room = 5106;
        const Ticket teacherTicket = admit(room, kTeacher);
        Client teacher;
        QCOMPARE(teacher.join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(teacher.frame->kvSet(3, "kept", 4), 0);
        Control::flush(teacher.frame);
        // These credentials come over the sandbox's control channel and not from an admission, as
        // the monitor is no participant.
        const QJsonObject monitor = m_sandbox.control("room_monitor").toObject();
        const QByteArray user = monitor.value("room_user").toString().toUtf8();
        const QByteArray secret = monitor.value("room_secret").toString().toUtf8();
        QVERIFY(!user.isEmpty() && !secret.isEmpty());
        const QByteArray reply = rawAs(m_server.port(), user, secret, command);
        if (allowed)
            QVERIFY2(!reply.startsWith("error: ") && !reply.startsWith("refused: "), reply.constData());
        else
            QVERIFY2(reply.startsWith("error: NOPERM"), reply.constData());
        // What it reads is what is there.
        if (allowed)
            QCOMPARE(reply, admin(command));
        // Two empty replies would also compare equal above. The teacher is in the room, so its
        // roster entry must have content.
        if (command[1].endsWith("roster") && allowed)
            QVERIFY(!reply.isEmpty());
        QVERIFY(logs().filter(QString::fromLatin1(secret)).isEmpty());
    }

    void theSenderIsTheStreamsWriter()
    {
        const unsigned room = 5103;
        const Ticket teacherTicket = admit(room, kTeacher);
        const Ticket studentTicket = admit(room, kStudent);
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(student.join(room, kStudent, studentTicket), 0);
        // Drops what joining produced, so the lines checked below come from the appended entries
        // and the message after them.
        teacher.sink.clear();
        const QByteArray p = prefix(room);
        // Writes a stream entry as the client would not, under an explicit id: INCR on the room's
        // counter gives, say, 17, and the entry becomes "17-0". Redis takes only ids above the
        // stream's last one, which a shared rising counter provides. XADD answers with the id, so
        // a reply ending in "-0" means the entry was accepted.
        auto appendAsStudent = [&](const QByteArray &stream, const QList<QByteArray> &fields) {
            const QByteArray tick = rawAs(m_server.port(), studentTicket.user, studentTicket.secret, {"INCR", p + "seq"});
            return rawAs(m_server.port(), studentTicket.user, studentTicket.secret,
                         QList<QByteArray>{"XADD", stream, tick + "-0"} + fields);
        };
        const QByteArray teacherUid = QByteArray::number(kTeacher);
        // Bodies that claim the teacher wrote them.
        QVERIFY(appendAsStudent(p + "msg:10002", {"k", "ctrl", "r", "0", "p", "0", "d", "forged", "u", teacherUid,
                                                  "sender", teacherUid}).endsWith("-0"));
        QVERIFY(appendAsStudent(p + "rec:10002", {"d", "forged ink", "u", teacherUid}).endsWith("-0"));
        // A state change only a teacher's stream may carry.
        QVERIFY(appendAsStudent(p + "msg:10002", {"k", "st", "u", teacherUid, "o", "1", "b", "8", "s", "15"}).endsWith("-0"));
        // An honest message behind the forged entries. Once the teacher has it, the state change
        // appended before it in the same stream has been read too, so a missing kickout means it
        // was ignored and not merely late.
        QCOMPARE(student.frame->sendCtrlMessage(0, 0, "after", 5), 0);
        Control::flush(student.frame);
        Control::flush(teacher.frame);
        // The bodies name 10001 as the writer, yet both lines carry 10002, the uid in the stream's
        // key.
        QCOMPARE(teacher.sink.lines("ctrl("), QStringList({"ctrl(10002,0,0,forged)", "ctrl(10002,0,0,after)"}));
        QCOMPARE(teacher.sink.lines("graph("), QStringList({"graph(10002,forged ink)"}));
        QCOMPARE(teacher.sink.lines("kickout"), QStringList());
        UserInfo me;
        QCOMPARE(teacher.frame->localUser(me), 0);
        QCOMPARE(me.state & kStateMovedOut, 0u);
        QVERIFY(!logs().filter("may not").isEmpty());
    }

    void credentialsEndWithTheParticipant_data()
    {
        QTest::addColumn<bool>("movedOut");
        QTest::newRow("moved out by the teacher") << true;
        QTest::newRow("left the room") << false;
    }
    void credentialsEndWithTheParticipant()
    {
        QFETCH(bool, movedOut);
        // A room for each row, so what one ending leaves behind cannot influence the other.
        const unsigned room = movedOut ? 5104 : 5105;
        const Ticket teacherTicket = admit(room, kTeacher);
        const Ticket studentTicket = admit(room, kStudent);
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(student.join(room, kStudent, studentTicket), 0);
        // Logs in with the student's credentials on each call. Anything but PONG counts as not
        // working, so the reason is checked separately further down.
        auto works = [&] {
            return rawAs(m_server.port(), studentTicket.user, studentTicket.secret, {"PING"}) == "PONG";
        };
        // Without this the later check would pass for credentials that never worked.
        QVERIFY(works());
        if (movedOut) {
            QCOMPARE(teacher.frame->setUserState(kOpSet, kStudent, kStateMovedOut), 0);
            QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("kickout"), QStringList({"kickout(10002)"}), kWaitMs);
            // Its links end with its credentials, and it does not come back with them.
            QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("disconnect"), QStringList({"disconnect()"}), kWaitMs);
            // Repeated until it fails, because the client may still accept a message until it has
            // given up the room.
            QTRY_COMPARE_WITH_TIMEOUT(student.frame->sendChatMessage(0, 0, "still here?", 11), -1, kWaitMs);
        } else {
            student.frame->leaveRoom();
        }
        // A much tighter limit than kWaitMs: the credentials have to end promptly and not just at
        // some time.
        QTRY_VERIFY_WITH_TIMEOUT(!works(), 2000);
        // Pins down why the command fails: the login itself is refused, where a user that merely
        // lost a permission would get "error: ".
        QVERIFY(rawAs(m_server.port(), studentTicket.user, studentTicket.secret, {"PING"}).startsWith("refused: "));
        QVERIFY(student.sink.lines("reconnect").isEmpty());
        // The teacher's go on.
        QCOMPARE(rawAs(m_server.port(), teacherTicket.user, teacherTicket.secret, {"PING"}), QByteArray("PONG"));
    }

    void roomKeysLastOnlyWhileSomebodyIsIn_data()
    {
        QTest::addColumn<bool>("admitted");
        QTest::newRow("participants admitted by the room service") << true;
        QTest::newRow("the development setup's shared password") << false;
    }
    void roomKeysLastOnlyWhileSomebodyIsIn()
    {
        QFETCH(bool, admitted);
        const unsigned room = admitted ? 5106 : 5107;
        // This row has no tickets, so the clients get the password and the lifetime from the
        // environment, with the same 1000 ms the sandbox was started with. Both are set before the
        // clients are made.
        if (!admitted) {
            qputenv("ROOMWIRE_PASSWORD", m_server.password());
            qputenv("ROOMWIRE_ROOM_LIFETIME_MS", "1000");
        }
        const Ticket teacherTicket = admitted ? admit(room, kTeacher) : Ticket();
        const Ticket studentTicket = admitted ? admit(room, kStudent) : Ticket();
        // A default Ticket carries no identity, so in the shared-password row the teacher's role
        // has to come from here.
        Control::setIdentity(kTeacher, kIdentityTeacher);
        // Held by pointer so that each participant can leave at a chosen moment: reset() destroys
        // the frame.
        auto teacher = std::make_unique<Client>();
        auto student = std::make_unique<Client>();
        QCOMPARE(teacher->join(room, kTeacher, teacherTicket), 0);
        QCOMPARE(student->join(room, kStudent, studentTicket), 0);
        QCOMPARE(teacher->frame->kvSet(3, "kept", 4), 0);
        QCOMPARE(teacher->frame->sendGraphData(1, "ink", 3), 0);
        Control::flush(teacher->frame);

        student.reset();
        // PTTL answers -1 for a key without expiry and -2 for a missing one, so the check below
        // fails too if the counter is already gone.
        Control::flush(teacher->frame);
        if (admitted)
            QVERIFY(m_sandbox.control("room_monitor").toObject().value("ok").toBool()); // the watcher's turn is over
        // The teacher is still in: nothing of the room goes.
        const QByteArray lifetime = admin({"PTTL", prefix(room) + "seq"});
        // (With the shared password each client keeps the room's lifetime well ahead of now.)
        QVERIFY2(lifetime == "-1" || (!admitted && lifetime.toLongLong() > 1000), lifetime.constData());
        QCOMPARE(admin({"HGET", prefix(room) + "kv", "3"}), QByteArray("kept"));

        teacher.reset();
        QTRY_COMPARE_WITH_TIMEOUT(admin({"KEYS", prefix(room) + "*"}), QByteArray("array of 0"), kWaitMs);
        // Only admitted participants have credentials of their own that can end; in the other row
        // the ticket is empty.
        if (admitted)
            QTRY_VERIFY_WITH_TIMEOUT(rawAs(m_server.port(), teacherTicket.user, teacherTicket.secret, {"PING"})
                                         .startsWith("refused: "),
                                     kWaitMs);
        qunsetenv("ROOMWIRE_PASSWORD");
        qunsetenv("ROOMWIRE_ROOM_LIFETIME_MS");
    }

    // A recorded course: the admission puts its room in the recorder's index; the recorder
    // (here in this test's process, with the room server's own password) follows the class
    // without a trace in the room, and once the room has stayed empty its file lands in the
    // sandbox's recordings folder, which gives the course the recording.
    void aRecordedCourseGetsItsRecording()
    {
        // Room and course id form a pair in the sandbox's data: what is recorded in this room is
        // looked up under that id below.
        const unsigned room = 60001;
        const QString courseId = QStringLiteral("2026121500000000000001");
        const QJsonObject seeded = courseRecord(courseId, QStringLiteral("Algebra I"));
        QCOMPARE(seeded.value("isrecord").toInt(), 1);
        Control::setRecordingFolder(m_recordings.path().toStdString());
        Control::setRecordingIdleTimeout(100);
        // Set only around the recorder's start, so the teacher's client made later has nothing but
        // its ticket to log in with.
        qputenv("ROOMWIRE_PASSWORD", m_server.password());
        QVERIFY(Control::startRoomRecorder());
        qunsetenv("ROOMWIRE_PASSWORD");

        const Ticket ticket = admit(room, kTeacher);
        QVERIFY(ticket.text.contains("\"isrecord\":1"));
        QCOMPARE(admin({"SISMEMBER", "rw:recording", QByteArray::number(room)}), QByteArray("1"));
        auto teacher = std::make_unique<Client>();
        QCOMPARE(teacher->join(room, kTeacher, ticket), 0);
        // The recorder finds the room through the index in its own time. Waiting here makes sure
        // it is following before the ink and the chat line are sent.
        QTRY_VERIFY_WITH_TIMEOUT(Control::isRecording(room), kWaitMs);
        Control::flushRecordings();
        QCOMPARE(teacher->frame->sendGraphData(1, "ink", 3), 0);
        const QByteArray chat = R"({"data":{"msg":"hi"},"to_uid":0,"type":1,"ver":1})";
        QCOMPARE(teacher->frame->sendChatMessage(0, 0, chat.constData(), unsigned(chat.size())), 0);
        // The teacher's writes have to be in the room before the recorder is flushed, or the flush
        // could end without them.
        Control::flush(teacher->frame);
        Control::flushRecordings();
        // Nobody else in the room, and nothing of the recorder's in it.
        std::list<unsigned> users;
        teacher->frame->userList(users);
        QCOMPARE(users, std::list<unsigned>{kTeacher});
        QCOMPARE(admin({"HLEN", prefix(room) + "roster"}), QByteArray("1"));
        // A participant's keys end in its uid, as in msg:10002; these are the ones a participant
        // with uid 0 would leave. EXISTS answers 0 for a missing key.
        for (const QByteArray &suffix : {QByteArray("u:0"), QByteArray("live:0"), QByteArray("msg:0"), QByteArray("rec:0")})
            QCOMPARE(admin({"EXISTS", prefix(room) + suffix}), QByteArray("0"));

        teacher.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!Control::isRecording(room), kWaitMs);
        const std::vector<std::string> finished = Control::finishedRecordings();
        QCOMPARE(finished.size(), size_t(1));
        QFile file(QString::fromStdString(finished.back()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("ink"));
        QVERIFY(bytes.contains(chat));
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        // Makes the wait below mean something: the course's checksum differs from the file's at
        // first, so a match can only come from the new recording.
        QVERIFY(md5 != seeded.value("record_md5").toString());
        // Each look asks the course service afresh, since the sandbox takes up the file in its own
        // time.
        QTRY_COMPARE_WITH_TIMEOUT(courseRecord(courseId, QStringLiteral("Algebra I")).value("record_md5").toString(),
                                  md5, kWaitMs);
        const QJsonObject course = courseRecord(courseId, QStringLiteral("Algebra I"));
        QCOMPARE(course.value("isrecord").toInt(), 1);
        QVERIFY(course.value("recordurl").toString().endsWith("store/private/records/" + courseId + ".rec"));
        QVERIFY(course.contains("record_dura"));
        // Out of the index once finished.
        QCOMPARE(admin({"SISMEMBER", "rw:recording", QByteArray::number(room)}), QByteArray("0"));
        // The recorder and its settings belong to the process and not to a frame, so they are
        // stopped and reset explicitly.
        Control::stopRoomRecorder();
        Control::resetRecordingSettings();
    }
};

// Gives the tests a QCoreApplication, whose event loop the network replies and signal spies need,
// without requiring a display.
QTEST_GUILESS_MAIN(TestRoomServerAccess)
#include "tst_roomserveraccess.moc"
