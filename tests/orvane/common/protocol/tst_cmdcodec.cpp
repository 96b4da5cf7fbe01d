/*
 * Pins down the command text format from both sides, byte for byte. golden builds commands with
 * factories, serialises them, compares the text and parses it back; parsedText feeds in texts and
 * serialises the parser's answer, so that what was read shows as text. The remaining tests look at
 * what this loop does not show: fields that are parsed but not written, the chat byte limit, casts
 * to the wrong struct, malformed input, escaping and log lines. The tests share no state, so their
 * order does not matter.
 */
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"

#include <QtTest>

#include <functional>

using namespace OV;

using CmdFactory = std::function<std::shared_ptr<BaseCmd>()>;
// addColumn and QFETCH carry the factory in a QVariant, which needs the type known to the
// meta-type system.
Q_DECLARE_METATYPE(CmdFactory)

namespace {

// The text a parsed command serialises back to, or "<null>" when the parser refused the text.
QByteArray reparse(const QByteArray &text)
{
    // A null command is not passed on to serializeCmd, which would give an empty text; the marker
    // keeps a refusal readable in the failure output.
    const std::shared_ptr<BaseCmd> cmd = parseCmd(text);
    return cmd ? serializeCmd(cmd.get()) : QByteArrayLiteral("<null>");
}

// Wraps a fill function into a factory that makes a new T at each call, so a row holds a recipe
// and no shared object. Only the fields set in fill differ from the constructor's values, which is
// why the expected texts also pin those defaults.
template <class T, class Fill>
CmdFactory make(Fill fill)
{
    return [fill]() {
        auto c = std::make_shared<T>();
        fill(*c);
        return std::shared_ptr<BaseCmd>(c);
    };
}

template <class T>
CmdFactory plain()
{
    return [] { return std::shared_ptr<BaseCmd>(std::make_shared<T>()); };
}

// Sets the fields the board rows have in common. cw_id must stay 10, as boardHead in golden_data
// has it written out, and object_id is narrowed because the field is 16 bits wide.
template <class T>
void fillBoardCommon(T &e, int objectId, int z)
{
    e.cw_id = 10;
    e.object_id = qint16(objectId);
    e.z = z;
    e.creator_id = 9;
}

} // namespace

class TestCmdCodec : public QObject
{
    Q_OBJECT

private slots:
    void refusalsAreLogged_data();
    void refusalsAreLogged();
    void golden_data();
    void golden();
    void parsedText_data();
    void parsedText();
    void chatTextIsCutOnCharacterBoundary_data();
    void chatTextIsCutOnCharacterBoundary();
    void receivedOnlyPayloads();
    void envelopeFieldsComeFromTextNotConstructor();
    void liveFlagIsNeverCarried();
    void twoPointShapeWithWrongPointCount();
    void wrongDynamicTypeWritesNoPayload();
    void hostileTextsAreSafe_data();
    void hostileTextsAreSafe();
    void boardObjectIdMapsToKey();
    void stringsEscapeLikeQt_data();
    void stringsEscapeLikeQt();
};

// One row per command struct and sub-kind: the text it must serialise to (key order, compact
// form) and whether parsing that text must give the same command back.
void TestCmdCodec::golden_data()
{
    QTest::addColumn<CmdFactory>("factory");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("roundTrips");

    QTest::newRow("1 chat") << make<ChatEvent>([](ChatEvent &c) {
        c.uid = 7;
        c.setMsgText(QStringLiteral("hi \u4e2d [:3:]"));
    }) << QByteArray("{\"data\":{\"msg\":\"hi \xe4\xb8\xad [:3:]\",\"uid\":7},\"to_uid\":0,\"type\":1,\"ver\":1}")
       << true;
    QTest::newRow("2 handup") << make<HandupCmd>([](HandupCmd &c) {
        c.uid = 42;
        c.to_uid = 5;
    }) << QByteArray(R"({"data":{"uid":42},"to_uid":5,"type":2,"ver":1})") << true;
    QTest::newRow("3 window state") << make<WindowStateSyncCmd>([](WindowStateSyncCmd &c) { c.state = 3; })
                                    << QByteArray(R"({"data":{"state":3},"to_uid":0,"type":3,"ver":1})") << true;
    QTest::newRow("4 courseware meta") << make<CWMetaSyncCmd>([](CWMetaSyncCmd &c) {
        c.cw_id = 11;
        c.cw_zorder = 2;
        c.cw_type = 2;
        c.cw_flags = 1;
        c.uid = 9;
        c.cw_name = QStringLiteral("a.pdf");
        c.cw_netpath = QStringLiteral("n");
        c.cw_ori_url = QStringLiteral("o");
        c.cw_conv_url = QStringLiteral("c");
        c.cw_package_url = QStringLiteral("p");
        c.bookmark.append({3, QStringLiteral("intro")});
        c.bookmark.append({8, QString()});
    }) << QByteArray(R"({"data":{"bookmark":[{"desc":"intro","pos":3},{"desc":"","pos":8}],"cw_conv_url":"c","cw_flags":1,)"
                     R"("cw_id":11,"cw_name":"a.pdf","cw_netpath":"n","cw_ori_url":"o","cw_package_url":"p","cw_type":2,)"
                     R"("cw_zorder":2,"uid":9},"to_uid":0,"type":4,"ver":1})")
       << true;
    // In type 5 the ids stand in data next to cw_cmd_type, and what belongs to the kind goes into
    // detail. The kind comes from the constructor; the row does not set it.
    QTest::newRow("5.2 main view") << make<MainViewSyncCommand>([](MainViewSyncCommand &c) {
        c.cw_id = 10;
        c.cw_zorder = 1;
        c.pos = 5400;
    }) << QByteArray(R"({"data":{"cw_cmd_type":2,"cw_id":10,"cw_zorder":1,"detail":{"pos":5400}},"to_uid":0,"type":5,"ver":1})")
       << true;
    QTest::newRow("5.3 ppt") << make<PPTSyncCommand>([](PPTSyncCommand &c) {
        c.cw_id = 12;
        c.step = 2;
        c.slide = 3;
        c.flag = 1;
    }) << QByteArray(R"({"data":{"cw_cmd_type":3,"cw_id":12,"cw_zorder":0,"detail":{"flag":1,"slide":3,"step":2}},"to_uid":0,"type":5,"ver":1})")
       << true;
    // The constructor's -1 for slide and step is written out and read back. A text that leaves the
    // keys out reads 0 instead; parsedText_data has that case.
    QTest::newRow("5.3 ppt as constructed") << plain<PPTSyncCommand>()
        << QByteArray(R"({"data":{"cw_cmd_type":3,"cw_id":0,"cw_zorder":0,"detail":{"flag":0,"slide":-1,"step":-1}},"to_uid":0,"type":5,"ver":1})")
        << true;
    QTest::newRow("5.4 pdf") << make<PDFSyncCommand>([](PDFSyncCommand &c) {
        c.cw_id = 13;
        c.page = 4;
        c.offset = 120;
    }) << QByteArray(R"({"data":{"cw_cmd_type":4,"cw_id":13,"cw_zorder":0,"detail":{"offset":120,"page":4}},"to_uid":0,"type":5,"ver":1})")
       << true;
    // The row uses false because a missing or odd value reads as true: a writer that dropped the
    // key would not get the same command back.
    QTest::newRow("5.5 media not necessary") << make<MediaSyncCommand>([](MediaSyncCommand &c) {
        c.cw_id = 14;
        c.pos = 3000;
        c.flag = 1;
        c.necessary = false;
    }) << QByteArray(R"({"data":{"cw_cmd_type":5,"cw_id":14,"cw_zorder":0,"detail":{"flag":1,"necessary":false,"pos":3000}},"to_uid":0,"type":5,"ver":1})")
       << true;
    QTest::newRow("5.6 h5") << make<H5CWSyncCommand>([](H5CWSyncCommand &c) {
        c.cw_id = 15;
        c.total_page = 8;
        c.curr_page = 2;
    }) << QByteArray(R"({"data":{"cw_cmd_type":6,"cw_id":15,"cw_zorder":0,"detail":{"curr_page":2,"flag":0,"total_page":8}},"to_uid":0,"type":5,"ver":1})")
       << true;
    // A kind without a struct can be built from the base and is written with an empty detail, but
    // the parser refuses it, hence false.
    QTest::newRow("5.7 unknown kind") << make<CWStateSyncCmd>([](CWStateSyncCmd &c) {
        c.cw_cmd_type = 7;
        c.cw_id = 3;
        c.cw_zorder = 4;
    }) << QByteArray(R"({"data":{"cw_cmd_type":7,"cw_id":3,"cw_zorder":4,"detail":{}},"to_uid":0,"type":5,"ver":1})")
       << false;

    // Frame for the board rows filled by fillBoardCommon; only the inside of detail varies. The
    // tag row leaves cw_id at 0 and so has its text written out in full.
    const QByteArray boardHead = R"({"data":{"cw_cmd_type":1,"cw_id":10,"cw_zorder":0,"detail":{)";
    const QByteArray boardTail = R"(}},"to_uid":0,"type":5,"ver":1})";
    QTest::newRow("5.1 board tag") << make<BoardTagSyncEvent>([](BoardTagSyncEvent &e) {
        e.object_id = 100;
        e.creator_id = 9;
        e.base = 100;
        e.limit = 200;
    }) << QByteArray(R"({"data":{"cw_cmd_type":1,"cw_id":0,"cw_zorder":0,"detail":{"base":100,"creator_id":9,"limit":200,)"
                     R"("object_id":100,"object_type":0,"page":0,"z":0}},"to_uid":0,"type":5,"ver":1})")
       << true;
    // The quotes inside value come out escaped. width and height are not set and appear as 0:
    // fields at their default are not left out.
    QTest::newRow("5.1 board text") << make<BoardTextSyncEvent>([](BoardTextSyncEvent &e) {
        fillBoardCommon(e, 101, 3);
        e.page = 1;
        e.pos_x = 960;
        e.pos_y = 540;
        e.color = 2;
        e.value = QStringLiteral("Hello \"board\"");
        e.font_size = 24;
    }) << boardHead + R"("color":2,"creator_id":9,"font_size":24,"height":0,"object_id":101,"object_type":1,"page":1,)"
                      R"("pos_x":960,"pos_y":540,"value":"Hello \"board\"","width":0,"z":3)" + boardTail
       << true;
    QTest::newRow("5.1 board picture") << make<BoardPictureSyncEvent>([](BoardPictureSyncEvent &e) {
        fillBoardCommon(e, 102, 4);
        e.pos_x = 100;
        e.pos_y = 200;
        e.width = 1920;
        e.height = 1080;
        e.path = QStringLiteral("https://example.com/p.png");
        e.angle = 90;
    }) << boardHead + R"("angle":90,"creator_id":9,"height":1080,"object_id":102,"object_type":2,"page":0,)"
                      R"("path":"https://example.com/p.png","pos_x":100,"pos_y":200,"width":1920,"z":4)" + boardTail
       << true;
    // object_type is not set: the constructor makes a two-point shape, type 3. Its points are
    // written as point1 and point2, not as an array.
    QTest::newRow("5.1 board line") << make<BoardShapeSyncEvent>([](BoardShapeSyncEvent &e) {
        fillBoardCommon(e, 103, 5);
        e.type = 1;
        e.width = 2;
        e.style = 1;
        e.color = 1;
        e.points = {{0, 10, 20}, {0, 30, 40}};
    }) << boardHead + R"("color":1,"creator_id":9,"object_id":103,"object_type":3,"page":0,"point1":{"p":0,"x":10,"y":20},)"
                      R"("point2":{"p":0,"x":30,"y":40},"style":1,"type":1,"width":2,"z":5)" + boardTail
       << true;
    // The same struct with object_type 4 writes a points array instead. The five points carry p
    // values 0, 0, 1, 1, 2, and both the order and p have to survive.
    QTest::newRow("5.1 board polyline") << make<BoardShapeSyncEvent>([](BoardShapeSyncEvent &e) {
        fillBoardCommon(e, 104, 6);
        e.object_type = BoardObjectMultiPointShape;
        e.type = 52;
        e.width = 3;
        e.style = 2;
        e.color = 4;
        e.points = {{0, 1, 2}, {0, 3, 4}, {1, 5, 6}, {1, 7, 8}, {2, 9, 10}};
    }) << boardHead + R"("color":4,"creator_id":9,"object_id":104,"object_type":4,"page":0,"points":[{"p":0,"x":1,"y":2},)"
                      R"({"p":0,"x":3,"y":4},{"p":1,"x":5,"y":6},{"p":1,"x":7,"y":8},{"p":2,"x":9,"y":10}],"style":2,)"
                      R"("type":52,"width":3,"z":6)" + boardTail
       << true;
    QTest::newRow("5.1 board audio") << make<BoardAudioSyncEvent>([](BoardAudioSyncEvent &e) {
        fillBoardCommon(e, 105, 7);
        e.pos_x = 10;
        e.pos_y = 20;
        e.key = 2;
        e.pos = -1;
        e.time = 180;
        e.loop = true;
        e.name = QStringLiteral("song.mp3");
        e.url = QStringLiteral("https://example.com/a.mp3");
    }) << boardHead + R"("creator_id":9,"key":2,"loop":true,"name":"song.mp3","object_id":105,"object_type":5,"page":0,)"
                      R"("play":false,"pos":-1,"pos_x":10,"pos_y":20,"time":180,"url":"https://example.com/a.mp3","z":7)" + boardTail
       << true;
    QTest::newRow("5.1 board video") << make<BoardVideoSyncEvent>([](BoardVideoSyncEvent &e) {
        fillBoardCommon(e, 106, 8);
        e.pos_x = 30;
        e.pos_y = 40;
        e.key = 1;
        e.pos = 5000;
        e.time = 60;
        e.play = true;
        e.name = QStringLiteral("clip");
        e.url = QStringLiteral("https://example.com/v.mp4");
        e.icon = QStringLiteral("https://example.com/v.png");
    }) << boardHead + R"("creator_id":9,"icon":"https://example.com/v.png","key":1,"loop":false,"name":"clip","object_id":106,)"
                      R"("object_type":6,"page":0,"play":true,"pos":5000,"pos_x":30,"pos_y":40,"time":60,)"
                      R"("url":"https://example.com/v.mp4","z":8)" + boardTail
       << true;
    QTest::newRow("5.1 board player") << make<BoardPlayerSyncEvent>([](BoardPlayerSyncEvent &e) {
        fillBoardCommon(e, 107, 9);
        e.pos_x = 50;
        e.pos_y = 60;
        e.width = 6400;
        e.height = 3600;
        e.key = 2;
        e.time = 60;
        e.play = true;
        e.name = QStringLiteral("clip");
        e.url = QStringLiteral("u");
        e.mid = 106;
        e.max = true;
    }) << boardHead + R"("creator_id":9,"height":3600,"key":2,"loop":false,"max":true,"mid":106,"name":"clip","object_id":107,)"
                      R"("object_type":7,"page":0,"play":true,"pos":0,"pos_x":50,"pos_y":60,"time":60,"url":"u","width":6400,"z":9)" + boardTail
       << true;
    QTest::newRow("5.1 board sticker") << make<BoardStickerSyncEvent>([](BoardStickerSyncEvent &e) {
        fillBoardCommon(e, 108, 10);
        e.page = 2;
        e.type = 3;
        e.color = 5;
        e.width = 800;
        e.height = 800;
        e.pos_x = 70;
        e.pos_y = 80;
    }) << boardHead + R"("color":5,"creator_id":9,"height":800,"object_id":108,"object_type":8,"page":2,"pos_x":70,"pos_y":80,)"
                      R"("type":3,"width":800,"z":10)" + boardTail
       << true;
    // The multimedia base has no object type of its own: -1 is written, name is not, and the
    // parser refuses -1.
    QTest::newRow("5.1 bare multimedia") << make<BoardMultimediaSyncEvent>([](BoardMultimediaSyncEvent &e) {
        fillBoardCommon(e, 109, 11);
        e.name = QStringLiteral("never written");
    }) << boardHead + R"("creator_id":9,"object_id":109,"object_type":-1,"page":0,"z":11)" + boardTail << false;

    QTest::newRow("6 total") << make<CWTotalStateSyncCmd>([](CWTotalStateSyncCmd &c) { c.max_id = 17; })
                             << QByteArray(R"({"data":{"max_id":17},"to_uid":0,"type":6,"ver":1})") << true;
    QTest::newRow("7 praise") << make<PraiseCmd>([](PraiseCmd &c) { c.uid = 9; })
                              << QByteArray(R"({"data":{"uid":9},"to_uid":0,"type":7,"ver":1})") << true;
    QTest::newRow("8 report echo") << make<ReportEchoCmd>([](ReportEchoCmd &c) {
        c.uid = 9;
        c.to_uid = 9;
    }) << QByteArray(R"({"data":{"uid":9},"to_uid":9,"type":8,"ver":1})") << true;
    // The initialiser order is uid, x, y, index, state, width, height, while the text has the keys
    // sorted. The first entry's seven numbers all differ, so a swapped pair would show.
    QTest::newRow("9 camera layout") << make<UserCameraStateCmd>([](UserCameraStateCmd &c) {
        c.data.append({5, 9600, 5400, 1, 2, 300, 225});
        c.data.append({6, 0, 0, 2, 0, 300, 225});
    }) << QByteArray(R"({"data":{"data":[{"height":225,"index":1,"state":2,"uid":5,"width":300,"x":9600,"y":5400},)"
                     R"({"height":225,"index":2,"state":0,"uid":6,"width":300,"x":0,"y":0}]},"to_uid":0,"type":9,"ver":1})")
       << true;
    QTest::newRow("9 camera layout empty") << plain<UserCameraStateCmd>()
                                           << QByteArray(R"({"data":{"data":[]},"to_uid":0,"type":9,"ver":1})") << true;
    QTest::newRow("10 rotate stage") << make<RotateStageData>([](RotateStageData &c) {
        c.is_on = true;
        c.time = 30;
    }) << QByteArray(R"({"data":{"is_on":true,"time":30},"to_uid":0,"type":10,"ver":1})") << true;
    QTest::newRow("11 praise ranking") << plain<PraiseRankingData>()
                                       << QByteArray(R"({"data":{},"to_uid":0,"type":11,"ver":1})") << true;
    // With no payload to write, a plain BaseCmd gives the same bytes as the struct in the row
    // above.
    QTest::newRow("11 as plain BaseCmd") << CmdFactory([] { return std::make_shared<BaseCmd>(CmdPraiseRanking); })
                                         << QByteArray(R"({"data":{},"to_uid":0,"type":11,"ver":1})") << true;
    // With no flags set the multiple key is left out altogether, while an empty results list, as
    // in the next row, is still written as [].
    QTest::newRow("12 answer card") << make<AnswerCardSyncCmd>([](AnswerCardSyncCmd &c) {
        c.options = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        c.results = QStringList{QStringLiteral("B")};
    }) << QByteArray(R"({"data":{"options":["A","B","C"],"results":["B"],"type":0},"to_uid":0,"type":12,"ver":1})") << true;
    QTest::newRow("12 answer card start with flags") << make<AnswerCardSyncCmd>([](AnswerCardSyncCmd &c) {
        c.options = QStringList{QStringLiteral("ABCD"), QStringLiteral("AB")};
        c.multiple = QVector<bool>{true, false};
    }) << QByteArray(R"({"data":{"multiple":[true,false],"options":["ABCD","AB"],"results":[],"type":0},"to_uid":0,"type":12,"ver":1})") << true;
    // 3000000000 does not fit a signed 32-bit integer. This uid is unsigned; a signed field would
    // show it as -1294967296.
    QTest::newRow("13 score, uid above 2^31") << make<ScoreSyncCmd>([](ScoreSyncCmd &c) {
        c.uid = 3000000000u;
        c.user_name = QStringLiteral("\u5c0f\u660e");
        c.item_url = QStringLiteral("https://example.com/g.png");
    }) << QByteArray("{\"data\":{\"item_url\":\"https://example.com/g.png\",\"uid\":3000000000,\"user_name\":\"\xe5\xb0\x8f\xe6\x98\x8e\"},"
                     "\"to_uid\":0,\"type\":13,\"ver\":1}")
       << true;
    QTest::newRow("20 gadget destroy") << make<GadgetDestroyCmd>([](GadgetDestroyCmd &c) { c.type = 2; })
                                       << QByteArray(R"({"data":{"type":2},"to_uid":0,"type":20,"ver":1})") << true;
    QTest::newRow("21 dice") << make<DiceGadgetPlayCmd>([](DiceGadgetPlayCmd &c) { c.number = 255; })
                             << QByteArray(R"({"data":{"number":255},"to_uid":0,"type":21,"ver":1})") << true;
    QTest::newRow("22 race start") << make<RaceGadgetStartCmd>([](RaceGadgetStartCmd &c) {
        c.uid = 9;
        c.student = 1;
    }) << QByteArray(R"({"data":{"student":1,"uid":9},"to_uid":0,"type":22,"ver":1})") << true;
    QTest::newRow("23 race finish, nobody") << make<RaceGadgetFinishCmd>([](RaceGadgetFinishCmd &c) { c.uid = -1; })
                                            << QByteArray(R"({"data":{"uid":-1},"to_uid":0,"type":23,"ver":1})") << true;
    QTest::newRow("24 timer") << make<TimerGadgetStartCmd>([](TimerGadgetStartCmd &c) { c.time = 300; })
                              << QByteArray(R"({"data":{"time":300},"to_uid":0,"type":24,"ver":1})") << true;
    QTest::newRow("30 ppt trigger") << make<PPTTriggerSyncCommand>([](PPTTriggerSyncCommand &c) {
        c.cw_id = 12;
        c.element_id = QStringLiteral("shape3");
        c.flag = 1;
        c.value = 2;
    }) << QByteArray(R"({"data":{"cw_id":12,"element_id":"shape3","flag":1,"value":2},"to_uid":0,"type":30,"ver":1})") << true;
    QTest::newRow("30 ppt trigger as constructed") << plain<PPTTriggerSyncCommand>()
        << QByteArray(R"({"data":{"cw_id":-1,"element_id":"","flag":0,"value":0},"to_uid":0,"type":30,"ver":1})") << true;
    QTest::newRow("31 h5 trigger") << make<PPTH5TriggerSyncCommand>([](PPTH5TriggerSyncCommand &c) {
        c.xpath = QStringLiteral("/html/body/div[2]");
        c.cw_id = 12;
    }) << QByteArray(R"({"data":{"cw_id":12,"xpath":"/html/body/div[2]"},"to_uid":0,"type":31,"ver":1})") << true;
    QTest::newRow("31 h5 trigger as constructed") << plain<PPTH5TriggerSyncCommand>()
        << QByteArray(R"({"data":{"cw_id":-1,"xpath":""},"to_uid":0,"type":31,"ver":1})") << true;
    QTest::newRow("32 h5 queue trigger") << make<PPTH5QueueTriggerSyncCommand>([](PPTH5QueueTriggerSyncCommand &c) {
        c.xpaths = {QStringLiteral("/a"), QStringLiteral("/b")};
        c.cw_id = 12;
    }) << QByteArray(R"({"data":{"cw_id":12,"xpaths":["/a","/b"]},"to_uid":0,"type":32,"ver":1})") << true;
    QTest::newRow("40 answer sheet user") << make<AnswerSheetUserCmd>([](AnswerSheetUserCmd &c) {
        c.id = 9;
        c.page = 3;
    }) << QByteArray(R"({"data":{"id":9,"page":3},"to_uid":0,"type":40,"ver":1})") << true;
    QTest::newRow("41 answer sheet board") << make<AnswerSheetBoardCmd>([](AnswerSheetBoardCmd &c) { c.boardId = 1000; })
                                           << QByteArray(R"({"data":{"boardId":1000},"to_uid":0,"type":41,"ver":1})") << true;
    QTest::newRow("42 answer sheet action") << make<AnswerSheetActionCmd>([](AnswerSheetActionCmd &c) {
        c.page = 3;
        c.action = 2;
    }) << QByteArray(R"({"data":{"action":2,"page":3},"to_uid":0,"type":42,"ver":1})") << true;
    // The payload is read but not written, so data stays empty and both values are lost on the
    // way. The row still counts as a round trip because golden compares texts and struct types
    // only; receivedOnlyPayloads checks the reading.
    QTest::newRow("43 away state, never written") << make<UserAFKStateChangedCmd>([](UserAFKStateChangedCmd &c) {
        c.uid = 9;
        c.state = 1;
    }) << QByteArray(R"({"data":{},"to_uid":0,"type":43,"ver":1})") << true;
    QTest::newRow("44 team competition") << make<PKMetaSyncCmd>([](PKMetaSyncCmd &c) {
        c.groups = {{0, 0}, {1, 3}};
    }) << QByteArray(R"({"data":{"available":true,"groups":[{"id":0,"praise_count":0},{"id":1,"praise_count":3}],)"
                     R"("user_info_length":7},"to_uid":0,"type":44,"ver":1})")
       << true;
    QTest::newRow("45 device authorisation, never written")
        << make<UserDeviceAuthorizationStateCmd>([](UserDeviceAuthorizationStateCmd &c) { c.state_bits = 0x41; })
        << QByteArray(R"({"data":{},"to_uid":0,"type":45,"ver":1})") << true;
    QTest::newRow("46 pre-open camera") << plain<PreOpenCameraCmd>()
                                        << QByteArray(R"({"data":{},"to_uid":0,"type":46,"ver":1})") << true;
    // A plain BaseCmd can carry a number that has no struct. It is written as a bare envelope and
    // refused when it comes back.
    QTest::newRow("14 unused type") << CmdFactory([] { return std::make_shared<BaseCmd>(14); })
                                    << QByteArray(R"({"data":{},"to_uid":0,"type":14,"ver":1})") << false;
}

void TestCmdCodec::golden()
{
    QFETCH(CmdFactory, factory);
    QFETCH(QByteArray, text);
    QFETCH(bool, roundTrips);

    const std::shared_ptr<BaseCmd> cmd = factory();
    const QByteArray before = serializeCmd(cmd.get());
    QCOMPARE(before, text);
    QCOMPARE(serializeCmd(cmd.get()), before); // serialising leaves the command alone
    // The text is also Qt's own canonical compact form of itself.
    QCOMPARE(QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact), text);

    const std::shared_ptr<BaseCmd> parsed = parseCmd(text);
    if (!roundTrips) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed->type, cmd->type);
    // typeid looks at the dynamic type through a reference to a polymorphic base. A row built as a
    // plain BaseCmd is let through, since there the parser may answer with a more specific struct.
    const BaseCmd &built = *cmd;
    const BaseCmd &got = *parsed;
    if (typeid(built) != typeid(BaseCmd))
        QVERIFY2(typeid(got) == typeid(built), typeid(got).name());
    // Writing the parsed command again compares its written fields at once, so no row needs its
    // own list of field checks.
    QCOMPARE(serializeCmd(parsed.get()), text);
}

// What a received text turns into, written back as text so every field shows; "<null>" is a
// refusal.
void TestCmdCodec::parsedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("result");

    const QByteArray null("<null>");
    // The first rows are no JSON objects or have no usable type. The type has to be a number: "2"
    // is not converted, and null is no better than a missing key.
    QTest::newRow("empty object") << QByteArray("{}") << null;
    QTest::newRow("array") << QByteArray("[]") << null;
    QTest::newRow("empty text") << QByteArray() << null;
    QTest::newRow("scalar") << QByteArray("2") << null;
    QTest::newRow("malformed") << QByteArray(R"({"type":2,)") << null;
    QTest::newRow("type as text") << QByteArray(R"({"type":"2"})") << null;
    QTest::newRow("type null") << QByteArray(R"({"type":null})") << null;
    // Numbers that name no struct. 14, 25, 33 and 47 each come right after a run of known types (1
    // to 13, 20 to 24, 30 to 32, 40 to 46), so a range check that is one too wide fails here.
    QTest::newRow("type 0") << QByteArray(R"({"type":0})") << null;
    QTest::newRow("type -1") << QByteArray(R"({"type":-1})") << null;
    QTest::newRow("type 14") << QByteArray(R"({"type":14})") << null;
    QTest::newRow("type 25") << QByteArray(R"({"type":25})") << null;
    QTest::newRow("type 33") << QByteArray(R"({"type":33})") << null;
    QTest::newRow("type 47") << QByteArray(R"({"type":47})") << null;
    QTest::newRow("type 1e300") << QByteArray(R"({"type":1e300})") << null;

    // A constructed command has ver 1, but a text without the key reads 0: the constructor's value
    // is not used for what the sender left out.
    QTest::newRow("type only: ver reads 0")
        << QByteArray(R"({"type":2})") << QByteArray(R"({"data":{"uid":0},"to_uid":0,"type":2,"ver":0})");
    QTest::newRow("with white space")
        << QByteArray(" {\n \"ver\" : 1 , \"type\" : 7 , \"data\" : { \"uid\" : 3 } }\n")
        << QByteArray(R"({"data":{"uid":3},"to_uid":0,"type":7,"ver":1})");
    // A data value that is not an object counts as absent, which makes uid 0. The envelope is
    // still read: to_uid stays 4.
    QTest::newRow("data not an object")
        << QByteArray(R"({"type":2,"data":[1,2],"to_uid":4})") << QByteArray(R"({"data":{"uid":0},"to_uid":4,"type":2,"ver":0})");
    QTest::newRow("repeated key keeps the last")
        << QByteArray(R"({"type":2,"ver":1,"data":{"uid":1},"data":{"uid":5}})")
        << QByteArray(R"({"data":{"uid":5},"to_uid":0,"type":2,"ver":1})");
    QTest::newRow("uid as text") << QByteArray(R"({"type":2,"data":{"uid":"7"}})")
                                 << QByteArray(R"({"data":{"uid":0},"to_uid":0,"type":2,"ver":0})");
    // Towards zero, for the type as well: 2.9 picks struct 2, and -7.9 becomes -7, not -8.
    QTest::newRow("fractions truncate")
        << QByteArray(R"({"type":2.9,"data":{"uid":-7.9},"ver":1})") << QByteArray(R"({"data":{"uid":-7},"to_uid":0,"type":2,"ver":1})");
    QTest::newRow("envelope of wrong types")
        << QByteArray(R"({"type":2,"to_uid":"x","ver":true})") << QByteArray(R"({"data":{"uid":0},"to_uid":0,"type":2,"ver":0})");
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1; 4294967295 has 32 bits set and reads -1 in
    // a signed field.
    QTest::newRow("32-bit field keeps low bits")
        << QByteArray(R"({"type":2,"ver":4294967297,"data":{"uid":4294967295}})")
        << QByteArray(R"({"data":{"uid":-1},"to_uid":0,"type":2,"ver":1})");
    // A double holds each whole number exactly only up to 2^53, about 9.007 * 10^15. 10^16 + 1
    // lies above that and reads 0 rather than a nearby value.
    QTest::newRow("beyond 2^53 reads 0")
        << QByteArray(R"({"type":2,"ver":1,"data":{"uid":10000000000000001}})") << QByteArray(R"({"data":{"uid":0},"to_uid":0,"type":2,"ver":1})");
    // Still a valid double, so the text is accepted and only the field is lost. 1e400, the huge
    // number further down, fits no double and costs the whole text.
    QTest::newRow("out of 64-bit range reads 0")
        << QByteArray(R"({"type":2,"ver":1,"data":{"uid":1e300}})") << QByteArray(R"({"data":{"uid":0},"to_uid":0,"type":2,"ver":1})");

    // 300 - 256 = 44. Narrowing takes the low bits and does not clamp to 255.
    QTest::newRow("dice 300 keeps low 8 bits")
        << QByteArray(R"({"type":21,"ver":1,"data":{"number":300}})") << QByteArray(R"({"data":{"number":44},"to_uid":0,"type":21,"ver":1})");
    QTest::newRow("dice -1")
        << QByteArray(R"({"type":21,"ver":1,"data":{"number":-1}})") << QByteArray(R"({"data":{"number":255},"to_uid":0,"type":21,"ver":1})");
    QTest::newRow("race student 257")
        << QByteArray(R"({"type":22,"ver":1,"data":{"student":257,"uid":1}})")
        << QByteArray(R"({"data":{"student":1,"uid":1},"to_uid":0,"type":22,"ver":1})");
    // The score uid is unsigned: the number that gives -1 in a hand-up keeps its value here.
    QTest::newRow("score uid 2^32-1")
        << QByteArray(R"({"type":13,"ver":1,"data":{"uid":4294967295}})")
        << QByteArray(R"({"data":{"item_url":"","uid":4294967295,"user_name":""},"to_uid":0,"type":13,"ver":1})");
    // A number is no flag: 1 leaves is_on at its fallback, false.
    QTest::newRow("rotate is_on as number")
        << QByteArray(R"({"type":10,"ver":1,"data":{"is_on":1,"time":5}})")
        << QByteArray(R"({"data":{"is_on":false,"time":5},"to_uid":0,"type":10,"ver":1})");
    QTest::newRow("ranking ignores data")
        << QByteArray(R"({"type":11,"ver":1,"data":{"x":1}})") << QByteArray(R"({"data":{},"to_uid":0,"type":11,"ver":1})");
    // Elements that are not text become empty strings and are not skipped, so later options would
    // keep their positions. results is a string, not an array, and gives an empty list.
    QTest::newRow("answer card odd elements")
        << QByteArray(R"({"type":12,"ver":1,"data":{"options":["A",1,null,{}],"results":"B"}})")
        << QByteArray(R"({"data":{"options":["A","","",""],"results":[],"type":0},"to_uid":0,"type":12,"ver":1})");
    QTest::newRow("queue trigger odd elements")
        << QByteArray(R"({"type":32,"ver":1,"data":{"xpaths":[7,"/a"]}})")
        << QByteArray(R"({"data":{"cw_id":0,"xpaths":["","/a"]},"to_uid":0,"type":32,"ver":1})");
    QTest::newRow("h5 trigger without cw_id reads 0")
        << QByteArray(R"({"type":31,"ver":1,"data":{}})") << QByteArray(R"({"data":{"cw_id":0,"xpath":""},"to_uid":0,"type":31,"ver":1})");

    // The fallbacks differ by field: available is true when absent, as constructed, while
    // user_info_length reads 0 and not the constructor's 7.
    QTest::newRow("team competition empty")
        << QByteArray(R"({"type":44,"ver":1})")
        << QByteArray(R"({"data":{"available":true,"groups":[],"user_info_length":0},"to_uid":0,"type":44,"ver":1})");
    // available is 1, no real flag, so it falls back to true, where is_on in the rotation row
    // falls back to false. A group without an id gets -1, and the 5, no object at all, still
    // yields a group with id -1 and count 0.
    QTest::newRow("team competition odd groups")
        << QByteArray(R"({"type":44,"ver":1,"data":{"available":1,"groups":[{"praise_count":2},5],"user_info_length":7}})")
        << QByteArray(R"({"data":{"available":true,"groups":[{"id":-1,"praise_count":2},{"id":-1,"praise_count":0}],)"
                      R"("user_info_length":7},"to_uid":0,"type":44,"ver":1})");
    QTest::newRow("team competition unavailable")
        << QByteArray(R"({"type":44,"ver":1,"data":{"available":false}})")
        << QByteArray(R"({"data":{"available":false,"groups":[],"user_info_length":0},"to_uid":0,"type":44,"ver":1})");

    QTest::newRow("meta without bookmark")
        << QByteArray(R"({"type":4,"ver":1,"data":{"cw_id":11}})")
        << QByteArray(R"({"data":{"bookmark":[],"cw_conv_url":"","cw_flags":0,"cw_id":11,"cw_name":"","cw_netpath":"",)"
                      R"("cw_ori_url":"","cw_package_url":"","cw_type":0,"cw_zorder":0,"uid":0},"to_uid":0,"type":4,"ver":1})");
    // The "x" is not skipped: it becomes a blank bookmark, so two elements in give two out.
    QTest::newRow("bookmark without desc")
        << QByteArray(R"({"type":4,"ver":1,"data":{"bookmark":[{"pos":1},"x"]}})")
        << QByteArray(R"({"data":{"bookmark":[{"desc":"","pos":1},{"desc":"","pos":0}],"cw_conv_url":"","cw_flags":0,"cw_id":0,)"
                      R"("cw_name":"","cw_netpath":"","cw_ori_url":"","cw_package_url":"","cw_type":0,"cw_zorder":0,"uid":0},)"
                      R"("to_uid":0,"type":4,"ver":1})");
    QTest::newRow("camera layout without entries")
        << QByteArray(R"({"type":9,"ver":1})") << QByteArray(R"({"data":{"data":[]},"to_uid":0,"type":9,"ver":1})");
    QTest::newRow("camera entry with uid only")
        << QByteArray(R"({"type":9,"ver":1,"data":{"data":[{"uid":5}]}})")
        << QByteArray(R"({"data":{"data":[{"height":0,"index":0,"state":0,"uid":5,"width":0,"x":0,"y":0}]},"to_uid":0,"type":9,"ver":1})");

    // Type 5 needs a kind as well. A missing one is refused just as the unknown one in the next
    // row is.
    QTest::newRow("state without kind") << QByteArray(R"({"type":5,"data":{"cw_id":3}})") << null;
    QTest::newRow("state kind 7") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":7,"detail":{}}})") << null;
    QTest::newRow("ppt with empty detail reads 0 not -1")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":3,"cw_id":12,"detail":{}}})")
        << QByteArray(R"({"data":{"cw_cmd_type":3,"cw_id":12,"cw_zorder":0,"detail":{"flag":0,"slide":0,"step":0}},"to_uid":0,"type":5,"ver":1})");
    // necessary falls back to true both when it is missing and, in the next row, when it is the
    // number 0; it takes a real false to switch it off.
    QTest::newRow("media without necessary")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":5,"detail":{"pos":9}}})")
        << QByteArray(R"({"data":{"cw_cmd_type":5,"cw_id":0,"cw_zorder":0,"detail":{"flag":0,"necessary":true,"pos":9}},"to_uid":0,"type":5,"ver":1})");
    QTest::newRow("media necessary as number")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":5,"detail":{"necessary":0}}})")
        << QByteArray(R"({"data":{"cw_cmd_type":5,"cw_id":0,"cw_zorder":0,"detail":{"flag":0,"necessary":true,"pos":0}},"to_uid":0,"type":5,"ver":1})");
    // The cw_id in detail is ignored: 3 is taken from data, and 99 appears nowhere in the result.
    QTest::newRow("ids come from data, not detail")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":2,"cw_id":3,"cw_zorder":4,"detail":{"cw_id":99,"pos":1}}})")
        << QByteArray(R"({"data":{"cw_cmd_type":2,"cw_id":3,"cw_zorder":4,"detail":{"pos":1}},"to_uid":0,"type":5,"ver":1})");

    const QByteArray boardHead = R"({"data":{"cw_cmd_type":1,"cw_id":0,"cw_zorder":0,"detail":{)";
    const QByteArray boardTail = R"(}},"to_uid":0,"type":5,"ver":1})";
    QTest::newRow("board object type 9") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":1,"detail":{"object_type":9}}})") << null;
    QTest::newRow("board object type -1") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":1,"detail":{"object_type":-1}}})") << null;
    // Cut to 8 bits, 256 would be 0 and pass for a tag, so the full number has to be checked
    // before any narrowing.
    QTest::newRow("board object type 256 is not a tag")
        << QByteArray(R"({"type":5,"data":{"cw_cmd_type":1,"detail":{"object_type":256}}})") << null;
    // A missing detail reads like an empty one: object_type becomes 0, which is a valid type, so
    // this builds a tag with its fields at 0.
    QTest::newRow("board without detail is a tag")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1}})")
        << boardHead + R"("base":0,"creator_id":0,"limit":0,"object_id":0,"object_type":0,"page":0,"z":0)" + boardTail;
    // font_size keeps 8 bits, 300 - 256 = 44, whereas color is signed and -1 stays -1.
    QTest::newRow("text font_size 300")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":1,"font_size":300,"color":-1}}})")
        << boardHead + R"("color":-1,"creator_id":0,"font_size":44,"height":0,"object_id":0,"object_type":1,"page":0,)"
                       R"("pos_x":0,"pos_y":0,"value":"","width":0,"z":0)" + boardTail;
    // Signed 16-bit fields: 70000 - 65536 = 4464, and 40000 - 65536 = -25536. An oversized picture
    // comes out small or negative instead of being refused.
    QTest::newRow("picture width 70000")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":2,"width":70000,"height":40000}}})")
        << boardHead + R"("angle":0,"creator_id":0,"height":-25536,"object_id":0,"object_type":2,"page":0,"path":"",)"
                       R"("pos_x":0,"pos_y":0,"width":4464,"z":0)" + boardTail;
    QTest::newRow("audio loop as number")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":5,"loop":1,"play":"true"}}})")
        << boardHead + R"("creator_id":0,"key":0,"loop":false,"name":"","object_id":0,"object_type":5,"page":0,)"
                       R"("play":false,"pos":0,"pos_x":0,"pos_y":0,"time":0,"url":"","z":0)" + boardTail;
    // Each point falls back on its own: point1 is missing and becomes 0, 0, while point2 keeps its
    // x of 5 and gets y 0.
    QTest::newRow("line without points gets two origins")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":3,"point2":{"x":5}}}})")
        << boardHead + R"("color":0,"creator_id":0,"object_id":0,"object_type":3,"page":0,"point1":{"p":0,"x":0,"y":0},)"
                       R"("point2":{"p":0,"x":5,"y":0},"style":0,"type":0,"width":0,"z":0)" + boardTail;
    // The element 2 is no object but still counts as a point at the origin, so the number of
    // points stays that of the array.
    QTest::newRow("polyline odd points")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":4,"points":[{"x":1},2]}}})")
        << boardHead + R"("color":0,"creator_id":0,"object_id":0,"object_type":4,"page":0,)"
                       R"("points":[{"p":0,"x":1,"y":0},{"p":0,"x":0,"y":0}],"style":0,"type":0,"width":0,"z":0)" + boardTail;
    // 40000 - 65536 = -25536 and 65537 - 65536 = 1. The negative id still leads to the right store
    // key, which boardObjectIdMapsToKey checks.
    QTest::newRow("object id and page keep 16 bits")
        << QByteArray(R"({"type":5,"ver":1,"data":{"cw_cmd_type":1,"detail":{"object_type":0,"object_id":40000,"page":65537}}})")
        << boardHead + R"("base":0,"creator_id":0,"limit":0,"object_id":-25536,"object_type":0,"page":1,"z":0)" + boardTail;
}

void TestCmdCodec::parsedText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, result);
    QCOMPARE(reparse(text), result);
}

void TestCmdCodec::chatTextIsCutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    const QString ascii300(300, QLatin1Char('a'));
    QTest::newRow("300 ascii") << ascii300 << ascii300.left(255);
    QTest::newRow("255 ascii kept whole") << ascii300.left(255) << ascii300.left(255);
    // 254 ASCII bytes, then a two-byte character that would straddle the limit.
    QTest::newRow("two-byte at the cut") << ascii300.left(254) + QStringLiteral("\u00e9") << ascii300.left(254);
    const QString han86(86, QChar(0x4e2d)); // three bytes each: 85 fill exactly 255 bytes
    QTest::newRow("three-byte exactly fills") << han86.left(85) << han86.left(85);
    // 86 * 3 = 258 bytes. The last character goes whole, leaving 85 * 3 = 255.
    QTest::newRow("three-byte over the limit") << han86 << han86.left(85);
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // four bytes
    // 253 + 4 = 257. Two bytes would still fit, but part of a character must not be kept, so the
    // text ends at 253.
    QTest::newRow("four-byte at the cut") << ascii300.left(253) + emoji << ascii300.left(253);
    QTest::newRow("empty") << QString() << QString();
}

void TestCmdCodec::chatTextIsCutOnCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);

    // The sender's cut.
    ChatEvent sent;
    sent.uid = 3;
    // setMsgText does the cutting, and msgText must give back whole characters. The byte count is
    // checked apart, as the limit is in UTF-8 bytes and not in QString units.
    sent.setMsgText(text);
    QCOMPARE(sent.msgText(), kept);
    QVERIFY(sent.msgUtf8().size() <= ChatEvent::kMaxTextBytes);

    // The receiver's cut, of a text some other client did not cut.
    QJsonObject data{{QStringLiteral("uid"), 3}, {QStringLiteral("msg"), text}};
    // Built by hand with Qt's JSON classes: a ChatEvent would already have cut the text, and the
    // parser's own cut would not be exercised.
    QJsonObject envelope{{QStringLiteral("type"), 1}, {QStringLiteral("ver"), 1}, {QStringLiteral("data"), data}};
    const auto chat = cmdCast<ChatEvent>(parseCmd(QJsonDocument(envelope).toJson()));
    QVERIFY(chat);
    QCOMPARE(chat->uid, 3);
    QCOMPARE(chat->msgText(), kept);
    // There is a zero right after the text and another at index kMaxTextBytes, so a text of the
    // full 255 bytes is terminated too. The array must therefore hold at least one byte more than
    // the limit.
    QCOMPARE(chat->msg[chat->msgUtf8().size()], '\0');
    QCOMPARE(chat->msg[ChatEvent::kMaxTextBytes], '\0');
}

void TestCmdCodec::receivedOnlyPayloads()
{
    // serializeCmd leaves these fields out, so they can be checked only on the parsed struct and
    // not through a text comparison.
    const auto afk = cmdCast<UserAFKStateChangedCmd>(parseCmd(R"({"type":43,"ver":1,"data":{"state":2,"uid":77}})"));
    QVERIFY(afk);
    QCOMPARE(afk->uid, 77);
    QCOMPARE(afk->state, 2);

    const auto afkEmpty = cmdCast<UserAFKStateChangedCmd>(parseCmd(R"({"data":{},"to_uid":0,"type":43,"ver":1})"));
    QVERIFY(afkEmpty);
    QCOMPARE(afkEmpty->uid, 0);
    QCOMPARE(afkEmpty->state, 0);

    // state_bits is unsigned: the full 32-bit mask is kept and does not turn into -1. The number
    // given as text below reads 0.
    const auto auth = cmdCast<UserDeviceAuthorizationStateCmd>(
        parseCmd(R"({"type":45,"ver":1,"data":{"state_bits":4294967295}})"));
    QVERIFY(auth);
    QCOMPARE(auth->state_bits, 0xFFFFFFFFu);
    const auto authText = cmdCast<UserDeviceAuthorizationStateCmd>(parseCmd(R"({"type":45,"data":{"state_bits":"16"}})"));
    QVERIFY(authText);
    QCOMPARE(authText->state_bits, 0u);

    const auto camera = cmdCast<PreOpenCameraCmd>(parseCmd(R"({"type":46,"to_uid":12,"data":{"uid":5}})"));
    QVERIFY(camera);
    QCOMPARE(camera->to_uid, 12);

    // A checked downcast refuses the wrong struct.
    QVERIFY(!cmdCast<HandupCmd>(parseCmd(R"({"type":7,"data":{"uid":5}})")));
    // Null in, null out: this lets callers wrap parseCmd directly in cmdCast and test the result
    // once.
    QVERIFY(!cmdCast<HandupCmd>(std::shared_ptr<BaseCmd>()));
}

void TestCmdCodec::envelopeFieldsComeFromTextNotConstructor()
{
    const auto handup = cmdCast<HandupCmd>(parseCmd(R"({"type":2})"));
    QVERIFY(handup);
    QCOMPARE(handup->uid, 0);
    QCOMPARE(handup->to_uid, 0);
    QCOMPARE(handup->ver, 0);

    const auto pk = cmdCast<PKMetaSyncCmd>(parseCmd(R"({"type":44,"ver":3,"to_uid":8})"));
    QVERIFY(pk);
    QCOMPARE(pk->available, true);
    QCOMPARE(pk->user_info_length, 0);
    QCOMPARE(pk->ver, 3);
    QCOMPARE(pk->to_uid, 8);

    // The constructed values, for contrast.
    const PKMetaSyncCmd fresh;
    QCOMPARE(fresh.ver, 1);
    QCOMPARE(fresh.user_info_length, 7);
    const BoardSyncEvent bare;
    QCOMPARE(int(bare.object_type), -1);
    QCOMPARE(bare.cw_cmd_type, 1);
    QCOMPARE(bare.type, 5);
}

void TestCmdCodec::liveFlagIsNeverCarried()
{
    BoardTextSyncEvent live;
    // live exists in memory only. It is set here so that a writer which carried it would show up
    // in the text.
    live.live = true;
    live.value = QStringLiteral("x");
    const QByteArray text = serializeCmd(&live);
    QVERIFY(!text.contains("live"));
    const auto parsed = cmdCast<BoardTextSyncEvent>(parseCmd(text));
    QVERIFY(parsed);
    QCOMPARE(parsed->live, false);
    QCOMPARE(parsed->value, QStringLiteral("x"));

    // The other direction: a text that puts live into detail does not set it on the receiver's
    // object.
    const auto injected = cmdCast<BoardSyncEvent>(
        parseCmd(R"({"type":5,"data":{"cw_cmd_type":1,"detail":{"object_type":0,"live":true}}})"));
    QVERIFY(injected);
    QCOMPARE(injected->live, false);
}

void TestCmdCodec::twoPointShapeWithWrongPointCount()
{
    BoardShapeSyncEvent shape;
    shape.type = 1;
    // A two-point shape needs exactly two points. With three, no point key is written, not even
    // for the first two; the parser then fills in two origins.
    shape.points = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}};
    const QByteArray text = serializeCmd(&shape);
    QVERIFY(!text.contains("point1"));
    QVERIFY(!text.contains("point2"));
    QVERIFY(!text.contains("points"));

    const auto parsed = cmdCast<BoardShapeSyncEvent>(parseCmd(text));
    QVERIFY(parsed);
    QCOMPARE(int(parsed->object_type), 3);
    QCOMPARE(parsed->type, 1);
    QCOMPARE(parsed->points.size(), 2);
    for (const ShapePoint &p : parsed->points)
        QVERIFY(p.p == 0 && p.x == 0 && p.y == 0);
}

// A command whose `type` names a struct it is not must not be read as that struct.
void TestCmdCodec::wrongDynamicTypeWritesNoPayload()
{
    // type now says 4 while the object is a HandupCmd. The number is written as it stands, but the
    // payload depends on the real type: a blind cast would read cw_name and the rest from memory
    // this object does not have.
    HandupCmd handup;
    handup.type = CmdCWMetaSync;
    QCOMPARE(serializeCmd(&handup), QByteArray(R"({"data":{},"to_uid":0,"type":4,"ver":1})"));

    // The same rule one level down: the kind says board, the object is a PDF command. The shared
    // cw fields are still written, as the object does have those, and only detail stays empty.
    PDFSyncCommand pdf;
    pdf.cw_cmd_type = CWCmdBoard;
    QCOMPARE(serializeCmd(&pdf), QByteArray(R"({"data":{"cw_cmd_type":1,"cw_id":0,"cw_zorder":0,"detail":{}},"to_uid":0,"type":5,"ver":1})"));

    BoardTagSyncEvent tag;
    // And for the object type: neither the tag's own base nor the player's mid may appear, though
    // base was set.
    tag.object_type = BoardObjectPlayer;
    tag.base = 5;
    const QByteArray text = serializeCmd(&tag);
    QVERIFY(!text.contains("base"));
    QVERIFY(!text.contains("mid"));

    // Null gives an empty array, which is no command text; the parser refuses an empty text in
    // turn.
    QCOMPARE(serializeCmd(nullptr), QByteArray());
}

void TestCmdCodec::hostileTextsAreSafe_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("builds");

    // Nesting has to end in a refusal and not in a stack overflow, so the depths are in the
    // thousands. The second text has its nesting inside data, after a valid type.
    QTest::newRow("deep nesting") << QByteArray(5000, '[') << false;
    QTest::newRow("deep data") << QByteArray(R"({"type":2,"data":)") + QByteArray(3000, '{') << false;
    // Invalid bytes refuse the whole text; they are not replaced and kept as a chat message.
    QTest::newRow("invalid utf-8") << QByteArray("{\"type\":1,\"data\":{\"msg\":\"\xff\xfe\xc3\"}}") << false;
    // The length is given because the literal would otherwise end at the zero: 10 bytes of valid
    // command, the zero and 7 more make 18. What follows the object spoils the text.
    QTest::newRow("nul inside") << QByteArray("{\"type\":2}\0garbage", 18) << false;
    QTest::newRow("huge number") << QByteArray(R"({"type":2,"data":{"uid":1e400}})") << false;
    QTest::newRow("escaped nul in chat") << QByteArray(R"({"type":1,"data":{"msg":"a\u0000b"}})") << true;
    // Half a surrogate pair is refused, while the full pair in the next row makes one character.
    QTest::newRow("lone surrogate escape") << QByteArray(R"({"type":1,"data":{"msg":"\ud800"}})") << false;
    QTest::newRow("surrogate pair escape") << QByteArray(R"({"type":1,"data":{"msg":"\ud83d\ude00"}})") << true;
    QTest::newRow("board detail as array") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":1,"detail":[1]}})") << true;
}

void TestCmdCodec::hostileTextsAreSafe()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, builds);
    const std::shared_ptr<BaseCmd> cmd = parseCmd(text);
    QCOMPARE(bool(cmd), builds);
    if (cmd) {
        // What was accepted must give a text the parser accepts again, so an odd input does not
        // turn into a command that cannot be passed on.
        const QByteArray again = serializeCmd(cmd.get());
        QVERIFY(parseCmd(again));
    }
}

void TestCmdCodec::boardObjectIdMapsToKey()
{
    // Id 40000 travels as a signed 16-bit field but addresses the same store key.
    const auto tag = cmdCast<BoardTagSyncEvent>(
        parseCmd(R"({"type":5,"data":{"cw_cmd_type":1,"detail":{"object_type":0,"object_id":40000}}})"));
    QVERIFY(tag);
    // 40000 is 0x9C40 and is stored as -25536. The key takes its low 16 bits; with the sign
    // extended, the upper half would become 0xFFFF. Both forms must therefore give 0x64009C40.
    QCOMPARE(boardObjectKey(tag->object_id), 0x64009C40u);
    QCOMPARE(boardObjectKey(40000), 0x64009C40u);
}

void TestCmdCodec::stringsEscapeLikeQt_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c");
    QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t");
    QTest::newRow("other controls") << QString::fromUtf16(u"\u0001\u001f\u0000x");
    QTest::newRow("delete and slash") << QStringLiteral("\u007f/");
    // Code points at the borders between lengths: U+07FF is the last with two bytes in UTF-8,
    // U+0800 the first with three and U+FFFF the last.
    QTest::newRow("two and three bytes") << QStringLiteral("\u00e9\u07ff\u0800\uffff");
    QTest::newRow("four bytes") << QString::fromUtf8("\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) + QLatin1Char('x');
    QTest::newRow("lone low surrogate at end") << QStringLiteral("x") + QChar(0xdc00);
}

void TestCmdCodec::stringsEscapeLikeQt()
{
    QFETCH(QString, value);
    BoardTextSyncEvent text;
    text.value = value;
    const QByteArray ours = serializeCmd(&text);

    QJsonObject detail{{QStringLiteral("object_type"), 1}, {QStringLiteral("value"), value}};
    const QByteArray qt = QJsonDocument(detail).toJson(QJsonDocument::Compact);
    // 8 is the length of the key with its quotes and colon. value is the last key in Qt's text, so
    // what remains is the quoted string and the closing brace, which is cut off before the
    // comparison.
    const QByteArray escaped = qt.mid(qt.indexOf("\"value\":") + 8);
    QVERIFY2(ours.contains(escaped.left(escaped.size() - 1)), ours.constData());
}

void TestCmdCodec::refusalsAreLogged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("line");
    // One row per logged reason. The number in the last line is the size of the text: {oops has 5
    // bytes.
    QTest::newRow("unknown type") << QByteArray(R"({"ver":1,"type":47,"to_uid":0,"data":{}})")
                                  << "parseCmd: dropped, no command of type 47";
    QTest::newRow("no type") << QByteArray(R"({"ver":1})") << "parseCmd: dropped, no type";
    QTest::newRow("not json") << QByteArray("{oops") << "parseCmd: dropped, not a well-formed JSON object of 5 bytes";
}

void TestCmdCodec::refusalsAreLogged()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, line);
    // Has to stand before the call. It also acts as the check, as Qt Test fails a test whose
    // announced message does not come.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
    QVERIFY(!OV::parseCmd(text));
}

QTEST_APPLESS_MAIN(TestCmdCodec)
#include "tst_cmdcodec.moc"
