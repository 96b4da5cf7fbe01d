// Push message dispatch: every routed id reaches its signal with its payload; the rest, and
// texts that are not a JSON object, are dropped.

#include "orvane/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QtTest>

using namespace OV;

// Feeds message ids and texts to dispatch() and watches which signal comes out. routing() covers
// the choice of signal and its arguments, supervisionRecords() the conversion of JSON text into a
// SupervisionCourseInfo. Both are data driven: the _data slot fills a table and Qt Test runs the
// test once per row.
class TestWebSocketJobDispatcher final : public QObject
{
    Q_OBJECT

private slots:
    void routing_data();
    void routing();
    void supervisionRecords_data();
    void supervisionRecords();

private:
    // One shared instance serves all rows, so a row must not rely on a fresh dispatcher. What
    // keeps rows apart is that the spies are made anew for each one.
    WebSocketJobDispatcher *dispatcher() const { return WebSocketJobDispatcher::instance(); }
};

// One spy per signal of the dispatcher and its course agent, named as the signals are.
struct AllSignals
{
    // Four signals sit on the dispatcher, six on its course agent. The spies count from
    // construction on, so this object has to exist before dispatch() is called.
    explicit AllSignals(WebSocketJobDispatcher *d)
        : login(d, &WebSocketJobDispatcher::loginResponseNotify)
        , file(d, &WebSocketJobDispatcher::fileSysNotify)
        , logout(d, &WebSocketJobDispatcher::forceLogoutNotify)
        , score(d, &WebSocketJobDispatcher::scoreNotify)
        , future(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::futureCourseNotify)
        , historyUpdate(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::historyCourseUpdateNotify)
        , historyDelete(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::historyCourseDeleteNotify)
        , historyList(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::historyListUpdatedNotify)
        , supervisionAdded(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify)
        , supervisionRemoved(d->courseDispatchAgent(), &WebSocketCourseDispatchAgent::supervisionCourseRemovedNotify)
    {
    }

    // "name" of the one signal raised, or "" when none, or "several".
    QString raised() const
    {
        const QList<QPair<QString, const QSignalSpy *>> spies{
            {"login", &login}, {"file", &file}, {"logout", &logout}, {"score", &score},
            {"future", &future}, {"historyUpdate", &historyUpdate}, {"historyDelete", &historyDelete},
            {"historyList", &historyList}, {"supervisionAdded", &supervisionAdded},
            {"supervisionRemoved", &supervisionRemoved}};
        // Stays a null QString when nothing fired; that compares equal to the "" the table expects
        // for dropped messages.
        QString name;
        int total = 0;
        for (const auto &spy : spies) {
            // Emissions are summed, not spies, so one signal raised twice gives a total of 2 and
            // reads as "several" too.
            total += spy.second->count();
            if (spy.second->count())
                name = spy.first;
        }
        return total > 1 ? QStringLiteral("several") : name;
    }

    QSignalSpy login, file, logout, score, future, historyUpdate, historyDelete, historyList,
        supervisionAdded, supervisionRemoved;
};

void TestWebSocketJobDispatcher::routing_data()
{
    QTest::addColumn<uint>("msgid");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signal");

    const QString course = R"({"course":{"course_info":{"course_id":"c1"}}})";
    QTest::newRow("101 login reply") << 101u << R"({"code":0})" << "login";
    QTest::newRow("111 course added") << 111u << course << "future";
    QTest::newRow("116") << 116u << course << "future";
    QTest::newRow("117") << 117u << course << "future";
    // Id 112 is split by course.course_info.flag: the number 1 leads to historyUpdate. A flag of
    // 0, the text "1", a missing course and a course that is no object fall back to future.
    QTest::newRow("112 flag 1") << 112u << R"({"course":{"course_info":{"flag":1}}})" << "historyUpdate";
    QTest::newRow("112 flag 0") << 112u << R"({"course":{"course_info":{"flag":0}}})" << "future";
    QTest::newRow("112 without course") << 112u << "{}" << "future";
    QTest::newRow("112 flag as text") << 112u << R"({"course":{"course_info":{"flag":"1"}}})" << "future";
    QTest::newRow("112 course not an object") << 112u << R"({"course":1})" << "future";
    // For 113 the deciding key, course_flag, sits at the top level and not inside course_info.
    QTest::newRow("113 course_flag 1") << 113u << R"({"course_flag":1})" << "historyDelete";
    QTest::newRow("113 empty") << 113u << "{}" << "future";
    // A class_type of 1 silences 114 and 115: none of the watched signals may fire. 114 with 0 and
    // 115 without a course go to future.
    QTest::newRow("114 class_type 1") << 114u << R"({"course":{"course_info":{"class_type":1}}})" << "";
    QTest::newRow("114 class_type 0") << 114u << R"({"course":{"course_info":{"class_type":0}}})" << "future";
    QTest::newRow("115 class_type 1") << 115u << R"({"course":{"course_info":{"class_type":1}}})" << "";
    QTest::newRow("115 without course") << 115u << "{}" << "future";
    QTest::newRow("118 file added") << 118u << R"({"file_id":"f"})" << "file";
    QTest::newRow("119 file status") << 119u << R"({"filepath":"/a.pdf","trans_status":1})" << "file";
    QTest::newRow("120 history list") << 120u << "" << "historyList";
    // Ids 120 and 150 raise their signal even for an empty text, unlike 118, which is dropped
    // further down when its text is empty.
    QTest::newRow("121 score card") << 121u << R"({"score_list":[1]})" << "score";
    QTest::newRow("122 gift") << 122u << "{}" << "score";
    QTest::newRow("123 choose gift") << 123u << R"({"items":[]})" << "score";
    QTest::newRow("124 gift chosen") << 124u << R"({"uid":7})" << "score";
    QTest::newRow("150 any text") << 150u << "not json" << "logout";
    QTest::newRow("150 empty") << 150u << "" << "logout";
    QTest::newRow("160 empty object") << 160u << "{}" << "supervisionAdded";
    QTest::newRow("161") << 161u << R"({"room_id":3})" << "supervisionRemoved";
    // Ids without a route, some next to routed ones (102, 110, 125) and one farther off (200). The
    // text is a valid object, so the id alone causes the drop.
    QTest::newRow("102 dropped") << 102u << "{}" << "";
    QTest::newRow("110 dropped") << 110u << "{}" << "";
    QTest::newRow("125 dropped") << 125u << "{}" << "";
    QTest::newRow("200 dropped") << 200u << "{}" << "";
    // From here on the ids are routed but the text is no JSON object. "[1]" parses as JSON and is
    // still dropped, because an array is not an object.
    QTest::newRow("111 not json") << 111u << "{course" << "";
    QTest::newRow("113 array") << 113u << "[1]" << "";
    QTest::newRow("118 empty text") << 118u << "" << "";
    QTest::newRow("121 not json") << 121u << "abc" << "";
    QTest::newRow("160 not json") << 160u << "<xml/>" << "";
    QTest::newRow("101 not json") << 101u << "tok-secret" << "";
}

void TestWebSocketJobDispatcher::routing()
{
    QFETCH(uint, msgid);
    QFETCH(QString, text);
    QFETCH(QString, signal);
    AllSignals spies(dispatcher());
    dispatcher()->dispatch(msgid, text);
    // Has to come before the payload checks: QCOMPARE leaves the function on a mismatch, so
    // first() below is not called on an empty spy.
    QCOMPARE(spies.raised(), signal);

    // The payload travels with the signal.
    if (signal == "login")
        QCOMPARE(spies.login.first().first().toString(), text);
    if (signal == "file") {
        QCOMPARE(spies.file.first().at(0).toInt(), int(msgid));
        QCOMPARE(spies.file.first().at(1).toString(), text);
    }
    if (signal == "score") {
        // The score signal carries its id as a WebSocketMsgId, so the value is taken out as that
        // type and then cast to compare with the number.
        QCOMPARE(uint(spies.score.first().at(0).value<WebSocketMsgId>()), msgid);
        QCOMPARE(spies.score.first().at(1).toString(), text);
    }
    // Picks the spy among the three whose signals carry an id and a JSON object. For any other
    // expected signal it is null and the block below is skipped.
    const QSignalSpy *course = signal == "future" ? &spies.future
                               : signal == "historyUpdate" ? &spies.historyUpdate
                               : signal == "historyDelete" ? &spies.historyDelete : nullptr;
    if (course) {
        QCOMPARE(course->first().at(0).toInt(), int(msgid));
        // Compared as parsed objects, so key order and spacing in the text do not matter. For the
        // text "{}" both sides are empty objects.
        QCOMPARE(course->first().at(1).toJsonObject(), QJsonDocument::fromJson(text.toUtf8()).object());
    }
}

void TestWebSocketJobDispatcher::supervisionRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("hostUid");
    QTest::addColumn<int>("roomId");
    QTest::addColumn<QString>("courseId");
    QTest::addColumn<QString>("nickName");
    QTest::addColumn<int>("subject");
    QTest::addColumn<uint>("courseTime");

    QTest::newRow("empty object: defaults") << "{}" << 0u << 0 << "" << "" << 0 << 0u;
    QTest::newRow("every key")
        << R"({"host_uid":9,"room_id":7001,"course_id":"c7","nick_name":"T","subject":2,"course_time":1700})"
        << 9u << 7001 << "c7" << "T" << 2 << 1700u;
    // JSON null counts as absent, not as a bad value: host_uid and room_id stay 0 and the
    // conversion goes on, so course_id still arrives as c7.
    QTest::newRow("null keeps default")
        << R"({"room_id":null,"course_id":"c7","host_uid":null})" << 0u << 0 << "c7" << "" << 0 << 0u;
    // Conversion stops at the first bad value: room_id, course_id, nick_name, subject, ...
    QTest::newRow("subject an object stops before course_time and host_uid")
        << R"({"room_id":5,"nick_name":"N","subject":{"a":1},"course_time":9,"host_uid":3})"
        << 0u << 5 << "" << "N" << 0 << 0u;
}

// Sends the row's text under id 160 and compares the record inside the signal, field by field,
// with the row's columns.
void TestWebSocketJobDispatcher::supervisionRecords()
{
    QFETCH(QString, text);
    QSignalSpy added(dispatcher()->courseDispatchAgent(), &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify);
    dispatcher()->dispatch(160, text);
    // Even the row with a bad value must raise the signal once, with the part converted before the
    // stop: room_id 5 and nick_name N arrive, while course_time is 0 and not 9.
    QCOMPARE(added.count(), 1);
    const auto info = added.first().first().value<SupervisionCourseInfo>();
    // QTEST looks up the current row's column by name and needs it to have the field's own type,
    // hence uint columns for host_uid and course_time.
    QTEST(info.host_uid, "hostUid");
    QTEST(info.room_id, "roomId");
    QTEST(info.course_id, "courseId");
    QTEST(info.nick_name, "nickName");
    QTEST(info.subject, "subject");
    QTEST(info.course_time, "courseTime");
}

// Runs on a QCoreApplication, without a GUI. The class has Q_OBJECT in a .cpp file, so the moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestWebSocketJobDispatcher)
#include "tst_websocketjobdispatcher.moc"
