/*
 * Table-driven Qt tests for the exchange between a slide page running in a web engine and the
 * native classroom code. One side covers what comes in: parsing page messages, reading script
 * answers, routing values to signals and mapping course JSON. The other covers what is decided or
 * sent: choosing moves, stepping back, fitting the page, merging trigger queues, building script
 * text and judging who may send a control. Apart from scripts(), each test takes its inputs and
 * expected results from the slot of the same name ending in _data, and builds its own objects, so
 * no state passes from one test to another.
 */
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"
#include "orvane/http/webcourseinfomsg.h"

#include <QJSEngine>
#include <QJsonObject>
#include <QPoint>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

// Both enums serve as test columns, and addColumn and QFETCH need a type known to the meta-type
// system.
Q_DECLARE_METATYPE(OV::PPTPageMessageError)
Q_DECLARE_METATYPE(OV::PPTMove)

class TestPPTProtocol final : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the rows by name: pageMessage_data() runs first and pageMessage() is then
    // called once per row. Renaming only one of a pair leaves the test without its rows.
    void pageMessage_data();
    void pageMessage();
    void pageMessageLimits_data();
    void pageMessageLimits();
    void clickCount_data();
    void clickCount();
    void jsContext_data();
    void jsContext();
    void webCourseInfo_data();
    void webCourseInfo();
    void moveChoice_data();
    void moveChoice();
    void stepBack_data();
    void stepBack();
    void layout_data();
    void layout();
    void queueMerge_data();
    void queueMerge();
    void scriptLiteral_data();
    void scriptLiteral();
    void scripts();
    void controlSender_data();
    void controlSender();
};

void TestPPTProtocol::pageMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    // A few fields per row: "slide,step,report" or the other type's fields, compared below.
    QTest::addColumn<QVariantMap>("fields");

    // In refused rows the type and the fields are fillers; pageMessage() returns before it would
    // compare them.
    QTest::newRow("not json") << "hello" << false << 0 << QVariantMap{};
    QTest::newRow("array") << R"([{"type":14}])" << false << 0 << QVariantMap{};
    // The type has to be a JSON number. Text holding digits is refused, not converted.
    QTest::newRow("string type") << R"({"type":"14","slide":2})" << false << 0 << QVariantMap{};
    QTest::newRow("no type") << R"({"slide":2})" << false << 0 << QVariantMap{};
    // 0 and 16 sit just outside the accepted types, 1 to 15.
    QTest::newRow("type 0") << R"({"type":0})" << false << 0 << QVariantMap{};
    QTest::newRow("type 16") << R"({"type":16})" << false << 0 << QVariantMap{};
    QTest::newRow("init")
        << R"({"type":1,"total_slides":6,"total_time":9,"width":1280,"height":720,"event_trigger":true,"version":2})"
        << true << 1
        << QVariantMap{{"total_slides", 6}, {"total_time", 9}, {"width", 1280}, {"height", 720},
                       {"event_trigger", true}, {"version", 2}};
    // Missing fields do not make a message invalid; they read as 0 or false, so the receiver must
    // cope with a page size of 0 x 0.
    QTest::newRow("init empty") << R"({"type":1})" << true << 1
                                << QVariantMap{{"total_slides", 0}, {"total_time", 0}, {"width", 0}, {"height", 0},
                                               {"event_trigger", false}, {"version", 0}};
    // Fields of the wrong kind are treated like missing ones: "6" does not become 6, and 1 does
    // not become true.
    QTest::newRow("init wrong kinds") << R"({"type":1,"total_slides":"6","event_trigger":1})" << true << 1
                                      << QVariantMap{{"total_slides", 0}, {"event_trigger", false}};
    // The fraction is cut off, not rounded: 3.7 gives type 3, where rounding would give 4.
    QTest::newRow("type as fraction") << R"({"type":3.7})" << true << 3 << QVariantMap{};
    QTest::newRow("loading start") << R"({"type":2})" << true << 2 << QVariantMap{};
    QTest::newRow("loading end") << R"({"type":3})" << true << 3 << QVariantMap{};
    QTest::newRow("slide change") << R"({"type":4,"slide":5})" << true << 4 << QVariantMap{{"slide", 5}};
    QTest::newRow("next anim") << R"({"type":5,"step":2})" << true << 5 << QVariantMap{{"step", 2}};
    QTest::newRow("prev anim") << R"({"type":6,"step":1})" << true << 6 << QVariantMap{{"step", 1}};
    // The empty map means that only the type is checked; the extra param is accepted without
    // complaint.
    QTest::newRow("progress change") << R"({"type":7,"param":"x"})" << true << 7 << QVariantMap{};
    QTest::newRow("playing start") << R"({"type":8})" << true << 8 << QVariantMap{};
    QTest::newRow("playing end") << R"({"type":9})" << true << 9 << QVariantMap{};
    QTest::newRow("slide end") << R"({"type":10,"slide":3,"pres_end":1})" << true << 10
                               << QVariantMap{{"slide", 3}, {"pres_end", 1}};
    QTest::newRow("outline") << R"({"type":11})" << true << 11 << QVariantMap{};
    QTest::newRow("media") << R"({"type":12,"id":"audio5","is_play":true,"pos":3.5})" << true << 12
                           << QVariantMap{{"id", "audio5"}, {"is_play", true}, {"pos", 3.5}};
    QTest::newRow("media empty") << R"({"type":12})" << true << 12
                                 << QVariantMap{{"id", ""}, {"is_play", false}, {"pos", 0.0}};
    // No conversion in either direction: the number 5 does not become the text "5", and the text
    // "3" does not become a position.
    QTest::newRow("media id number") << R"({"type":12,"id":5,"pos":"3"})" << true << 12
                                     << QVariantMap{{"id", ""}, {"pos", 0.0}};
    // The JSON key id has two meanings. Here it is a number that ends up in triggerId, while for
    // type 12 it is text that ends up in id.
    QTest::newRow("trigger") << R"({"type":13,"id":4})" << true << 13 << QVariantMap{{"trigger", 4}};
    QTest::newRow("trigger empty") << R"({"type":13})" << true << 13 << QVariantMap{{"trigger", 0}};
    QTest::newRow("progress") << R"({"type":14,"slide":2,"step":0,"report_progress":true})" << true << 14
                              << QVariantMap{{"slide", 2}, {"step", 0}, {"report", true}};
    QTest::newRow("progress empty") << R"({"type":14})" << true << 14
                                    << QVariantMap{{"slide", 0}, {"step", 0}, {"report", false}};
    // 1e300 does not fit an int, so the slide reads as 0. The message is still accepted and its
    // step is still read.
    QTest::newRow("progress huge slide") << R"({"type":14,"slide":1e300,"step":1})" << true << 14
                                         << QVariantMap{{"slide", 0}, {"step", 1}};
    QTest::newRow("h5 trigger") << R"({"type":15,"xpath":"/html/body/div[2]"})" << true << 15
                                << QVariantMap{{"xpath", "/html/body/div[2]"}};
    QTest::newRow("h5 trigger empty") << R"({"type":15})" << true << 15 << QVariantMap{{"xpath", ""}};
}

void TestPPTProtocol::pageMessage()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, type);
    QFETCH(QVariantMap, fields);

    // Starts as something other than None, so a successful parse passes only if the parser itself
    // resets the error.
    PPTPageMessageError error = PPTPageMessageError::TooLarge;
    const auto m = parsePPTPageMessage(text, &error);
    QCOMPARE(m.has_value(), valid);
    QCOMPARE(error == PPTPageMessageError::None, valid);
    // A refused message leaves the optional empty, and the dereferences below would be undefined
    // behaviour.
    if (!valid)
        return;
    QCOMPARE(static_cast<int>(m->type), type);
    // Collects the fields of all message types under the keys used in the rows, whatever the type
    // of this message, so that a row can list only what matters to it.
    const QMap<QString, QVariant> got{
        {"total_slides", m->init.total_slides}, {"total_time", m->init.total_time}, {"width", m->init.width},
        {"height", m->init.height}, {"event_trigger", m->init.event_trigger}, {"version", m->init.version},
        {"slide", m->slide}, {"step", m->step}, {"report", m->reportProgress}, {"pres_end", m->presEnd},
        {"id", m->id}, {"is_play", m->isPlay}, {"pos", m->posSeconds}, {"trigger", m->triggerId},
        {"xpath", m->xpath}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // A key misspelt in a row is reported by name here; value() would otherwise return an
        // invalid QVariant and give a confusing mismatch.
        QVERIFY2(got.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(got.value(it.key()), it.value());
    }
}

void TestPPTProtocol::pageMessageLimits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PPTPageMessageError>("error");

    // The padding alone is as long as the limit, and the JSON around it adds 17 characters. The
    // first row is therefore over the limit, while the second, with 20 characters less padding,
    // ends 3 bytes below it.
    const QString pad(kMaxPPTPageMessageBytes, QLatin1Char('a'));
    QTest::newRow("64 KB") << QStringLiteral(R"({"type":2,"p":"%1"})").arg(pad) << PPTPageMessageError::TooLarge;
    QTest::newRow("just fits") << QStringLiteral(R"({"type":2,"p":"%1"})").arg(pad.left(kMaxPPTPageMessageBytes - 20))
                               << PPTPageMessageError::None;
    QTest::newRow("xpath over 4 KB")
        << QStringLiteral(R"({"type":15,"xpath":"%1"})").arg(QString(kMaxPPTXPathBytes + 1, QLatin1Char('x')))
        << PPTPageMessageError::XPathTooLong;
    // Exactly the limit still passes; together with the row above, which has one character more,
    // this pins the boundary.
    QTest::newRow("xpath of 4 KB")
        << QStringLiteral(R"({"type":15,"xpath":"%1"})").arg(QString(kMaxPPTXPathBytes, QLatin1Char('x')))
        << PPTPageMessageError::None;
    // Counted in bytes: 1,366 three-byte characters pass 4 KB.
    QTest::newRow("xpath of wide characters")
        << QStringLiteral(R"({"type":15,"xpath":"%1"})").arg(QString(1366, QChar(0x4e2d)))
        << PPTPageMessageError::XPathTooLong;
    // The refusals are told apart: an array is valid JSON but not an object, a type given as text
    // counts as no type, and a number outside the known range is an unknown type.
    QTest::newRow("array") << "[1]" << PPTPageMessageError::NotAnObject;
    QTest::newRow("string type") << R"({"type":"1"})" << PPTPageMessageError::NoType;
    QTest::newRow("unknown type") << R"({"type":99})" << PPTPageMessageError::UnknownType;
}

void TestPPTProtocol::pageMessageLimits()
{
    QFETCH(QString, text);
    QFETCH(PPTPageMessageError, error);
    // Starts as None, the reverse of pageMessage(), so each refused row passes only if the parser
    // writes its reason.
    PPTPageMessageError got = PPTPageMessageError::None;
    const auto m = parsePPTPageMessage(text, &got);
    QCOMPARE(got, error);
    // Result and error must agree: there is a message exactly when the error is None.
    QCOMPARE(m.has_value(), error == PPTPageMessageError::None);
}

// The page's answer arrives as an untyped QVariant. Whole numbers of a sensible size are taken,
// and the unusable answers below all read as 0, which callers cannot tell from a real count of 0.
void TestPPTProtocol::clickCount_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("count");
    QTest::newRow("int") << QVariant(3) << 3;
    // JavaScript numbers are floating point, so a whole count may well arrive as a double and must
    // not be refused for that.
    QTest::newRow("whole double") << QVariant(2.0) << 2;
    QTest::newRow("fraction") << QVariant(2.5) << 0;
    QTest::newRow("negative") << QVariant(-1) << 0;
    // QVariant::toInt() would turn this text into 3 and the bool below into 1, so the kind of the
    // value has to be checked before converting.
    QTest::newRow("string") << QVariant(QStringLiteral("3")) << 0;
    QTest::newRow("bool") << QVariant(true) << 0;
    QTest::newRow("null") << QVariant() << 0;
    QTest::newRow("list") << QVariant(QVariantList{1}) << 0;
    // NaN and 1e12 have no int value, and casting them would be undefined behaviour, so the range
    // check must come before the cast.
    QTest::newRow("nan") << QVariant(qQNaN()) << 0;
    QTest::newRow("huge") << QVariant(1e12) << 0;
}

void TestPPTProtocol::clickCount()
{
    QFETCH(QVariant, answer);
    QFETCH(int, count);
    QCOMPARE(readPPTClickCount(answer), count);
}

// Text and numbers leave as text through recvdMsg, objects and lists as JSON through recvdJsonMsg,
// and null values through neither.
void TestPPTProtocol::jsContext_data()
{
    QTest::addColumn<QVariant>("msg");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("jsons");

    QTest::newRow("string") << QVariant(QStringLiteral(R"({"type":3})")) << 1 << R"({"type":3})" << 0;
    QTest::newRow("number") << QVariant(42) << 1 << "42" << 0;
    QTest::newRow("double") << QVariant(1.5) << 1 << "1.5" << 0;
    QTest::newRow("object") << QVariant(QVariantMap{{"a", 1}}) << 0 << QString() << 1;
    QTest::newRow("array") << QVariant(QVariantList{1, 2}) << 0 << QString() << 1;
    QTest::newRow("null") << QVariant() << 0 << QString() << 0;
    // Unlike the default QVariant in the row above, this one is valid and holds a null pointer, so
    // testing isValid() alone would let it through.
    QTest::newRow("null pointer value") << QVariant::fromValue(nullptr) << 0 << QString() << 0;
}

void TestPPTProtocol::jsContext()
{
    QFETCH(QVariant, msg);
    QFETCH(int, texts);
    QFETCH(QString, text);
    QFETCH(int, jsons);

    WebEngineJsContext context;
    // A spy records only what is emitted after its creation, so both must exist before onMsg().
    // The counts are read straight after the call with no event loop running, so the signals have
    // to be emitted before it returns.
    QSignalSpy textSpy(&context, &WebEngineJsContext::recvdMsg);
    QSignalSpy jsonSpy(&context, &WebEngineJsContext::recvdJsonMsg);
    context.onMsg(msg);
    QCOMPARE(textSpy.count(), texts);
    QCOMPARE(jsonSpy.count(), jsons);
    // at(0) is out of range on a spy that caught nothing, hence the guard here and below.
    if (texts)
        QCOMPARE(textSpy.at(0).at(0).toString(), text);
    if (jsons)
        QCOMPARE(jsonSpy.at(0).at(0).value<QJsonValue>(), QJsonValue::fromVariant(msg));
}

void TestPPTProtocol::webCourseInfo_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("courseName");

    // The explicit QByteArray is needed: a bare literal is stored as a QString, which does not
    // match the column's type.
    QTest::newRow("both") << QByteArray(R"({"url":"https://c.example/1","courseName":"语文"})") << true
                          << "https://c.example/1" << QStringLiteral("语文");
    QTest::newRow("no name") << QByteArray(R"({"url":"https://c.example/1"})") << true << "https://c.example/1"
                             << QString();
    // null counts as absent: the name stays empty and the mapping succeeds, unlike the object two
    // rows below, which is refused.
    QTest::newRow("null name") << QByteArray(R"({"url":"u","courseName":null})") << true << "u" << QString();
    QTest::newRow("number url") << QByteArray(R"({"url":5,"courseName":"n"})") << true << "5" << "n";
    // A refused value ends the mapping with what was read so far.
    QTest::newRow("object name") << QByteArray(R"({"url":"u","courseName":{}})") << false << "u" << QString();
    // The url converter comes first in the list, so its refusal stops the mapping before
    // courseName is reached, and "n" is never stored.
    QTest::newRow("list url") << QByteArray(R"({"url":[],"courseName":"n"})") << false << QString() << QString();
    QTest::newRow("not json") << QByteArray("url=u") << false << QString() << QString();
}

void TestPPTProtocol::webCourseInfo()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, url);
    QFETCH(QString, courseName);

    ConverterList<WebCourseInfoMsg> list;
    buildConverters<WebCourseInfoMsg>(list);
    // The order of the converters matters as well as their number, because a refused value stops
    // those after it. The cast gives QCOMPARE the same type on both sides.
    QCOMPARE(int(list.size()), 2);
    QCOMPARE(list.at(0)->key(), QStringLiteral("url"));
    QCOMPARE(list.at(1)->key(), QStringLiteral("courseName"));

    WebCourseInfoMsg msg;
    // The fields are compared even when parsing fails, since what a partly read message holds is
    // part of the expected behaviour.
    QCOMPARE(parseJson(json, list, &msg), ok);
    QCOMPARE(msg.url, url);
    QCOMPARE(msg.courseName, courseName);
}

void TestPPTProtocol::moveChoice_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QPoint>("from"); // slide, step
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<PPTMove>("move");

    // Slides count from 1 but the list from 0, so slide n is at index n - 1: slide 2 has 4 steps
    // and slide 3 has 2.
    const QVector<int> counts{0, 4, 2, 1, 0, 2};
    QTest::newRow("next step") << 0 << false << QPoint(3, 2) << counts << QPoint(3, 3) << PPTMove::Next;
    // Slide 3 has 2 steps and both are done, so one Next leads to slide 4, step 0. In the row
    // below, at step 1, Next would only reach step 2, so a jump is needed.
    QTest::newRow("next slide after last step") << 0 << false << QPoint(3, 2) << counts << QPoint(4, 0) << PPTMove::Next;
    QTest::newRow("next slide before last step") << 0 << false << QPoint(3, 1) << counts << QPoint(4, 0) << PPTMove::Jump;
    QTest::newRow("previous step") << 0 << false << QPoint(3, 2) << counts << QPoint(3, 1) << PPTMove::Prev;
    // Going back from step 0 lands on the last step of the slide before, here step 4 of slide 2.
    // Any other step there, such as 3 in the next row, takes a jump.
    QTest::newRow("previous slide last step") << 0 << false << QPoint(3, 0) << counts << QPoint(2, 4) << PPTMove::Prev;
    QTest::newRow("previous slide other step") << 0 << false << QPoint(3, 0) << counts << QPoint(2, 3) << PPTMove::Jump;
    QTest::newRow("far") << 0 << false << QPoint(3, 2) << counts << QPoint(5, 0) << PPTMove::Jump;
    // The same move as the first row, which gives Next when idle. Playing, or a version other than
    // 0 as in the next two rows, turns it into a jump.
    QTest::newRow("playing") << 0 << true << QPoint(3, 2) << counts << QPoint(3, 3) << PPTMove::Jump;
    QTest::newRow("version 1") << 1 << false << QPoint(3, 2) << counts << QPoint(3, 3) << PPTMove::Jump;
    QTest::newRow("version 2 back") << 2 << false << QPoint(3, 2) << counts << QPoint(3, 1) << PPTMove::Jump;
    // Without the page's counts, only the moves within a slide are known.
    QTest::newRow("no counts next slide") << 0 << false << QPoint(3, 0) << QVector<int>{} << QPoint(4, 0) << PPTMove::Jump;
    // Prev would land on slide 2's last step, which is unknown here, so it cannot be relied on to
    // reach step 0.
    QTest::newRow("no counts prev slide") << 0 << false << QPoint(3, 0) << QVector<int>{} << QPoint(2, 0) << PPTMove::Jump;
    QTest::newRow("no counts next step") << 0 << false << QPoint(3, 0) << QVector<int>{} << QPoint(3, 1) << PPTMove::Next;
    // -1, -1 stands for no known position, from which no relative move can be worked out.
    QTest::newRow("unset position") << 0 << false << QPoint(-1, -1) << counts << QPoint(1, 0) << PPTMove::Jump;
}

void TestPPTProtocol::moveChoice()
{
    QFETCH(int, version);
    QFETCH(bool, playing);
    QFETCH(QPoint, from);
    QFETCH(QVector<int>, counts);
    QFETCH(QPoint, wanted);
    QFETCH(PPTMove, move);

    PPTMoveState state;
    state.version = version;
    state.playing = playing;
    state.slide = from.x();
    state.step = from.y();
    state.stepCounts = counts;
    QCOMPARE(choosePPTMove(state, wanted.x(), wanted.y()), move);
}

// Going back one step within a slide needs no counts. From step 0 the target is the last step of
// the slide before, or its step 0 when the list does not reach that slide.
void TestPPTProtocol::stepBack_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<QPoint>("target");

    QTest::newRow("within slide") << QPoint(3, 2) << QVector<int>{0, 4, 2} << QPoint(3, 1);
    QTest::newRow("to last step of previous") << QPoint(3, 0) << QVector<int>{0, 4, 2} << QPoint(2, 4);
    // The list covers slide 1 only, so slide 2's last step is unknown and the target falls back to
    // step 0.
    QTest::newRow("previous not told") << QPoint(3, 0) << QVector<int>{0} << QPoint(2, 0);
    QTest::newRow("no counts at all") << QPoint(2, 0) << QVector<int>{} << QPoint(1, 0);
}

void TestPPTProtocol::stepBack()
{
    QFETCH(QPoint, from);
    QFETCH(QVector<int>, counts);
    QFETCH(QPoint, target);
    PPTMoveState state;
    state.slide = from.x();
    state.step = from.y();
    state.stepCounts = counts;
    QCOMPARE(pptStepBackTarget(state), target);
}

// The page keeps its ratio, takes the largest size that fits the frame and is centred in it. For
// 1001 x 1000 at 16:9 the height is 1001 * 9 / 16 = 563, and the top is (1000 - 563) / 2 = 218.
void TestPPTProtocol::layout_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("exact 16:9") << QSize(1600, 900) << QSize(1280, 720) << QRect(0, 0, 1600, 900);
    // The height limits here: 900 * 16 / 9 = 1600 wide, leaving (2000 - 1600) / 2 = 200 on each
    // side. In the next row the width limits, and the 300 spare pixels are split above and below.
    QTest::newRow("wide frame") << QSize(2000, 900) << QSize(1280, 720) << QRect(200, 0, 1600, 900);
    QTest::newRow("tall frame") << QSize(1600, 1200) << QSize(1280, 720) << QRect(0, 150, 1600, 900);
    QTest::newRow("4:3 page") << QSize(1600, 900) << QSize(1024, 768) << QRect(200, 0, 1200, 900);
    // If either side of the page is 0 its ratio is meaningless and could lead to a division by
    // zero, so 16:9 is used.
    QTest::newRow("zero width is 16:9") << QSize(1600, 1200) << QSize(0, 768) << QRect(0, 150, 1600, 900);
    QTest::newRow("zero height is 16:9") << QSize(2000, 900) << QSize(1024, 0) << QRect(200, 0, 1600, 900);
    // Integer division truncates.
    QTest::newRow("truncating") << QSize(1001, 1000) << QSize(16, 9) << QRect(0, 218, 1001, 563);
    QTest::newRow("empty frame") << QSize(0, 0) << QSize(16, 9) << QRect(0, 0, 0, 0);
}

void TestPPTProtocol::layout()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, page);
    QFETCH(QRect, rect);
    QCOMPARE(layoutPPTPage(frame, page), rect);
}

// fired is what has already run here, and incoming is the full queue as it should be. If fired is
// a prefix of incoming, only the remainder runs; otherwise the page is rebuilt and run holds the
// whole incoming queue.
void TestPPTProtocol::queueMerge_data()
{
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<bool>("rebuild");
    QTest::addColumn<QStringList>("run");

    QTest::newRow("prefix runs the rest") << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << false
                                          << QStringList{"c"};
    QTest::newRow("differs") << QStringList{"a", "x"} << QStringList{"a", "b", "c"} << true
                             << QStringList{"a", "b", "c"};
    // Having run more than the queue holds also forces a rebuild, although everything in the queue
    // matches.
    QTest::newRow("longer here") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b", "c"} << true
                                 << QStringList{"a", "b", "c"};
    QTest::newRow("same") << QStringList{"a", "b"} << QStringList{"a", "b"} << false << QStringList{};
    QTest::newRow("same length differs") << QStringList{"a", "b"} << QStringList{"b", "a"} << true
                                         << QStringList{"b", "a"};
    // Repeats are kept and both run, so entries must be compared by position and never merged as a
    // set.
    QTest::newRow("nothing fired") << QStringList{} << QStringList{"a", "a"} << false << QStringList{"a", "a"};
    // Nothing is left to run, but the rebuild is still required because "a" has already fired.
    QTest::newRow("empty incoming") << QStringList{"a"} << QStringList{} << true << QStringList{};
}

void TestPPTProtocol::queueMerge()
{
    QFETCH(QStringList, fired);
    QFETCH(QStringList, incoming);
    QFETCH(bool, rebuild);
    QFETCH(QStringList, run);
    const PPTH5QueueMerge m = mergePPTH5Queue(fired.toVector(), incoming.toVector());
    QCOMPARE(m.rebuild, rebuild);
    QCOMPARE(QStringList(m.run.toList()), run);
}

void TestPPTProtocol::scriptLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "/html/body/div[2]";
    QTest::newRow("quote") << R"(//a[@id="x"]")";
    // Pasted in without escaping, this would end the string, call alert and open a new string,
    // leaving a script that still parses.
    QTest::newRow("quote breaking out") << R"("); alert(1); (")";
    // The text ends in a backslash and a quote. Escaping only the quote would give two backslashes
    // and a bare quote, which closes the string early, so backslashes must be escaped too.
    QTest::newRow("backslash") << R"(a\b\\c\")";
    // An HTML parser ends a script element at this tag even inside a JavaScript string, so the
    // literal must not contain the sequence "</".
    QTest::newRow("script end") << "</script><script>alert(1)</script>";
    // Older JavaScript engines treat U+2028 and U+2029 as line ends, which makes them a syntax
    // error inside a string literal.
    QTest::newRow("line separators") << QStringLiteral("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c";
    QTest::newRow("newlines and controls") << QStringLiteral("a\nb\r\tc") + QChar(0x01);
    QTest::newRow("chinese") << QStringLiteral("第一页");
    QTest::newRow("empty") << QString();
}

void TestPPTProtocol::scriptLiteral()
{
    QFETCH(QString, text);
    const QString literal = pptScriptLiteral(text);
    QVERIFY(!literal.contains(QLatin1String("</")));
    QVERIFY(!literal.contains(QChar(0x2028)));
    QVERIFY(!literal.contains(QChar(0x2029)));
    QVERIFY(!literal.contains(QLatin1Char('\n')));

    // A page's engine reads back exactly the text, and nothing runs around it.
    QJSEngine engine;
    engine.globalObject().setProperty("seen", QJSValue(QString()));
    // Records its argument, so the text can be compared after a full trip through escaping and
    // evaluation.
    engine.evaluate("function activeClick(x) { seen = x; }");
    // Any text that breaks out of its literal and reaches alert makes the evaluation fail, which
    // the isError() check then reports.
    engine.evaluate("function alert() { throw new Error('ran'); }");
    const QJSValue result = engine.evaluate(pptActiveClickScript(text));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(engine.globalObject().property("seen").toString(), text);

    // QJSEngine is a bare engine without a browser's window object, so one is created with just
    // the function that the script calls.
    engine.evaluate("var media = []; window = { SetMediaState: function (i, p, s) { media = [i, p, s]; } };");
    // Sends the same text through the second script builder. The flag must arrive as the number 1,
    // and 3500 milliseconds as 3.5 seconds.
    const QJSValue r2 = engine.evaluate(pptSetMediaStateScript(text, true, 3500));
    QVERIFY2(!r2.isError(), qPrintable(r2.toString()));
    QCOMPARE(engine.evaluate("media[0]").toString(), text);
    QCOMPARE(engine.evaluate("media[1]").toInt(), 1);
    QCOMPARE(engine.evaluate("media[2]").toNumber(), 3.5);
}

// Compares the exact script text, since the page is driven by these function names and argument
// orders.
void TestPPTProtocol::scripts()
{
    QCOMPARE(pptGotoStepScript(4, 1), QStringLiteral("window.GotoStep(1, 4, 1)"));
    QCOMPARE(pptNextScript(), QStringLiteral("Presentation.Next()"));
    QCOMPARE(pptPrevScript(), QStringLiteral("Presentation.Prev()"));
    QCOMPARE(pptClickCountScript(6), QStringLiteral("Presentation.ClickCount(6)"));
    QCOMPARE(pptRunTriggerScript(7), QStringLiteral("Presentation.RunTrigger(7)"));
    // Milliseconds become seconds without needless decimals: 3000 is written as 3. The longer
    // value below, 1234.567 seconds, is shortened to 1234.57.
    QCOMPARE(pptSetMediaStateScript("m", false, 3000), QStringLiteral(R"(window.SetMediaState("m", 0, 3))"));
    // Six significant digits.
    QCOMPARE(pptSetMediaStateScript("m", true, 1234567), QStringLiteral(R"(window.SetMediaState("m", 1, 1234.57))"));
    QCOMPARE(pptActiveClickScript("a"), QStringLiteral(R"(activeClick("a"))"));
}

// Permission depends on the control type, the flag bits, the sender's identity and the sender's
// state bits. Play and pause are for the teacher alone, while triggers are also open to an
// assistant and to a student whose board bit is set.
void TestPPTProtocol::controlSender_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flag");
    QTest::addColumn<uint>("identity");
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("allowed");

    // These are uint to match the columns, as are the 0u values below; QtTest rejects row data
    // whose type differs from its column's.
    const uint teacher = 9, assistant = 12, student = 6, board = 16, mic = 1;
    QTest::newRow("teacher play") << 30 << 1 << teacher << 0u << true;
    QTest::newRow("teacher pause") << 30 << 2 << teacher << 0u << true;
    QTest::newRow("assistant play") << 30 << 1 << assistant << 0u << false;
    QTest::newRow("authorised student pause") << 30 << 2 << student << board << false;
    // Flag 5 is 1 + 4, play and trigger together. The stricter play rule decides, so adding the
    // trigger bit cannot open up media control for a student.
    QTest::newRow("student media and trigger bits") << 30 << 5 << student << board << false;
    QTest::newRow("teacher trigger") << 30 << 4 << teacher << 0u << true;
    QTest::newRow("assistant trigger") << 30 << 4 << assistant << 0u << true;
    QTest::newRow("authorised student trigger") << 30 << 4 << student << board << true;
    // A state that is merely non-zero is not enough; the board bit itself has to be set.
    QTest::newRow("student trigger") << 30 << 4 << student << mic << false;
    QTest::newRow("student html trigger") << 31 << 0 << student << 0u << false;
    QTest::newRow("authorised student html trigger") << 31 << 0 << student << board << true;
    QTest::newRow("assistant queue") << 32 << 0 << assistant << 0u << true;
    QTest::newRow("student queue") << 32 << 0 << student << 0u << false;
    // The board bit helps only a known identity; it does not admit identity 3.
    QTest::newRow("unknown identity") << 31 << 0 << 3u << board << false;
    // Types outside this set of controls are refused even for the teacher.
    QTest::newRow("other type") << 13 << 0 << teacher << 0u << false;
}

void TestPPTProtocol::controlSender()
{
    QFETCH(int, type);
    QFETCH(int, flag);
    QFETCH(uint, identity);
    QFETCH(uint, state);
    QFETCH(bool, allowed);
    QCOMPARE(pptControlSenderAllowed(type, flag, identity, state), allowed);
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestPPTProtocol)
#include "tst_pptprotocol.moc"
