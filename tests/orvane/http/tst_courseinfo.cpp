// Course records: how each course field, courseware field and reply record is read from the
// course service's JSON.

#include "orvane/http/courseinfo.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Looks up one member of a record by name, so that the data rows of readingRules can name the
// field they check. The value comes back wrapped in a QVariant. A name that is not in the table
// gives an invalid QVariant, which readingRules reports as a failure, so a row for another field
// needs an entry here first.
QVariant fieldOf(const OV::CourseInfo &c, const QString &field)
{
    // Built once, on the first call, and shared by all later rows. The lambdas capture nothing and
    // read from the record passed in, so no state moves from one row to the next.
    static const QHash<QString, std::function<QVariant(const OV::CourseInfo &)>> fields = {
        {"create_uid", [](const OV::CourseInfo &i) { return QVariant(i.create_uid); }},
        {"create_account", [](const OV::CourseInfo &i) { return QVariant(i.create_account); }},
        {"host_uid", [](const OV::CourseInfo &i) { return QVariant(i.host_uid); }},
        {"host_account", [](const OV::CourseInfo &i) { return QVariant(i.host_account); }},
        {"course_id", [](const OV::CourseInfo &i) { return QVariant(i.course_id); }},
        {"room_id", [](const OV::CourseInfo &i) { return QVariant(i.room_id); }},
        {"invite_code", [](const OV::CourseInfo &i) { return QVariant(i.invite_code); }},
        {"course_name", [](const OV::CourseInfo &i) { return QVariant(i.course_name); }},
        {"course_time", [](const OV::CourseInfo &i) { return QVariant(i.course_time); }},
        {"duration", [](const OV::CourseInfo &i) { return QVariant(i.duration); }},
        {"status_flag", [](const OV::CourseInfo &i) { return QVariant(i.status_flag); }},
        {"is_record", [](const OV::CourseInfo &i) { return QVariant(i.is_record); }},
        {"record_url", [](const OV::CourseInfo &i) { return QVariant(i.record_url); }},
        {"record_dura", [](const OV::CourseInfo &i) { return QVariant(i.record_dura); }},
        {"can_give_score", [](const OV::CourseInfo &i) { return QVariant(i.can_give_score); }},
        {"praiseEnabled", [](const OV::CourseInfo &i) { return QVariant(i.praiseEnabled); }},
        {"class_type", [](const OV::CourseInfo &i) { return QVariant(i.class_type); }},
        {"stagecount", [](const OV::CourseInfo &i) { return QVariant(i.stagecount); }},
    };
    // The end check matters: calling an empty std::function throws, so an unknown name must not
    // reach the call.
    const auto it = fields.constFind(field);
    return it == fields.constEnd() ? QVariant() : (*it)(c);
}

// Parses a fixture for the tests that call the parse functions directly. Valid JSON whose root is
// not an object yields an empty object.
QJsonObject objectFrom(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Ends the whole run. If a mistyped fixture came through as an empty object, tests that expect
    // defaults would pass without having tested anything.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s", text.constData());
    return document.object();
}

} // namespace

// Covers two ways in: the parse functions, which take a ready QJsonObject, and readCourseReply,
// which takes the raw reply bytes. Qt Test pairs readingRules and replyHead with their _data slots
// by name. The class has no members, and the tests build their own records, so they can run alone
// or in any order.
class TestCourseInfo : public QObject
{
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void absentKeyLeavesFieldUntouched();
    void courseObjectMembers();
    void mateUrlsAreEncoded();
    void replyHead_data();
    void replyHead();
    void courseListSkipsNonObjects();
    void pagedReplies();
    void praiseList();
    void memberAndMateReplies();
    void infoMemberOfNonObject();
};

// Rows are grouped by reading rule. Key and field are separate columns because they can differ:
// "flag" fills status_flag, "recordurl" fills record_url and "isallowgood" fills praiseEnabled.
void TestCourseInfo::readingRules_data()
{
    QTest::addColumn<QString>("key");
    // Holds raw JSON text, not a value. It is pasted in as it stands, so a string must bring its
    // own quotes: 1000 is a number, "\"1000\"" is a string.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    // variant integer
    QTest::newRow("course_time number") << "course_time" << QByteArray("1000") << "course_time" << QVariant(qint64(1000));
    QTest::newRow("course_time string") << "course_time" << QByteArray("\"1000\"") << "course_time" << QVariant(qint64(1000));
    // Text that does not convert gives 0, not an error.
    QTest::newRow("course_time not a number") << "course_time" << QByteArray("\"soon\"") << "course_time" << QVariant(qint64(0));
    QTest::newRow("course_time bool") << "course_time" << QByteArray("true") << "course_time" << QVariant(qint64(1));
    // 8589934592 is 2 to the power of 33. Cut down to 32 bits it would become 0, so this row fails
    // if the value passes through an int on its way.
    QTest::newRow("course_time beyond 32 bits") << "course_time" << QByteArray("8589934592") << "course_time" << QVariant(qint64(8589934592LL));
    QTest::newRow("host_uid string") << "host_uid" << QByteArray("\"10001\"") << "host_uid" << QVariant(quint32(10001));
    QTest::newRow("room_id number") << "room_id" << QByteArray("60001") << "room_id" << QVariant(quint32(60001));
    // An object has no numeric form, so it falls to 0 just as unreadable text does.
    QTest::newRow("room_id object") << "room_id" << QByteArray("{}") << "room_id" << QVariant(quint32(0));
    QTest::newRow("record_dura string") << "record_dura" << QByteArray("\"2650\"") << "record_dura" << QVariant(qint64(2650));
    // integer (d)
    QTest::newRow("duration number") << "duration" << QByteArray("3600") << "duration" << QVariant(3600);
    // The strict counterpart of course_time: here a quoted number is refused and the result is 0,
    // not 3600.
    QTest::newRow("duration string") << "duration" << QByteArray("\"3600\"") << "duration" << QVariant(0);
    // A fraction is not rounded or cut to 2; it counts as no integer at all and gives the
    // fallback.
    QTest::newRow("duration fraction") << "duration" << QByteArray("2.5") << "duration" << QVariant(0);
    QTest::newRow("flag") << "flag" << QByteArray("2") << "status_flag" << QVariant(2);
    // The fallback for class_type is -1, not 0, so an unreadable value can be told from a real 0.
    // A quoted "1" is unreadable under the strict rule.
    QTest::newRow("class_type string") << "class_type" << QByteArray("\"1\"") << "class_type" << QVariant(-1);
    QTest::newRow("class_type null") << "class_type" << QByteArray("null") << "class_type" << QVariant(-1);
    QTest::newRow("class_type 1") << "class_type" << QByteArray("1") << "class_type" << QVariant(1);
    QTest::newRow("stagecount") << "stagecount" << QByteArray("6") << "stagecount" << QVariant(6);
    // text
    QTest::newRow("course_id string") << "course_id" << QByteArray("\"7\"") << "course_id" << QVariant(QString("7"));
    // Strict text: the number 7 is not turned into "7". Compare create_phone below, where it is.
    QTest::newRow("course_id number") << "course_id" << QByteArray("7") << "course_id" << QVariant(QString());
    // The blank in the address survives. This field is not percent-encoded, unlike origin_url in
    // mateUrlsAreEncoded.
    QTest::newRow("recordurl") << "recordurl" << QByteArray("\"https://r.example.com/a b.mp4\"") << "record_url"
                               << QVariant(QString("https://r.example.com/a b.mp4"));
    // variant text
    QTest::newRow("create_phone number") << "create_phone" << QByteArray("7") << "create_account" << QVariant(QString("7"));
    QTest::newRow("create_phone bool") << "create_phone" << QByteArray("false") << "create_account" << QVariant(QString("false"));
    QTest::newRow("host_phone null") << "host_phone" << QByteArray("null") << "host_account" << QVariant(QString());
    // text only when not null
    QTest::newRow("invitationCode null") << "invitationCode" << QByteArray("null") << "invite_code" << QVariant(QString());
    // These rows start from a fresh record, so an empty result cannot show whether the field was
    // skipped or overwritten with empty text. absentKeyLeavesFieldUntouched settles that for null.
    QTest::newRow("invitationCode number") << "invitationCode" << QByteArray("1234567") << "invite_code" << QVariant(QString());
    QTest::newRow("invitationCode string") << "invitationCode" << QByteArray("\"1234567\"") << "invite_code"
                                           << QVariant(QString("1234567"));
    // variant text only when a string
    QTest::newRow("course_name string") << "course_name" << QByteArray("\"Algebra\"") << "course_name" << QVariant(QString("Algebra"));
    QTest::newRow("course_name number") << "course_name" << QByteArray("42") << "course_name" << QVariant(QString());
    // praise: variant integer equal to 1
    QTest::newRow("isallowgood 1") << "isallowgood" << QByteArray("1") << "praiseEnabled" << QVariant(true);
    QTest::newRow("isallowgood \"1\"") << "isallowgood" << QByteArray("\"1\"") << "praiseEnabled" << QVariant(true);
    // true converts to the integer 1 and therefore passes the comparison.
    QTest::newRow("isallowgood true") << "isallowgood" << QByteArray("true") << "praiseEnabled" << QVariant(true);
    // The test is for equality with 1, not for being non-zero, so 2 means off.
    QTest::newRow("isallowgood 2") << "isallowgood" << QByteArray("2") << "praiseEnabled" << QVariant(false);
    QTest::newRow("isallowgood 0") << "isallowgood" << QByteArray("0") << "praiseEnabled" << QVariant(false);
    QTest::newRow("isallowgood false") << "isallowgood" << QByteArray("false") << "praiseEnabled" << QVariant(false);
    // absent keys keep the defaults
    QTest::newRow("class_type absent") << QString() << QByteArray() << "class_type" << QVariant(-1);
    // An empty key tells readingRules to send a course_info object without members.
    QTest::newRow("praise absent") << QString() << QByteArray() << "praiseEnabled" << QVariant(false);
}

// Builds a one-member course_info object from the row, parses it into a fresh record and compares
// the single named field.
void TestCourseInfo::readingRules()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    // With key class_type and json null the text becomes {"course_info":{"class_type":null}}.
    const QByteArray text = key.isEmpty() ? QByteArray("{\"course_info\":{}}")
                                          : "{\"course_info\":{\"" + key.toUtf8() + "\":" + json + "}}";
    OV::CourseInfo info;
    OV::parseCourseInfoJson(objectFrom(text), &info);
    const QVariant actual = fieldOf(info, field);
    // Catches a field name that fieldOf does not know and prints it, before the comparison could
    // blame the parser for it.
    QVERIFY2(actual.isValid(), qPrintable(field));
    QCOMPARE(actual, expected);
}

// Parsing into a record that already holds values must change only what the JSON can supply.
void TestCourseInfo::absentKeyLeavesFieldUntouched()
{
    OV::CourseInfo info;
    // The preset values differ from the defaults; otherwise an overwrite with a default would go
    // unnoticed.
    info.course_name = QStringLiteral("kept");
    info.duration = 99;
    info.invite_code = QStringLiteral("7654321");
    OV::parseCourseInfoJson(objectFrom(R"({"course_info":{"course_name":5,"invitationCode":null,"room_id":3}})"),
                            &info);
    QCOMPARE(info.course_name, QStringLiteral("kept")); // not a string: untouched
    QCOMPARE(info.invite_code, QStringLiteral("7654321")); // null: untouched
    QCOMPARE(info.duration, 99);
    // Shows that the object really was read, so the untouched fields above are not the result of a
    // parse that gave up early.
    QCOMPARE(info.room_id, 3u);
}

// mate_info and teacher_info sit beside course_info, not inside it, and are read even when
// course_info is absent.
void TestCourseInfo::courseObjectMembers()
{
    OV::CourseInfo info;
    OV::parseCourseInfoJson(objectFrom(R"({"mate_info":{"net_path":"/a.pdf","trans_status":2},
                                           "teacher_info":{"nick_name":"Li","photo_url":"https://p.example.com/1.png"}})"),
                            &info);
    QCOMPARE(info.mate_info.net_path, QStringLiteral("/a.pdf"));
    QCOMPARE(info.mate_info.trans_status, 2);
    QCOMPARE(info.teacher_info.nick_name, QStringLiteral("Li"));
    QCOMPARE(info.teacher_info.photo_url, QStringLiteral("https://p.example.com/1.png"));
    // Without course_info its fields keep their defaults.
    QCOMPARE(info.class_type, -1);

    // Members of the wrong JSON type (array, string, number) are passed over, and the record stays
    // empty.
    OV::CourseInfo other;
    OV::parseCourseInfoJson(objectFrom(R"({"course_info":[1],"mate_info":"x","teacher_info":7})"), &other);
    QCOMPARE(other.course_id, QString());
    QCOMPARE(other.mate_info.net_path, QString());
    QCOMPARE(other.teacher_info.nick_name, QString());
}

void TestCourseInfo::mateUrlsAreEncoded()
{
    OV::MateInfo mate;
    OV::parseMateInfoJson(objectFrom(R"({"origin_url":"https://cdn.example.com/d/week 1/练习.pdf",
                                         "trans_url":"","trans_zip_url":"https://cdn.example.com/z z.zip"})"),
                          &mate);
    // The blank becomes %20 and the two Chinese characters become their six UTF-8 bytes, E7 BB 83
    // and E4 B9 A0. The scheme and the slashes stay as they are.
    QCOMPARE(mate.origin_url, QStringLiteral("https://cdn.example.com/d/week%201/%E7%BB%83%E4%B9%A0.pdf"));
    // Empty stays empty.
    QCOMPARE(mate.trans_url, QString());
    QCOMPARE(mate.trans_zip_url, QStringLiteral("https://cdn.example.com/z z.zip")); // stays as sent
}

// The rows hold whole reply bodies. courseId is what a record with the common head must read;
// replyHead also runs each body through a record that must ignore it.
void TestCourseInfo::replyHead_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("courseId");

    // With no readable code the result is -1, so a missing body can never look like code 0.
    QTest::newRow("empty") << QByteArray() << -1 << QString() << QString();
    QTest::newRow("null") << QByteArray("null") << -1 << QString() << QString();
    // The object inside the array does hold code 0, but the root is not an object, so nothing in
    // it counts.
    QTest::newRow("array") << QByteArray("[{\"code\":0}]") << -1 << QString() << QString();
    QTest::newRow("html page") << QByteArray("<html>502</html>") << -1 << QString() << QString();
    // msg is read on its own and does not depend on a readable code.
    QTest::newRow("no code") << QByteArray("{\"msg\":\"x\"}") << -1 << QString("x") << QString();
    // A quoted whole number is accepted here, unlike under the strict integer rule of duration.
    QTest::newRow("code string") << QByteArray("{\"code\":\"0\"}") << 0 << QString() << QString();
    // An unreadable code must not pass for success.
    QTest::newRow("code fraction") << QByteArray("{\"code\":2.5}") << -1 << QString() << QString();
    QTest::newRow("code letters") << QByteArray("{\"code\":\"ok\"}") << -1 << QString() << QString();
    // A non-zero code does not stop the reading: msg and course_id are still filled.
    QTest::newRow("code and course") << QByteArray("{\"code\":36,\"msg\":\"gone\",\"course_id\":\"9\"}") << 36
                                     << QString("gone") << QString("9");
    QTest::newRow("msg not a string") << QByteArray("{\"code\":3,\"msg\":7}") << 3 << QString() << QString();
}

void TestCourseInfo::replyHead()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, msg);
    QFETCH(QString, courseId);

    OV::CourseOperateResponse operate;
    // Takes the raw bytes, so bodies that are not JSON can be tested. Passing them through
    // objectFrom would abort the run.
    OV::readCourseReply(body, &operate);
    QCOMPARE(operate.code, code);
    QCOMPARE(operate.msg, msg);
    QCOMPARE(operate.course_id, courseId);

    // Records without the common head never read "course_id".
    OV::FetchCoursewareMd5Response md5;
    OV::readCourseReply(body, &md5);
    QCOMPARE(md5.code, code);
    // For the row "code and course" the first record reads "9" while this one stays empty.
    QCOMPARE(md5.course_id, QString());
}

// Of the entries 5, {} and a full object, only the 5 is dropped. The empty object counts as a
// course with default values.
void TestCourseInfo::courseListSkipsNonObjects()
{
    OV::CourseListResponse list;
    OV::readCourseReply(R"({"code":0,"kind":"1","course_list":[5,{},{"course_info":{"course_id":"7"}}]})", &list);
    QCOMPARE(list.code, 0);
    QCOMPARE(list.kind, 1);
    // Positions in the result can differ from those in the JSON: entry 1 there is index 0 here.
    QCOMPARE(list.course_list.size(), 2);
    QCOMPARE(list.course_list.at(0).course_id, QString());
    QCOMPARE(list.course_list.at(0).class_type, -1);
    QCOMPARE(list.course_list.at(1).course_id, QStringLiteral("7"));

    // An object in place of the array gives an empty list, although its content looks like a
    // course.
    OV::CourseListResponse notArray;
    OV::readCourseReply(R"({"code":0,"course_list":{"course_info":{}}})", &notArray);
    QVERIFY(notArray.course_list.isEmpty());
}

// Reads one body into two record types. The JSON names differ from the fields: "total" fills
// course_total and "pages" fills page_total.
void TestCourseInfo::pagedReplies()
{
    const QByteArray body = R"({"code":0,"total":-3,"pages":2,"page_size":"10","offset":20,
                               "course_list":[{"course_info":{"course_id":"a"}}]})";
    OV::GetPageIndexSearchResultResponse page;
    OV::readCourseReply(body, &page);
    // The total is signed, so a negative number comes through unchanged.
    QCOMPARE(page.course_total, qint64(-3));
    QCOMPARE(page.page_total, 2u);
    QCOMPARE(page.page_size, 0u); // integer rule: a string is no number
    QCOMPARE(page.offset, 20u);
    QCOMPARE(page.course_list.size(), 1);

    OV::SearchCoursePagedResponse meta;
    OV::readCourseReply(body, &meta);
    QCOMPARE(meta.page_total, 2u);
    QCOMPARE(meta.course_list.at(0).course_id, QStringLiteral("a"));
}

// The praise list treats odd entries differently from the course list, and its sum is worked out
// from the entries.
void TestCourseInfo::praiseList()
{
    OV::GetPraiseResponse praise;
    OV::readCourseReply(R"({"code":0,"praises":[{"uid":3,"praise":2},{"uid":4},7]})", &praise);
    // Without "total" in the body this stays 0; it is not filled from the length of the list.
    QCOMPARE(praise.total, 0);
    // The bare 7 is kept as an entry of zeros, where a course list would have dropped it.
    QCOMPARE(praise.praises.size(), 3);
    QCOMPARE(praise.praises.at(0).uid, 3u);
    QCOMPARE(praise.praises.at(0).praise, 2u);
    QCOMPARE(praise.praises.at(1).uid, 4u);
    QCOMPARE(praise.praises.at(1).praise, 0u);
    QCOMPARE(praise.praises.at(2).uid, 0u);
    // The body holds no sum: 2 + 0 + 0 gives 2.
    QCOMPARE(praise.praise_sum, 2);

    OV::GetPraiseResponse noList;
    OV::readCourseReply(R"({"code":0,"total":20,"praises":"many"})", &noList);
    QCOMPARE(noList.total, 20);
    QVERIFY(noList.praises.isEmpty());
}

void TestCourseInfo::memberAndMateReplies()
{
    OV::CourseUserResponse users;
    OV::readCourseReply(R"({"code":0,"course_id":"c","phone_nos":["138",5,null,"139"]})", &users);
    // Entries that are not strings are left out, not turned into empty strings, so four entries
    // give two numbers.
    QCOMPARE(users.phone_nos, (QVector<QString>{"138", "139"}));

    OV::CourseMateResponse mate;
    OV::readCourseReply(R"({"code":0,"mate_info":{"md5":"m","origin_url":"https://h.example.com/a b"}})", &mate);
    QCOMPARE(mate.mate_info.md5, QStringLiteral("m"));
    // The encoding of origin_url also applies when mate_info arrives inside a reply.
    QCOMPARE(mate.mate_info.origin_url, QStringLiteral("https://h.example.com/a%20b"));

    OV::GetCourseReplayPublicUrlResponse url;
    OV::readCourseReply(R"({"code":0,"public_url":"https://x.example.com"})", &url);
    // The field is filled from "dest_url". A key with the field's own name has no effect.
    QCOMPARE(url.public_url, QString());
    OV::readCourseReply(R"({"code":0,"dest_url":"https://y.example.com/r.mp4"})", &url);
    QCOMPARE(url.public_url, QStringLiteral("https://y.example.com/r.mp4"));

    OV::CreateCourseResponse created;
    OV::readCourseReply(R"({"code":0,"course_id":"c","room_id":"8589934592"})", &created);
    // The id arrives as a string and needs more than 32 bits; cut to 32 it would be 0.
    QCOMPARE(created.room_id, qint64(8589934592LL));
}

// "info" wraps a complete course object, with course_info one level further down.
void TestCourseInfo::infoMemberOfNonObject()
{
    OV::FetchCourseInfoResponse fetched;
    fetched.info.course_id = QStringLiteral("before");
    OV::readCourseReply(R"({"code":0,"info":"none"})", &fetched);
    // A string in place of the object leaves the earlier content alone and does not clear it.
    QCOMPARE(fetched.info.course_id, QStringLiteral("before"));

    OV::JoinCourseResponse joined;
    OV::readCourseReply(R"({"code":0,"info":{"course_info":{"course_id":"j"}}})", &joined);
    QCOMPARE(joined.info.course_id, QStringLiteral("j"));
    QCOMPARE(joined.info.mate_info.md5, QString());
    QCOMPARE(joined.info.teacher_info.nick_name, QString());

    OV::CreateTrialResponse trial;
    // try_interval is read from the top level, while duration comes from the nested course_info.
    OV::readCourseReply(R"({"code":0,"try_interval":1800,"info":{"course_info":{"duration":1800}}})", &trial);
    QCOMPARE(trial.try_interval, 1800);
    QCOMPARE(trial.course_info.duration, 1800);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCourseInfo)
#include "tst_courseinfo.moc"
