// The score push notifier (which message raises which signal, what a bad payload gives) and
// the main window's score pop-up over the score record's display rules.

#include "base/locale.h"
#include "base/widgets/customprogressbar.h"
#include "orvane/common/currentusersession.h"
#include "orvane/mainwindow/score/scorenotifier.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/mainwindow/score/scoresummarywidget.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

namespace {

// Resolves a key through the loaded locale, so expected texts follow the string table instead of
// being copied here. It depends on initTestCase having loaded the table first.
QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// Builds a score record the way its owner receives one, by assignment, because the assignment
// works out targetReached from the other fields. Filling the fields by hand would leave that flag
// underived, and the display rules that read it would be tested on the wrong state.
GetUserScoreInfoResponse reply(int score, int maxScore, bool targetSet, int prevMax = 0,
                               const QString &url = QString(), const QString &prevUrl = QString())
{
    GetUserScoreInfoResponse r;
    r.score = score;
    r.max_score = maxScore;
    r.target_item_is_set = targetSet;
    r.prev_max_score = prevMax;
    r.item_url = url;
    r.prev_item_url = prevUrl;
    // Declared on its own line on purpose: writing the declaration and the value together would
    // call the copy constructor, not the assignment operator this helper is there to run.
    GetUserScoreInfoResponse kept;
    kept = r; // the owner's assignment sets the reached flag
    return kept;
}

} // namespace

// The tests fall into three groups. The notifier tests feed a message id and a JSON text into
// onScoreNotify, or through the dispatcher, and read the decoded structs back from signal spies.
// The record and widget tests build a GetUserScoreInfoResponse with reply(), change it, and pass
// it to ScoreSummaryWidget to see which labels show. The last two check where PictureCache keeps a
// picture and when it falls back. All of them share the locale, session and style sheet set up
// once in initTestCase.
class TestScoreNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void eachIdEmitsItsSignal_data();
    void eachIdEmitsItsSignal();
    void cardPayloadStopsAtTheFirstBadValue_data();
    void cardPayloadStopsAtTheFirstBadValue();
    void giftItemThatIsNoJsonStillEmitsDefaults();
    void dispatcherReachesEveryNotifier();

    void assignmentKeepsReachedTarget_data();
    void assignmentKeepsReachedTarget();
    void summaryShowsProgress();
    void reachedCardShowsGiftUntilANewTarget();
    void nothingToShowHidesEverything();
    void cachedPictureIsNamedByTheWholeUrl();
    void nonImageFileKeepsTheDefaultPicture();
};

void TestScoreNotifier::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // The picture tests need a session, because the cache path lies under its tempDir().
    CurrentUserSession::create(QStringLiteral("score-notifier"));
    QFile skin(QStringLiteral(":/skin.css"));
    // A failed check here makes Qt Test skip the test functions, so a missing resource shows up as
    // one clear failure.
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestScoreNotifier::cleanupTestCase()
{
    CurrentUserSession::destroy();
}

void TestScoreNotifier::eachIdEmitsItsSignal_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("gifts");
    QTest::addColumn<int>("choose");
    QTest::addColumn<int>("finished");

    // The four count columns say how often each signal must fire, so a row also proves that the
    // other three signals stay silent.
    QTest::newRow("121 card") << 121 << R"({"score_list":[5,10],"curr_score":40,"max_score":40})" << 1 << 0 << 0 << 0;
    QTest::newRow("122 gift item") << 122 << R"({"uid":7,"user_name":"A"})" << 0 << 1 << 0 << 0;
    QTest::newRow("123 choose") << 123 << R"({"items":[{"item_id":3,"item_name":"Ball"}]})" << 0 << 0 << 1 << 0;
    QTest::newRow("124 finished") << 124 << R"({"uid":7,"gift_name":"Ball"})" << 0 << 0 << 0 << 1;
    // 120 and 125 sit directly outside the handled range 121 to 124 and carry a well-formed
    // payload, so it is the id alone that keeps them quiet.
    QTest::newRow("120 below") << 120 << R"({"uid":7})" << 0 << 0 << 0 << 0;
    QTest::newRow("125 above") << 125 << R"({"uid":7})" << 0 << 0 << 0 << 0;
    QTest::newRow("0") << 0 << QString() << 0 << 0 << 0 << 0;
}

void TestScoreNotifier::eachIdEmitsItsSignal()
{
    QFETCH(int, id);
    QFETCH(QString, payload);
    ScoreNotifier notifier;
    // All four spies are attached before the call. The signals come out synchronously, so the
    // counts can be read right after it without running an event loop.
    QSignalSpy cards(&notifier, &ScoreNotifier::studentGetScoreCard);
    QSignalSpy gifts(&notifier, &ScoreNotifier::getGiftItem);
    QSignalSpy choose(&notifier, &ScoreNotifier::studentNeedChooseGift);
    QSignalSpy finished(&notifier, &ScoreNotifier::teacherWhenStudentFinishChooseGift);
    notifier.onScoreNotify(WebSocketMsgId(id), payload);
    // The cast gives both sides the type int, which QTEST needs in order to compare with the data
    // column. A mismatch returns from the function, so the at(0) calls below are reached with an
    // emission to read.
    QTEST(int(cards.count()), "cards");
    QTEST(int(gifts.count()), "gifts");
    QTEST(int(choose.count()), "choose");
    QTEST(int(finished.count()), "finished");
    if (id == 121) {
        const auto card = cards.at(0).at(0).value<GetScoreCardNotifyResp>();
        QCOMPARE(card.score_list, (QVector<unsigned int>{5, 10}));
        QCOMPARE(card.curr_score, 40);
    }
    if (id == 123) {
        const auto list = choose.at(0).at(0).value<GetAvailableGiftListResponse>();
        // The push has no code key, and the list then reports -1. Code that takes 0 as success
        // must not expect it from a pushed list.
        QCOMPARE(list.code, -1);
        QCOMPARE(list.items.size(), 1);
        QCOMPARE(list.items.at(0).item_id, qint64(3));
    }
}

// The rows pin the order in which the fields are read: item_url, curr_score, max_score, item_name.
// A value of the wrong kind ends the reading, fields read before it keep their values and later
// ones keep their defaults. An object given for curr_score therefore leaves item_url filled, but
// max_score at 0 although the payload says 9, and item_name empty.
void TestScoreNotifier::cardPayloadStopsAtTheFirstBadValue_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("itemUrl");
    QTest::addColumn<int>("currScore");
    QTest::addColumn<int>("maxScore");
    QTest::addColumn<QString>("itemName");

    QTest::newRow("bad curr_score") << R"({"score_list":[1],"item_url":"http://h/a.png","curr_score":{"n":4},"max_score":9,"item_name":"Kite"})"
                                    << "http://h/a.png" << 0 << 0 << QString();
    // One field further on: curr_score has already been read as 4 when the array in max_score
    // stops the reading, so 4 survives and the name Kite is lost.
    QTest::newRow("bad max_score") << R"({"score_list":[1],"item_url":"http://h/a.png","curr_score":4,"max_score":[],"item_name":"Kite"})"
                                   << "http://h/a.png" << 4 << 0 << QString();
    QTest::newRow("all good") << R"({"score_list":[1],"item_url":"http://h/a.png","curr_score":4,"max_score":9,"item_name":"Kite"})"
                              << "http://h/a.png" << 4 << 9 << "Kite";
    QTest::newRow("not json") << "score 4" << QString() << 0 << 0 << QString();
    // Negative numbers do not count as bad values: -4 arrives with its sign. The keys missing from
    // this payload give 0 and an empty name.
    QTest::newRow("negative scores") << R"({"score_list":[-5],"item_url":"http://h/a.png","curr_score":-4})"
                                     << "http://h/a.png" << -4 << 0 << QString();
    // A text where a number belongs is milder than an object or an array. It reads as 0 and the
    // reading goes on, which is why max_score still becomes 9.
    QTest::newRow("text for a number reads 0") << R"({"item_url":"http://h/a.png","curr_score":"x","max_score":9})"
                                               << "http://h/a.png" << 0 << 9 << QString();
}

void TestScoreNotifier::cardPayloadStopsAtTheFirstBadValue()
{
    QFETCH(QString, payload);
    ScoreNotifier notifier;
    QSignalSpy cards(&notifier, &ScoreNotifier::studentGetScoreCard);
    notifier.onScoreNotify(WS_MsgID_ScoreCard_Noti, payload);
    // The signal is emitted once even for a payload that is no JSON at all. Receivers therefore
    // have to cope with a card holding nothing but defaults.
    QCOMPARE(cards.count(), 1);
    const auto card = cards.at(0).at(0).value<GetScoreCardNotifyResp>();
    QTEST(card.item_url, "itemUrl");
    QTEST(card.curr_score, "currScore");
    QTEST(card.max_score, "maxScore");
    QTEST(card.item_name, "itemName");
}

// Same rule for the gift message: an unreadable payload does not suppress the signal, it delivers
// a struct with uid 0, empty texts and a false flag.
void TestScoreNotifier::giftItemThatIsNoJsonStillEmitsDefaults()
{
    ScoreNotifier notifier;
    QSignalSpy gifts(&notifier, &ScoreNotifier::getGiftItem);
    notifier.onScoreNotify(WS_MsgID_GiftItem_Noti, QStringLiteral("<html>no</html>"));
    QCOMPARE(gifts.count(), 1);
    const auto gift = gifts.at(0).at(0).value<GetGiftItemNotifyResp>();
    QCOMPARE(gift.uid, 0u);
    QVERIFY(gift.user_name.isEmpty());
    QVERIFY(gift.item_url.isEmpty());
    QCOMPARE(gift.is_get_max_period_gift, false);
}

// Nothing is connected by hand here. Constructing a ScoreNotifier is enough to subscribe it to the
// dispatcher's scoreNotify, and two living notifiers both get the message, so one does not take it
// away from the other.
void TestScoreNotifier::dispatcherReachesEveryNotifier()
{
    ScoreNotifier first;
    ScoreNotifier second;
    QSignalSpy a(&first, &ScoreNotifier::teacherWhenStudentFinishChooseGift);
    QSignalSpy b(&second, &ScoreNotifier::teacherWhenStudentFinishChooseGift);
    emit WebSocketJobDispatcher::instance()->scoreNotify(WS_MsgID_FinishedChooseGift_Noti,
                                                         QStringLiteral(R"({"uid":9,"gift_name":"Kite"})"));
    // Delivery is direct, so both counts are already final when emit returns.
    QCOMPARE(a.count(), 1);
    QCOMPARE(b.count(), 1);
    QCOMPARE(b.at(0).at(0).value<FinishedChooseGiftNotifyResp>().gift_name, QStringLiteral("Kite"));
}

// The flag follows from two fields: it is true when no target is set and prev_max_score is above
// 0. A set target wins over an old one, as in the first row with 100, and 1 is the smallest
// previous maximum that counts. A reward is shown if either a target is set or one was reached.
void TestScoreNotifier::assignmentKeepsReachedTarget_data()
{
    QTest::addColumn<bool>("targetSet");
    QTest::addColumn<int>("prevMax");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<bool>("hasReward");

    QTest::newRow("target set") << true << 100 << false << true;
    QTest::newRow("no target, one reached") << false << 100 << true << true;
    QTest::newRow("no target, reached 1") << false << 1 << true << true;
    QTest::newRow("no target, none reached") << false << 0 << false << false;
}

void TestScoreNotifier::assignmentKeepsReachedTarget()
{
    QFETCH(bool, targetSet);
    QFETCH(int, prevMax);
    // With score 30 and maximum 80, an open target displays 30 and misses 80 - 30 = 50. Once
    // reached, the record displays the previous maximum, 100 or 1 in the rows, and misses 0.
    const GetUserScoreInfoResponse kept = reply(30, 80, targetSet, prevMax);
    QTEST(kept.targetReached, "reached");
    QTEST(kept.hasRewardToShow(), "hasReward");
    QCOMPARE(kept.displayScore(), kept.targetReached ? prevMax : 30);
    QCOMPARE(kept.missingScore(), kept.targetReached ? 0 : 50);
}

void TestScoreNotifier::summaryShowsProgress()
{
    // The window is declared before the summary, so the summary is destroyed first and detaches
    // itself from its parent. In the opposite order the parent would delete a stack object.
    QWidget window;
    window.resize(400, 300);
    ScoreSummaryWidget summary(reply(40, 100, true), &window);
    window.show();
    // isVisible() is true just for widgets whose parents are shown too, so the visibility checks
    // need the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(summary.scoreLabel()->text(), text("IDS_SOME_SCORE").arg(40));
    // Guards the comparison above: if the key gave no usable text, both sides would be equally
    // wrong and still match.
    QVERIFY(summary.scoreLabel()->text().contains(QLatin1String("40")));
    QCOMPARE(summary.targetLabel()->text(), text("IDS_SOME_SCORE").arg(100));
    QCOMPARE(summary.missingLabel()->text(), text("IDS_DIFF_SOME_SCORE").arg(60));
    // The literal ties the wording to the zh-CN table and the number to 100 - 40 = 60.
    QVERIFY(summary.missingLabel()->text().startsWith(QStringLiteral("还差60")));
    QVERIFY(summary.targetLabel()->isVisible());
    QVERIFY(summary.missingLabel()->isVisible());
    QCOMPARE(summary.progressBar()->maximum(), 100);
    // Polled, as the bar need not stand at its final value right after construction.
    QTRY_COMPARE_WITH_TIMEOUT(summary.progressBar()->value(), 40, 5000);
    // Leaves a picture beside the test program for looking at. The result of save() is not
    // checked, so a read-only folder does not fail the test.
    window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_scorenotifier-summary.png"));
}

// Follows one record through its life: 40 of 100 open, reached by a score card, still reached
// after the next server reply, and open again once a new gift is chosen. After each change the
// record is handed to updateScoreInfo and the labels are checked against it.
void TestScoreNotifier::reachedCardShowsGiftUntilANewTarget()
{
    QWidget window;
    window.resize(400, 300);
    GetUserScoreInfoResponse record = reply(40, 100, true, 0, QStringLiteral("http://127.0.0.1:1/kite.png"));
    ScoreSummaryWidget summary(record, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    GetScoreCardNotifyResp card;
    card.score_list = {60};
    card.curr_score = 100;
    card.max_score = 100;
    card.item_url = QStringLiteral("http://127.0.0.1:1/kite.png");
    // The card brings the score to 100 of 100, which marks the target as reached and stores 100 as
    // prev_max_score. That stored value is what later lets the state survive a reply without a
    // target.
    record.applyScoreCard(card);
    QVERIFY(record.targetReached);
    QCOMPARE(record.prev_max_score, 100);
    summary.updateScoreInfo(record);
    QCOMPARE(summary.scoreLabel()->text(), text("IDS_DID_GET_SCORE_GIFT"));
    QVERIFY(!summary.targetLabel()->isVisible());
    QVERIFY(!summary.missingLabel()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(summary.progressBar()->value(), 100, 5000);

    // The server's next reply: no target yet, the last one reached at 100.
    GetUserScoreInfoResponse fresh;
    fresh.score = 0;
    fresh.max_score = 0;
    fresh.target_item_is_set = false;
    fresh.prev_max_score = 100;
    fresh.prev_item_url = card.item_url;
    // Goes through the assignment operator, which finds no target and a previous maximum of 100
    // and sets targetReached again. Without that the gift text would give way to a score of 0.
    record = fresh;
    summary.updateScoreInfo(record);
    QCOMPARE(summary.scoreLabel()->text(), text("IDS_DID_GET_SCORE_GIFT"));
    QVERIFY(!summary.missingLabel()->isVisible());

    AvailableGiftInfo gift;
    gift.item_id = 5;
    gift.item_url = QStringLiteral("http://127.0.0.1:1/ball.png");
    // The gift carries an id and a picture address but no score, so the new maximum is set
    // separately. With a score of 0 the missing amount is then 50 - 0 = 50.
    record.max_score = 50;
    record.applyChosenGift(gift);
    QVERIFY(!record.targetReached);
    summary.updateScoreInfo(record);
    QCOMPARE(summary.scoreLabel()->text(), text("IDS_SOME_SCORE").arg(0));
    QCOMPARE(summary.missingLabel()->text(), text("IDS_DIFF_SOME_SCORE").arg(50));
    QVERIFY(summary.missingLabel()->isVisible());
    QVERIFY(summary.targetLabel()->isVisible());
}

void TestScoreNotifier::nothingToShowHidesEverything()
{
    QWidget window;
    window.resize(400, 300);
    ScoreSummaryWidget summary(reply(40, 100, true), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Shows that the title was visible beforehand, so the later hidden state is due to the update.
    QVERIFY(summary.titleLabel()->isVisible());
    summary.updateScoreInfo(reply(0, 0, false, 0));
    const QList<QWidget *> children = summary.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Keeps the loop below from passing on an empty or shortened list. Direct children suffice,
    // since hiding a widget hides what it contains.
    QVERIFY(children.size() >= 6);
    for (QWidget *child : children)
        QVERIFY2(!child->isVisible(), qPrintable(child->objectName()));
}

// Both addresses end in avatar.png, so a cache that used the last part of the address would mix up
// two users' pictures. The file name must differ, keep the .png ending and hold nothing of the
// original name. The second half checks that http-like addresses count as web addresses while
// file, ftp and plain paths do not.
void TestScoreNotifier::cachedPictureIsNamedByTheWholeUrl()
{
    const QString a = PictureCache::cachePath(QStringLiteral("http://a.example/x/avatar.png"));
    const QString b = PictureCache::cachePath(QStringLiteral("http://b.example/y/avatar.png"));
    QVERIFY(!a.isEmpty());
    QVERIFY(a != b);
    QVERIFY(a.endsWith(QLatin1String(".png")));
    QVERIFY(!a.contains(QLatin1String("avatar")));
    QVERIFY(a.startsWith(CurrentUserSession::instance()->tempDir()));
    QVERIFY(PictureCache::isWebUrl(QStringLiteral("https://a.example/x.png")));
    QVERIFY(!PictureCache::isWebUrl(QStringLiteral("file:///etc/passwd")));
    QVERIFY(!PictureCache::isWebUrl(QStringLiteral("ftp://a.example/x.png")));
    QVERIFY(!PictureCache::isWebUrl(QStringLiteral("/tmp/x.png")));
}

void TestScoreNotifier::nonImageFileKeepsTheDefaultPicture()
{
    const QString url = QStringLiteral("http://127.0.0.1:1/not-a-picture.png");
    const QString path = PictureCache::cachePath(url);
    QFile file(path);
    // Writes straight to the place where the cache keeps this address, so the lookup finds a file
    // without any download.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no picture");
    // The data has to be on disk before the cache reads the file through its own handle.
    file.close();
    QVERIFY(!PictureCache::isReadableImage(path));
    QCOMPARE(PictureCache::localOr(url, QStringLiteral(":/Image/Score/default_img.png")),
             QStringLiteral(":/Image/Score/default_img.png"));
    // The fallback must itself be readable, otherwise returning it would gain nothing.
    QVERIFY(PictureCache::isReadableImage(QStringLiteral(":/Image/Score/default_img.png")));

    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString goodUrl = QStringLiteral("http://127.0.0.1:1/good.png");
    QVERIFY(picture.save(PictureCache::cachePath(goodUrl), "PNG"));
    // The fallback is empty here, so a non-empty result can come just from the cached file.
    QCOMPARE(PictureCache::localOr(goodUrl, QString()), PictureCache::cachePath(goodUrl));
    QFile::remove(path);
    QFile::remove(PictureCache::cachePath(goodUrl));
}

// The class lives in a .cpp file, so its moc output has to be included below for the signals and
// slots to link.
QTEST_MAIN(TestScoreNotifier)
#include "tst_scorenotifier.moc"
