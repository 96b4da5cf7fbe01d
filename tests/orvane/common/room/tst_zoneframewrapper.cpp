#include "base/log.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"

#include <mutex>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <type_traits>

using OV::ZoneFrameWrapper;
using namespace RoomWire;

namespace {

QString toText(const QByteArray &v) { return QString::fromUtf8(v); }
QString toText(const QString &v) { return v; }
QString toText(const UserInfo &u)
{
    return QStringLiteral("%1/%2/%3/%4").arg(u.uid).arg(u.state).arg(u.identity)
        .arg(QString::fromStdString(u.name));
}
QString toText(const QVector<uint> &v)
{
    QStringList parts;
    for (uint id : v)
        parts << QString::number(id);
    return "[" + parts.join(' ') + "]";
}
template<typename T>
std::enable_if_t<std::is_arithmetic<T>::value, QString> toText(T v)
{
    if (std::is_same<T, bool>::value)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    if (std::is_signed<T>::value)
        return QString::number(qlonglong(v));
    return QString::number(qulonglong(v));
}
template<typename... Args>
QString joinArgs(const Args &...args)
{
    return QStringList({toText(args)...}).join(',');
}
inline QString joinArgs() { return QString(); }

// What a GUI-thread receiver saw: one text per emission, and emissions off the GUI thread.
struct Capture {
    QStringList calls;
    int offGuiThread = 0;
};

using Connector = std::function<void(ZoneFrameWrapper *, QObject *, Capture *)>;
using Invoke = std::function<void(ZoneFrameWrapper *)>;

template<typename... Args>
Connector on(void (ZoneFrameWrapper::*signal)(Args...))
{
    return [signal](ZoneFrameWrapper *w, QObject *context, Capture *capture) {
        QObject::connect(w, signal, context, [capture](Args... args) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++capture->offGuiThread;
            capture->calls << joinArgs(args...);
        });
    };
}

// Runs fn on the SDK's callback thread and waits until it ran.
void onSdkThread(const Invoke &fn)
{
    ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
    Control::postEvent(w->zoneFrame(), [w, fn](IWBZoneEvent *) { fn(w); });
    Control::flush(w->zoneFrame());
}

struct LogCapture {
    static std::mutex mutex;
    static QList<QPair<QtMsgType, QString>> lines;
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.append({type, msg});
    }
    static QList<QPair<QtMsgType, QString>> take(const QString &prefix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QPair<QtMsgType, QString>> out;
        for (const auto &line : lines) {
            if (line.second.startsWith(prefix))
                out << line;
        }
        return out;
    }
};
std::mutex LogCapture::mutex;
QList<QPair<QtMsgType, QString>> LogCapture::lines;

} // namespace

Q_DECLARE_METATYPE(Connector)
Q_DECLARE_METATYPE(Invoke)

class TestZoneFrameWrapper : public QObject
{
    Q_OBJECT

private:
    ZoneFrameWrapper *started()
    {
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        if (!w->zoneFrame())
            w->init();
        return w;
    }
    // Joins the wrapper's frame to a room and waits for the connect notice.
    void join(unsigned room, unsigned uid, unsigned identity)
    {
        ZoneFrameWrapper *w = started();
        Control::setIdentity(uid, identity);
        JoinInfo info;
        info.uid = uid;
        info.room_id = room;
        info.course_id = "c-" + std::to_string(room);
        info.user_name = "me";
        QCOMPARE(w->zoneFrame()->connectRoom(&info), 0);
        Control::flush(w->zoneFrame());
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(&LogCapture::handler);
    }

    void init()
    {
        Control::clearFailures();
        Control::resetHub();
    }

    void cleanup()
    {
        ZoneFrameWrapper::instance()->uninit();
        ZoneFrameWrapper::destroyInstance();
    }

    void secondInitReturnsFalse()
    {
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        QCOMPARE(ZoneFrameWrapper::instance(), w);
        QVERIFY(!w->zoneFrame());
        QVERIFY(w->init());
        IZoneFrame *frame = w->zoneFrame();
        QVERIFY(frame);
        QVERIFY(!w->init());
        QCOMPARE(w->zoneFrame(), frame);

        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const auto calls = Control::callLog(frame);
        QCOMPARE(int(calls.size()), 2);
        QCOMPARE(QString::fromStdString(calls[0]), "setDataDir(" + dataDir + ")");
        QCOMPARE(QString::fromStdString(calls[1]), QString("init(1)"));
        // The SDK's own log lines reach the program log.
        QTRY_VERIFY(!LogCapture::take("ROOMWIRE: roomwire stand-in started").isEmpty());
    }

    void uninitWithoutInitDoesNothing()
    {
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        w->uninit();
        QVERIFY(!w->zoneFrame());
        QVERIFY(w->init());
        w->uninit();
        QVERIFY(!w->zoneFrame());
        w->uninit();
        QVERIFY(!w->zoneFrame());
    }

    void failedInitLeavesNoFrame_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("no frame") << int(Control::Failure::CreateFrame);
        QTest::newRow("sdk init refused") << int(Control::Failure::Init);
    }
    void failedInitLeavesNoFrame()
    {
        QFETCH(int, failure);
        Control::setFailure(Control::Failure(failure), true);
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        QVERIFY(!w->init());
        QVERIFY(!w->zoneFrame());
        w->uninit();
        for (const char *name : {"QMultiMap<qint32, QByteArray>", "QVector<uint>", "VideoFrame",
                                 "UserInfo", "QMap<unsigned, QByteArray>"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        // Without a frame the queries answer "nobody".
        UserInfo out;
        out.uid = 77;
        QVERIFY(!w->findUser(1, out));
        QCOMPARE(out.uid, 77u);
        QCOMPARE(w->studentCount(), 0);
        QVERIFY(!w->isLocalTeacher());
    }

    void callbackBecomesSignal_data()
    {
        using W = ZoneFrameWrapper;
        QTest::addColumn<Invoke>("invoke");
        QTest::addColumn<Connector>("connector");
        QTest::addColumn<QString>("expected");

        QTest::newRow("disconnect") << Invoke([](W *w) { w->on_disconnect_notify(); })
                                    << on(&W::signal_on_disconnect_notify) << "";
        QTest::newRow("reconnect") << Invoke([](W *w) { w->on_reconnect_notify(1ull << 40); })
                                   << on(&W::signal_on_reconnect_notify) << "1099511627776";
        QTest::newRow("remote user") << Invoke([](W *w) {
            UserInfo u{7, 3, 6, "Zoë"};
            w->on_remote_user_add(u);
            u.name = "changed"; // the signal carries a copy
        }) << on(&W::signal_on_remote_user_add) << "7/3/6/Zoë";
        QTest::newRow("del user") << Invoke([](W *w) { w->on_del_user(UserInfo{8, 0, 9, "T"}); })
                                  << on(&W::signal_on_del_user) << "8/0/9/T";
        QTest::newRow("local mic open") << Invoke([](W *w) { w->on_open_local_mic_notify(); })
                                        << on(&W::signal_on_open_local_mic_notify) << "";
        QTest::newRow("local mic close") << Invoke([](W *w) { w->on_close_local_mic_notify(); })
                                         << on(&W::signal_on_close_local_mic_notify) << "";
        QTest::newRow("remote mic open") << Invoke([](W *w) { w->on_open_remote_mic_notify(9); })
                                         << on(&W::signal_on_open_remote_mic_notify) << "9";
        QTest::newRow("remote mic close") << Invoke([](W *w) { w->on_close_remote_mic_notify(9); })
                                          << on(&W::signal_on_close_remote_mic_notify) << "9";
        QTest::newRow("mic queue") << Invoke([](W *w) {
            unsigned ids[] = {3, 1, 2};
            w->on_mic_queue_notify(ids, 3);
            ids[0] = 0;
        }) << on(&W::signal_on_mic_queue_notify) << "[3 1 2]";
        QTest::newRow("mic queue empty") << Invoke([](W *w) { w->on_mic_queue_notify(nullptr, 2); })
                                         << on(&W::signal_on_mic_queue_notify) << "[]";
        QTest::newRow("mic queue negative") << Invoke([](W *w) {
            unsigned ids[] = {3};
            w->on_mic_queue_notify(ids, -1);
        }) << on(&W::signal_on_mic_queue_notify) << "[]";
        QTest::newRow("ctrl message copied") << Invoke([](W *w) {
            char buffer[] = "abcdef";
            w->on_ctrl_message(5, 0, 2, buffer, 3);
            std::memset(buffer, 'x', 6); // the SDK reuses its buffer at once
        }) << on(&W::signal_on_ctrl_message) << "5,0,2,abc";
        QTest::newRow("ctrl message empty") << Invoke([](W *w) { w->on_ctrl_message(5, 6, 1, "", 0); })
                                            << on(&W::signal_on_ctrl_message) << "5,6,1,";
        QTest::newRow("chat message") << Invoke([](W *w) {
            char buffer[] = "hello";
            w->on_chat_message(5, 0, 0, buffer, 5);
            buffer[0] = 'j';
        }) << on(&W::signal_on_chat_message) << "5,0,0,hello";
        QTest::newRow("blob") << Invoke([](W *w) { w->on_blob_data(1, 2, 77, "blobby", 4); })
                              << on(&W::signal_on_blob_data) << "1,2,77,blob";
        QTest::newRow("blob progress") << Invoke([](W *w) { w->on_blob_data_progress(1, 2, 3, 50, 100); })
                                       << on(&W::signal_on_blob_data_progress) << "1,2,3,50,100";
        QTest::newRow("room state change") << Invoke([](W *w) { w->on_room_state_change_notify(8, 0x500, 1); })
                                           << on(&W::signal_on_room_state_change_notify) << "8,1280,1";
        QTest::newRow("mic state") << Invoke([](W *w) { w->on_user_mic_state_change(11, true); })
                                   << on(&W::signal_on_user_mic_state_change) << "11,true";
        QTest::newRow("stage state") << Invoke([](W *w) { w->on_user_stage_state_change(11, false); })
                                     << on(&W::signal_on_user_stage_state_change) << "11,false";
        QTest::newRow("chat state") << Invoke([](W *w) { w->on_user_chat_state_change(11, true); })
                                    << on(&W::signal_on_user_chat_state_change) << "11,true";
        QTest::newRow("kick state") << Invoke([](W *w) { w->on_user_kick_state_change(11, true); })
                                    << on(&W::signal_on_user_kick_state_change) << "11,true";
        QTest::newRow("auth state") << Invoke([](W *w) { w->on_user_auth_state_change(11, true); })
                                    << on(&W::signal_on_user_auth_state_change) << "11,true";
        QTest::newRow("head state") << Invoke([](W *w) { w->on_user_head_state_change(11, false); })
                                    << on(&W::signal_on_user_head_state_change) << "11,false";
        QTest::newRow("pen state") << Invoke([](W *w) { w->on_user_pen_state_change(11, true); })
                                   << on(&W::signal_on_user_pen_state_change) << "11,true";
        QTest::newRow("kickout") << Invoke([](W *w) { w->on_kickout_notify(11); })
                                 << on(&W::signal_on_kickout_notify) << "11";
        QTest::newRow("error") << Invoke([](W *w) { w->on_error(113); }) << on(&W::signal_on_error) << "113";
        QTest::newRow("lock") << Invoke([](W *w) { w->on_lock_notify(); }) << on(&W::signal_on_lock_notify) << "";
        QTest::newRow("graph data") << Invoke([](W *w) {
            char record[] = "rec";
            w->on_graph_data(5, record, 3);
            record[0] = 'x';
        }) << on(&W::signal_on_graph_data) << "5,rec";
        QTest::newRow("publish") << Invoke([](W *w) { w->on_publish_notify(3, "pub", 3); })
                                 << on(&W::signal_on_publish_notify) << "3,pub";
        QTest::newRow("state info") << Invoke([](W *w) { w->on_state_info("状态"); })
                                    << on(&W::signal_on_state_info) << "状态";
        QTest::newRow("state info null") << Invoke([](W *w) { w->on_state_info(nullptr); })
                                         << on(&W::signal_on_state_info) << "";
        QTest::newRow("vch connect") << Invoke([](W *w) { w->on_vch_connect_notify(0); })
                                     << on(&W::signal_on_vch_connect_notify) << "0";
        QTest::newRow("vch error") << Invoke([](W *w) { w->on_vch_error_notify(-3); })
                                   << on(&W::signal_on_vch_error_notify) << "-3";
        QTest::newRow("vch disconnect") << Invoke([](W *w) { w->on_vch_disconnect_notify(); })
                                        << on(&W::signal_on_vch_disconnect_notify) << "";
        QTest::newRow("vch start record") << Invoke([](W *w) { w->on_vch_start_record(1, 0); })
                                          << on(&W::signal_on_vch_start_record) << "1,0";
        QTest::newRow("vch stop record") << Invoke([](W *w) { w->on_vch_stop_record(1); })
                                         << on(&W::signal_on_vch_stop_record) << "1";
        QTest::newRow("vch start play swaps") << Invoke([](W *w) { w->on_vch_start_play(1, 42); })
                                              << on(&W::signal_on_vch_start_play) << "42,1";
        QTest::newRow("vch stop play swaps") << Invoke([](W *w) { w->on_vch_stop_play(0, 42); })
                                             << on(&W::signal_on_vch_stop_play) << "42,0";
        QTest::newRow("vch state") << Invoke([](W *w) { w->on_vch_state(100, 200); })
                                   << on(&W::signal_on_vch_state) << "100,200";
        QTest::newRow("vch adjust") << Invoke([](W *w) { w->on_vch_adjust(1, 300, -1); })
                                    << on(&W::signal_on_vch_adjust) << "1,300,-1";
        QTest::newRow("kv op") << Invoke([](W *w) {
            char value[] = "{}";
            w->on_kv_op_notify(1, 0x05000000, value, 2);
            value[0] = 'x';
        }) << on(&W::signal_on_kv_op_notify) << "1,83886080,{}";
        QTest::newRow("kv delete") << Invoke([](W *w) { w->on_kv_op_notify(2, 0x64000001, nullptr, 0); })
                                   << on(&W::signal_on_kv_op_notify) << "2,1677721601,";
        QTest::newRow("class over") << Invoke([](W *w) { w->on_class_over(); })
                                    << on(&W::signal_on_class_over) << "";
        QTest::newRow("replay read") << Invoke([](W *w) { w->on_rep_read_notify(120, -5); })
                                     << on(&W::signal_on_rep_read_notify) << "120,-5";
        QTest::newRow("replay reading") << Invoke([](W *w) { w->on_rep_reading(50); })
                                        << on(&W::signal_on_rep_reading) << "50";
        QTest::newRow("replay playing") << Invoke([](W *w) { w->on_rep_playing(10); })
                                        << on(&W::signal_on_rep_playing) << "10";
        QTest::newRow("replay seeking") << Invoke([](W *w) { w->on_rep_seeking(20); })
                                        << on(&W::signal_on_rep_seeking) << "20";
        QTest::newRow("replay seek") << Invoke([](W *w) { w->on_rep_seek_notify(0); })
                                     << on(&W::signal_on_rep_seek_notify) << "0";
        QTest::newRow("replay finished") << Invoke([](W *w) { w->on_rep_finished_notify(); })
                                         << on(&W::signal_on_rep_finished_notify) << "";
        QTest::newRow("id range") << Invoke([](W *w) { w->on_atomic_id_notify(0, 1, 5001); })
                                  << on(&W::signal_on_atomic_id_notify) << "0,1,5001";
        QTest::newRow("z value") << Invoke([](W *w) { w->on_atomic_id_notify(1, 7, 7); })
                                 << on(&W::signal_on_atomic_id_notify) << "1,7,7";
        QTest::newRow("device state") << Invoke([](W *w) { w->on_dev_state_changed("Mic ü", 2); })
                                      << on(&W::signal_on_dev_state_changed) << "Mic ü,2";
        QTest::newRow("device added") << Invoke([](W *w) { w->on_dev_added("Cam"); })
                                      << on(&W::signal_on_dev_added) << "Cam";
        QTest::newRow("device removed") << Invoke([](W *w) { w->on_dev_removed("Cam"); })
                                        << on(&W::signal_on_dev_removed) << "Cam";
        QTest::newRow("default device") << Invoke([](W *w) { w->on_default_device_changed("Spk", 0, 1); })
                                        << on(&W::signal_on_default_device_changed) << "Spk,0,1";
        QTest::newRow("mic failed") << Invoke([](W *w) { w->on_open_mic_failed(); })
                                    << on(&W::signal_on_open_mic_failed) << "";
        QTest::newRow("speaker failed") << Invoke([](W *w) { w->on_open_speaker_failed(); })
                                        << on(&W::signal_on_open_speaker_failed) << "";
        QTest::newRow("recording error") << Invoke([](W *w) { w->on_recording_error(); })
                                         << on(&W::signal_on_recording_error) << "";
        QTest::newRow("playing error") << Invoke([](W *w) { w->on_playing_error(); })
                                       << on(&W::signal_on_playing_error) << "";
    }
    void callbackBecomesSignal()
    {
        QFETCH(Invoke, invoke);
        QFETCH(Connector, connector);
        QFETCH(QString, expected);
        ZoneFrameWrapper *w = started();
        QObject receiver;
        Capture capture;
        connector(w, &receiver, &capture);
        onSdkThread(invoke);
        QTRY_COMPARE(capture.calls.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(capture.calls, QStringList({expected}));
        QCOMPARE(capture.offGuiThread, 0);
    }

    void graphSnapshotIsNewestFirstPerWriter()
    {
        ZoneFrameWrapper *w = started();
        QObject receiver;
        QList<QMultiMap<qint32, QByteArray>> snapshots;
        connect(w, &ZoneFrameWrapper::signal_on_graph_sync_data, &receiver,
                [&](const QMultiMap<qint32, QByteArray> &map) { snapshots << map; });
        onSdkThread([](ZoneFrameWrapper *w) {
            w->on_graph_sync_data(kSyncMore, 5, "a", 1);
            w->on_graph_sync_data(kSyncMore, 6, "d", 1);
            w->on_graph_sync_data(kSyncMore, 5, "b", 1);
            w->on_graph_sync_data(SyncStatus(3), 5, "ignored", 7);
            w->on_graph_sync_data(kSyncMore, 5, "c", 1);
            w->on_graph_sync_data(kSyncComplete, 9, "last", 4);
            w->on_graph_sync_data(kSyncComplete, 0, nullptr, 0);
        });
        QTRY_COMPARE(snapshots.size(), 2);
        QCOMPARE(snapshots[0].size(), 4);
        QCOMPARE(snapshots[0].values(5), QList<QByteArray>({"c", "b", "a"}));
        QCOMPARE(snapshots[0].values(6), QList<QByteArray>({"d"}));
        QVERIFY(!snapshots[0].contains(9));
        QVERIFY(snapshots[1].isEmpty()); // the next snapshot starts empty
    }

    void storeSnapshotKeepsLaterValue()
    {
        ZoneFrameWrapper *w = started();
        QObject receiver;
        QList<QMap<uint, QByteArray>> snapshots;
        connect(w, &ZoneFrameWrapper::signal_on_kv_sync_notify, &receiver,
                [&](const QMap<uint, QByteArray> &map) { snapshots << map; });
        onSdkThread([](ZoneFrameWrapper *w) {
            w->on_kv_sync_notify(kSyncComplete, 0, nullptr, 0);
            unsigned char x[] = "x", y[] = "y", z[] = "z";
            w->on_kv_sync_notify(kSyncMore, 1, x, 1);
            w->on_kv_sync_notify(kSyncMore, 2, y, 1);
            w->on_kv_sync_notify(kSyncMore, 1, z, 1);
            w->on_kv_sync_notify(kSyncMore, 3, nullptr, 0);
            w->on_kv_sync_notify(kSyncComplete, 0, nullptr, 0);
        });
        QTRY_COMPARE(snapshots.size(), 2);
        QVERIFY(snapshots[0].isEmpty());
        const QMap<uint, QByteArray> expected{{1, "z"}, {2, "y"}, {3, ""}};
        QCOMPARE(snapshots[1], expected);
        const auto logged = LogCapture::take("on_kv_sync_notify key=1,");
        QCOMPARE(logged.size(), 2);
        QCOMPARE(logged[0].first, QtInfoMsg);
        QCOMPARE(logged[0].second, QString("on_kv_sync_notify key=1,value=x"));
    }

    // A class's snapshot of 10,000 entries of 4 KiB each: every entry is logged, cut, so the
    // log of the join stays within one file's limit.
    void largeSnapshotStaysWithinTheLogLimit()
    {
        QTemporaryDir dir;
        OV::Log log;
        log.SetFilePrefix(QStringLiteral("Classroom"));
        log.SetLogFolder(dir.path());
        log.SetUploaderProgram(QString());
        log.Start(QStringList());
        ZoneFrameWrapper *w = started();
        QObject receiver;
        int entries = -1;
        connect(w, &ZoneFrameWrapper::signal_on_kv_sync_notify, &receiver,
                [&](const QMap<uint, QByteArray> &map) { entries = map.size(); });
        constexpr int kEntries = 10000;
        onSdkThread([](ZoneFrameWrapper *w) {
            QByteArray value = R"({"data":{"detail":{"path":")" + QByteArray(4096, 'x') + R"("}},"type":5})";
            for (int i = 0; i < kEntries; ++i)
                w->on_kv_sync_notify(kSyncMore, 0x05000000 + uint(i), reinterpret_cast<unsigned char *>(value.data()),
                                     value.size());
            w->on_kv_sync_notify(kSyncComplete, 0, nullptr, 0);
        });
        QTRY_COMPARE(entries, kEntries);
        QTRY_COMPARE(log.queuedBytes(), 0);
        log.Stop();
        QCOMPARE(log.droppedLineCount(), qint64(0));
        QCOMPARE(log.runFiles().size(), 1);
        QFile file(log.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.size() < OV::Log::kDefaultMaxFileBytes, qPrintable(QString::number(file.size())));
        int logged = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (!line.contains("on_kv_sync_notify key="))
                continue;
            ++logged;
            QVERIFY2(line.size() < 1024, line.left(200).constData());
            QVERIFY(line.contains("...(4136 bytes)"));
        }
        QCOMPARE(logged, kEntries);
    }

    void connectNotice_data()
    {
        QTest::addColumn<uint>("connectResult");
        QTest::addColumn<bool>("localUserFails");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("joined") << 0u << false
                                << QStringList({"connect 0", "local 300", "init 31,1024,1"});
        QTest::newRow("local user unreadable") << 0u << true
                                               << QStringList({"connect 0", "init 31,1024,1"});
        QTest::newRow("refused") << 113u << false << QStringList({"connect 113"});
    }
    void connectNotice()
    {
        QFETCH(uint, connectResult);
        QFETCH(bool, localUserFails);
        QFETCH(QStringList, expected);
        ZoneFrameWrapper *w = started();
        QObject receiver;
        QStringList seen;
        connect(w, &ZoneFrameWrapper::signal_on_connect_notify, &receiver,
                [&](uint result) { seen << QStringLiteral("connect %1").arg(result); });
        connect(w, &ZoneFrameWrapper::signal_on_local_user_add, &receiver,
                [&](const UserInfo &u) { seen << QStringLiteral("local %1").arg(u.uid); });
        connect(w, &ZoneFrameWrapper::signal_on_room_state_init_notify, &receiver,
                [&](uint id, ushort mode, ushort state) {
                    seen << QStringLiteral("init %1,%2,%3").arg(id).arg(mode).arg(state);
                });
        Control::setRoomMode(31, kRoomAnswerSheet);
        Control::setConnectResult(connectResult);
        Control::setFailure(Control::Failure::LocalUser, localUserFails);
        join(31, 300, kIdentityStudent);
        QTRY_COMPARE(seen.size(), expected.size());
        QCoreApplication::processEvents();
        QCOMPARE(seen, expected);
        QCOMPARE(w->isAnswerSheetMode(), connectResult == 0);
    }

    void answerSheetFlagFollowsRoomMode()
    {
        ZoneFrameWrapper *w = started();
        join(32, 300, kIdentityTeacher);
        QVERIFY(!w->isAnswerSheetMode());
        Control::setRoomMode(32, kRoomAnswerSheet | kRoomChatProhibited);
        Control::flush(w->zoneFrame());
        QVERIFY(w->isAnswerSheetMode());
        Control::setRoomMode(32, kRoomChatProhibited);
        Control::flush(w->zoneFrame());
        QVERIFY(!w->isAnswerSheetMode());
    }

    void logLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("written");
        QTest::newRow("level 0 dropped") << 0 << 0 << false;
        QTest::newRow("level 1 info") << 1 << int(QtInfoMsg) << true;
        QTest::newRow("level 2 warning") << 2 << int(QtWarningMsg) << true;
        QTest::newRow("level 3 error") << 3 << int(QtCriticalMsg) << true;
        QTest::newRow("level 4 dropped") << 4 << 0 << false;
        QTest::newRow("level -1 dropped") << -1 << 0 << false;
    }
    void logLevels()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(bool, written);
        const QString text = QStringLiteral("line %1 with %s %d %n 100%").arg(QTest::currentDataTag());
        OV::roomWireLogCallback(level, text.toUtf8().constData());
        OV::roomWireLogCallback(level, nullptr);
        const auto lines = LogCapture::take("ROOMWIRE: line " + QString(QTest::currentDataTag()));
        if (!written) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QCOMPARE(int(lines[0].first), type);
        QCOMPARE(lines[0].second, "ROOMWIRE: " + text);
    }

    void userQueries_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("remoteFails");
        QTest::addColumn<int>("students");
        QTest::newRow("student") << uint(kIdentityStudent) << false << 3;
        QTest::newRow("teacher") << uint(kIdentityTeacher) << false << 2;
        QTest::newRow("student, no remote list") << uint(kIdentityStudent) << true << 1;
        QTest::newRow("teacher, no remote list") << uint(kIdentityTeacher) << true << 0;
    }
    void userQueries()
    {
        QFETCH(uint, identity);
        QFETCH(bool, remoteFails);
        QFETCH(int, students);
        Control::addRemoteUser(33, UserInfo{401, 0, kIdentityStudent, "s1"});
        Control::addRemoteUser(33, UserInfo{402, 0, kIdentityStudent, "s2"});
        Control::addRemoteUser(33, UserInfo{403, 0, kIdentityAssistant, "a"});
        ZoneFrameWrapper *w = started();
        join(33, 300, identity);
        Control::setFailure(Control::Failure::RemoteUsers, remoteFails);
        // A lookup by uid asks the room for that user alone.
        Control::setFailure(Control::Failure::FindUser, remoteFails);

        QCOMPARE(w->studentCount(), students);
        QCOMPARE(w->isLocalTeacher(), identity == kIdentityTeacher);
        UserInfo out;
        QVERIFY(w->findUser(300, out)); // the local record, whatever the remote list does
        QCOMPARE(out.uid, 300u);
        out = UserInfo{1, 1, 1, "untouched"};
        QCOMPARE(w->findUser(402, out), !remoteFails);
        QCOMPARE(out.name, std::string(remoteFails ? "untouched" : "s2"));
        QVERIFY(!w->findUser(999, out));

        QVERIFY(!w->isLocalUserAuthorized());
        w->zoneFrame()->setUserState(kOpSet, 300, kStateBoard);
        QVERIFY(w->isLocalUserAuthorized());
    }

    // A lookup by uid (every control message from a student makes one) asks the room for that
    // user only, never for the list of everybody.
    void lookupAsksForOneUserOnly()
    {
        for (uint uid = 401; uid < 601; ++uid)
            Control::addRemoteUser(34, UserInfo{uid, 0, kIdentityStudent, "s" + std::to_string(uid)});
        ZoneFrameWrapper *w = started();
        join(34, 300, kIdentityTeacher);
        Control::setFailure(Control::Failure::RemoteUsers, true);
        UserInfo out;
        QVERIFY(w->findUser(555, out));
        QCOMPARE(out.name, std::string("s555"));
        QVERIFY(!w->findUser(999, out));
        Control::clearFailures();
    }

    void teacherAndStudentShareARoom()
    {
        ZoneFrameWrapper *w = started();
        QObject receiver;
        QStringList teacherSaw;
        connect(w, &ZoneFrameWrapper::signal_on_remote_user_add, &receiver,
                [&](const UserInfo &u) { teacherSaw << QStringLiteral("user %1").arg(u.uid); });
        connect(w, &ZoneFrameWrapper::signal_on_ctrl_message, &receiver,
                [&](uint sender, uint, uchar, const QByteArray &text) {
                    teacherSaw << QStringLiteral("ctrl %1 %2").arg(sender).arg(QString(text));
                });
        connect(w, &ZoneFrameWrapper::signal_on_kv_op_notify, &receiver,
                [&](uint op, uint key, const QByteArray &value) {
                    teacherSaw << QStringLiteral("kv %1 %2 %3").arg(op).arg(key).arg(QString(value));
                });
        join(34, 100, kIdentityTeacher);

        RecordingSink studentSink;
        IZoneFrame *student = Control::createFrame();
        QCOMPARE(student->init(&studentSink, nullptr, &studentSink, 1), 0);
        Control::setIdentity(200, kIdentityStudent);
        JoinInfo info;
        info.uid = 200;
        info.room_id = 34;
        info.user_name = "Stu";
        QCOMPARE(student->connectRoom(&info), 0);
        QCOMPARE(student->sendCtrlMessage(100, 0, "hand", 4), 0);
        QCOMPARE(student->kvSet(7, "s", 1), 0);
        QCOMPARE(w->zoneFrame()->sendChatMessage(0, 0, "hi all", 6), 0);
        QCOMPARE(w->zoneFrame()->kvSet(8, "t", 1), 0);

        QTRY_COMPARE(teacherSaw, QStringList({"user 200", "ctrl 200 hand", "kv 1 7 s", "kv 1 8 t"}));
        Control::flush(student);
        QCOMPARE(studentSink.lines("useradd"), QStringList({"useradd(100,7,9,me)"}));
        QCOMPARE(studentSink.lines("chat("), QStringList({"chat(100,0,0,hi all)"}));
        QCOMPARE(studentSink.lines("kv("), QStringList({"kv(1,0x7,s)", "kv(1,0x8,t)"}));
        UserInfo found;
        QVERIFY(w->findUser(200, found));
        QCOMPARE(found.name, std::string("Stu"));
        Control::destroyFrame(student);
    }
};

QTEST_GUILESS_MAIN(TestZoneFrameWrapper)
#include "tst_zoneframewrapper.moc"
