// The student's side of score cards: the card list dialog (summary numbers, flips, sounds,
// the gift page) and the student's score object (which list opens when, the gift chooser's
// turn, the room command on a reached target).

#include "scoretestsupport.h"

#include "base/widgets/customprogressbar.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "orvane/classroomwindow/score/student/scorestudentobject.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace OV;
using namespace OV::Test;

namespace {

// Kept beside the test program for a look by eye.
void saveGrab(QWidget *widget, const char *name)
{
    // The name "giftpage" gives a file ending in "-giftpage.png" next to the program. A later run
    // overwrites it, and the result of save() is not checked, so a folder without write access
    // fails no test.
    widget->grab().save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QCoreApplication::applicationName()
                        + QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png"));
}

} // namespace

// Some tests drive the card dialog directly and others go through ScoreStudentObject, which
// decides when a dialog opens. Both put their widgets on one shared canvas, and cleanup() empties
// it after each test.
class TestScoreCards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void displayCopy_data();
    void displayCopy();

    void flipsReachTheTarget();
    void flipsShortOfTheTarget();
    void flippedCardPlaysOnce();
    void emptyListCanBeClosedAtOnce();
    void hugeAndWrappedListsDoNotBreakTheSummary();

    void reachedListOpensAsOneCard();
    void backToBackListsOpenOneSecondApart();
    void reachedListWaitsForTheStudent();
    void competitionListWaitsForTheResultBanner();
    void competitionListWaitsAtMostItsLimit();
    void overlongListIsDropped();
    void giftRequestWaitsForTheCardsAndUsesTheNewest();
    void secondGiftRequestRebuildsTheChooser();

private:
    // Flips every card of the open dialog and waits for the flips to end.
    void flipAll(ScoreCardListWidget *dialog);

    // Parent of the dialogs in all tests. It is created in initTestCase() and lives until
    // cleanupTestCase().
    QWidget *m_canvas = nullptr;
};

void TestScoreCards::initTestCase()
{
    // Comes before any widget, so that dialogs find the string table, a current user and the fake
    // sound player already in place.
    setUpScoreTests(QStringLiteral("score-cards"));
    m_canvas = new QWidget;
    m_canvas->resize(1200, 800);
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
}

void TestScoreCards::cleanupTestCase()
{
    // The canvas goes first and takes its remaining children along, while the user session and the
    // fake player still exist.
    delete m_canvas;
    ZoneFrameWrapper::destroyInstance();
    tearDownScoreTests();
}

// Runs after every test, passed or failed. Only direct children are collected: deleting one also
// deletes everything below it, so a list of all descendants would soon hold dangling pointers.
void TestScoreCards::cleanup()
{
    // Dialogs left by a failed case must not reach the next one.
    for (QWidget *w : m_canvas->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
}

// Clicks the centre of each card in the visual tree and then waits on the dialog's own count of
// finished flips.
void TestScoreCards::flipAll(ScoreCardListWidget *dialog)
{
    // Clicks are aimed at scene positions, so the window must be on screen and laid out before
    // they are worked out.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QQuickItem *root = dialog->cardView()->rootObject();
    QVERIFY(root);
    const QList<QQuickItem *> cards = quickItems(root, QStringLiteral("scoreCard"));
    // One card item is expected for each score in the dialog's record. A mismatch would leave the
    // wait below counting towards the wrong number.
    QCOMPARE(cards.size(), dialog->record().score_list.size());
    // The clicks follow each other without waiting, so several flips may run at the same time.
    for (QQuickItem *card : cards)
        clickItem(dialog->cardView(), card);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->flippedCount(), cards.size(), 10000);
}

void TestScoreCards::displayCopy_data()
{
    QTest::addColumn<QVector<unsigned int>>("scores");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("max");
    QTest::addColumn<QVector<unsigned int>>("shown");

    // 10 + 5 + 15 gives a single card of 30, because 30 of 30 points is a reached target. With 20
    // of 30 in the next row the same cards stay separate.
    QTest::newRow("reached: one card of the sum") << QVector<unsigned int>{10, 5, 15} << 30 << 30 << QVector<unsigned int>{30};
    QTest::newRow("short: every card") << QVector<unsigned int>{10, 5, 15} << 20 << 30 << QVector<unsigned int>{10, 5, 15};
    // A reached target always yields one card, even with nothing to add up; short of the target,
    // an empty list stays empty.
    QTest::newRow("reached with no cards: one of 0") << QVector<unsigned int>{} << 30 << 30 << QVector<unsigned int>{0};
    QTest::newRow("short with no cards") << QVector<unsigned int>{} << 10 << 30 << QVector<unsigned int>{};
    // The true sum is 8000000000. A 32-bit sum would wrap to 3705032704, so the result is held at
    // the largest unsigned value instead.
    QTest::newRow("sum past 32 bits stays at the top")
        << QVector<unsigned int>{4000000000u, 4000000000u} << 7 << 7 << QVector<unsigned int>{4294967295u};
}

void TestScoreCards::displayCopy()
{
    QFETCH(QVector<unsigned int>, scores);
    QFETCH(int, current);
    QFETCH(int, max);
    const GetScoreCardNotifyResp received = cardList(scores, current, max);
    const GetScoreCardNotifyResp shown = ScoreStudentObject::mergeReachedCardList(received);
    QTEST(shown.score_list, "shown");
    // Merging touches the score list only; the points and the gift's name pass through unchanged.
    QCOMPARE(shown.curr_score, current);
    QCOMPARE(shown.item_name, received.item_name);
}

void TestScoreCards::flipsReachTheTarget()
{
    // The 40 points already include the new cards. The dialog therefore starts at 40 - (5 + 10) =
    // 25, with 15 missing, and each flip adds its card back.
    auto *dialog = new ScoreCardListWidget(cardList({5, 10}, 40, 40), m_canvas);
    QSignalSpy reached(dialog, &ScoreCardListWidget::targetScoreReached);
    QSignalSpy flippedAll(dialog, &ScoreCardListWidget::allCardFlipped);
    dialog->show();
    QCOMPARE(dialog->shownScore(), 25);
    QCOMPARE(dialog->shownDifference(), 15);
    QCOMPARE(dialog->scoreLabel()->text(), QStringLiteral("25"));
    QCOMPARE(dialog->differenceLabel()->text(), QStringLiteral("15"));
    QVERIFY(dialog->closeButton());
    // The dialog cannot be closed while there are still cards to flip.
    QVERIFY(!dialog->closeButton()->isVisible());
    // The bar gets time to reach its value, while the labels above must be right at once.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->progressBar()->value(), 25, 5000);

    flipAll(dialog);
    QCOMPARE(dialog->shownScore(), 40);
    QCOMPARE(dialog->shownDifference(), 0);
    QCOMPARE(dialog->scoreLabel()->text(), QStringLiteral("40"));
    QCOMPARE(dialog->differenceLabel()->text(), QStringLiteral("0"));
    QVERIFY(dialog->closeButton()->isVisible());
    QVERIFY(dialog->giftPage());
    QVERIFY(dialog->giftPage()->isVisible());
    QVERIFY(!dialog->cardView()->isVisible());
    // The two end signals exclude each other: reaching the target sends targetScoreReached once
    // and leaves allCardFlipped unsent.
    QCOMPARE(reached.count(), 1);
    QCOMPARE(flippedAll.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->progressBar()->value(), 40, 5000);
    saveGrab(dialog, "giftpage");
    // Nothing more after the end, even if a flip were reported late.
    dialog->onCardFlipped(5);
    // Without a guard the late flip of 5 would take the score to 45 and could announce the target
    // again.
    QCOMPARE(reached.count(), 1);
    QCOMPARE(dialog->shownScore(), 40);
    delete dialog;
}

void TestScoreCards::flipsShortOfTheTarget()
{
    // The same cards with a target of 100: the score still goes from 25 to 40, but 60 points stay
    // missing, so the dialog ends with allCardFlipped and no gift page.
    auto *dialog = new ScoreCardListWidget(cardList({5, 10}, 40, 100), m_canvas);
    QSignalSpy reached(dialog, &ScoreCardListWidget::targetScoreReached);
    QSignalSpy flippedAll(dialog, &ScoreCardListWidget::allCardFlipped);
    dialog->show();
    QCOMPARE(dialog->shownScore(), 25);
    QCOMPARE(dialog->shownDifference(), 75);
    flipAll(dialog);
    QCOMPARE(dialog->shownScore(), 40);
    QCOMPARE(dialog->shownDifference(), 60);
    QCOMPARE(flippedAll.count(), 1);
    QCOMPARE(reached.count(), 0);
    // Leaves time for a gift page that appears late to be noticed, and for the cards to settle
    // before the grab.
    QTest::qWait(300);
    saveGrab(dialog, "cards");
    QVERIFY(!dialog->giftPage());
    QVERIFY(dialog->cardView()->isVisible());
    QVERIFY(dialog->closeButton()->isVisible());
    delete dialog;
}

void TestScoreCards::flippedCardPlaysOnce()
{
    auto *dialog = new ScoreCardListWidget(cardList({5, 10}, 40, 100), m_canvas);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QList<QQuickItem *> cards = quickItems(dialog->cardView()->rootObject(), QStringLiteral("scoreCard"));
    QCOMPARE(cards.size(), 2);
    clickItem(dialog->cardView(), cards.at(0));
    // The sound starts with the click, whereas flippedCount() grows only when the flip has ended.
    // That is why this line does not wait and the next one does.
    QCOMPARE(dialog->soundsStarted(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->flippedCount(), 1, 10000);
    // Two more clicks on a card that already lies open must start neither a sound nor a flip, nor
    // add its points again.
    clickItem(dialog->cardView(), cards.at(0));
    clickItem(dialog->cardView(), cards.at(0));
    QTest::qWait(600); // longer than a flip: a second flip would have ended by now
    QCOMPARE(dialog->soundsStarted(), 1);
    QCOMPARE(dialog->flippedCount(), 1);
    // The start value of 25 plus the first card's 5.
    QCOMPARE(dialog->shownScore(), 30);
    // The sound went to the player layer with the card's source.
    bool played = false;
    // It is enough that one of the existing fake players was given this source.
    for (Media::FakeBackend *fake : Media::FakeBackend::instances())
        played = played || fake->source() == QLatin1String(ScoreCardListWidget::kSoundSource);
    QVERIFY(played);
    clickItem(dialog->cardView(), cards.at(1));
    QCOMPARE(dialog->soundsStarted(), 2);
    delete dialog;
}

void TestScoreCards::emptyListCanBeClosedAtOnce()
{
    auto *dialog = new ScoreCardListWidget(cardList({}, 10, 100), m_canvas);
    QSignalSpy flippedAll(dialog, &ScoreCardListWidget::allCardFlipped);
    dialog->show();
    QTRY_VERIFY(dialog->closeButton()->isVisible());
    // With no cards there is no flip to trigger the end, yet the signal is still sent. The spy is
    // connected after construction, so it has to be sent later than the constructor.
    QCOMPARE(flippedAll.count(), 1);
    QCOMPARE(dialog->shownScore(), 10);
    QCOMPARE(dialog->shownDifference(), 90);
    delete dialog;
}

void TestScoreCards::hugeAndWrappedListsDoNotBreakTheSummary()
{
    // A negative points value wraps to a huge unsigned one in the payload; the numbers stay
    // within int and nothing overflows.
    auto *dialog = new ScoreCardListWidget(cardList({4294967291u, 4294967291u}, -4, -10), m_canvas);
    dialog->show();
    // Each 4294967291 is counted as it stands, so the start would be -4 - 8589934582, far below
    // the int range, and is held at its lowest value.
    QCOMPARE(dialog->shownScore(), std::numeric_limits<int>::min());
    // A target of -10 cannot serve as the top of a progress bar, so the maximum becomes 0.
    QCOMPARE(dialog->progressBar()->maximum(), 0);
    // As an int this value is -5. Adding it, or the lowest int on the next line, to a score
    // already at the bottom would overflow without a limit.
    dialog->onCardFlipped(int(4294967291u));
    dialog->onCardFlipped(std::numeric_limits<int>::min());
    // Two flips were reported for two cards, so the dialog must still come to its end and let the
    // student close it.
    QVERIFY(dialog->closeButton()->isVisible());
    delete dialog;
}

void TestScoreCards::reachedListOpensAsOneCard()
{
    ScoreStudentObject student(m_canvas);
    student.onStudentGetCard(cardList({10, 5, 15}, 30, 30));
    QVERIFY(student.cardListWidget());
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{30}));
    // The merged card holds all 30 points, so the count starts at 30 - 30 = 0.
    QCOMPARE(student.cardListWidget()->shownScore(), 0);
    QVERIFY(QTest::qWaitForWindowExposed(student.cardListWidget()));
    QCOMPARE(quickItems(student.cardListWidget()->cardView()->rootObject(), QStringLiteral("scoreCard")).size(), 1);
    delete student.cardListWidget();
    // The student object notices that its dialog is gone, even when someone else deleted it, and
    // returns null instead of a stale pointer.
    QVERIFY(!student.cardListWidget());

    // 20 of 30 points is short of the target, so the same three cards are shown one by one.
    student.onStudentGetCard(cardList({10, 5, 15}, 20, 30));
    QVERIFY(student.cardListWidget());
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{10, 5, 15}));
    delete student.cardListWidget();
}

void TestScoreCards::backToBackListsOpenOneSecondApart()
{
    ScoreStudentObject student(m_canvas);
    student.onStudentGetCard(cardList({5}, 20, 100));
    student.onStudentGetCard(cardList({7, 8}, 35, 100));
    // Only one list is open at a time. The first opened at once, so just the second is counted as
    // waiting.
    QCOMPARE(student.pendingCardListCount(), 1);
    // Turns null when the dialog is destroyed, which is how the test sees it close.
    QPointer<ScoreCardListWidget> first = student.cardListWidget();
    QVERIFY(first);
    flipAll(first);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(first); // still open: the next list waits its second
    QTRY_VERIFY_WITH_TIMEOUT(!first, 5000);
    // The clock starts only after flipAll() has noticed the last flip, so a little of the second
    // has already passed. The limit of 900 ms allows for that.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY(student.cardListWidget());
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{7, 8}));
    QCOMPARE(student.pendingCardListCount(), 0);
    // The last list stays until the student closes it.
    flipAll(student.cardListWidget());
    // Longer than the one second after which a waiting list would have replaced this one.
    QTest::qWait(1300);
    QVERIFY(student.cardListWidget());
    delete student.cardListWidget();
}

void TestScoreCards::reachedListWaitsForTheStudent()
{
    ScoreEnvironment environment;
    environment.localUid = [] { return 4242u; };
    environment.localNickName = [] { return QStringLiteral("Ann"); };
    ScoreStudentObject student(m_canvas, environment);
    student.onStudentGetCard(cardList({40}, 40, 40, 0, QStringLiteral("http://127.0.0.1:1/kite.png")));
    student.onStudentGetCard(cardList({3}, 3, 50));
    QPointer<ScoreCardListWidget> first = student.cardListWidget();
    flipAll(first);
    // Finishing the cards of a reached target sends the score sync once; the check after the wait
    // makes sure it is not repeated.
    QCOMPARE(student.scoreSyncSent(), 1);
    // Past the one-second delay that would have closed a list short of its target. Here the gift
    // page stays until the student closes it, although another list is waiting.
    QTest::qWait(1300);
    QVERIFY(first);
    QVERIFY(first->giftPage() && first->giftPage()->isVisible());
    QCOMPARE(student.scoreSyncSent(), 1);
    QCOMPARE(student.pendingCardListCount(), 1);
    first->close();
    // close() does not have to destroy the dialog at once, so the test waits, and the next list
    // opens only after that.
    QTRY_VERIFY(!first);
    QTRY_VERIFY(student.cardListWidget());
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{3}));
    delete student.cardListWidget();
}

void TestScoreCards::competitionListWaitsForTheResultBanner()
{
    ScoreStudentObject student(m_canvas);
    // The last argument is the reason the cards were sent. With 2, a competition, the list is held
    // back even though no other list is open.
    student.onStudentGetCard(cardList({5}, 5, 50, 2));
    QVERIFY(!student.cardListWidget());
    QCOMPARE(student.pendingCardListCount(), 1);
    // Much shorter than the default limit of 5000 ms, so nothing but the banner's end can open the
    // list here.
    QTest::qWait(100);
    QVERIFY(!student.cardListWidget());
    student.onPKResultWidgetDestroyed();
    QVERIFY(student.cardListWidget());
    QCOMPARE(student.pendingCardListCount(), 0);

    // With a list open, the banner's end changes nothing; the list waits for the open one.
    student.onStudentGetCard(cardList({6}, 11, 50, 2));
    student.onPKResultWidgetDestroyed();
    QCOMPARE(student.pendingCardListCount(), 1);
    QPointer<ScoreCardListWidget> open = student.cardListWidget();
    // Deleting the open dialog brings up the waiting list within the same call, so the check below
    // needs no wait.
    delete open.data();
    QVERIFY(student.cardListWidget());
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{6}));
    delete student.cardListWidget();
}

void TestScoreCards::competitionListWaitsAtMostItsLimit()
{
    ScoreStudentObject student(m_canvas);
    QCOMPARE(ScoreStudentObject::kCompetitionWaitMs, 5000);
    // Shortened before the list arrives, so that its wait already uses the new limit and the test
    // does not take five seconds.
    student.setCompetitionWaitMs(300);
    student.onStudentGetCard(cardList({5}, 5, 50, 2));
    QVERIFY(!student.cardListWidget());
    // No banner end is reported here, so the limit alone has to open the list.
    QTRY_VERIFY_WITH_TIMEOUT(student.cardListWidget(), 5000);
    QCOMPARE(student.pendingCardListCount(), 0);
    delete student.cardListWidget();
}

void TestScoreCards::overlongListIsDropped()
{
    ScoreStudentObject student(m_canvas);
    QVector<unsigned int> many(10000, 1u);
    // 10 of 20000 points is short of the target, so the 10000 cards are not merged. The list is
    // dropped rather than kept waiting, and the pending count stays 0.
    student.onStudentGetCard(cardList(many, 10, 20000));
    QVERIFY(!student.cardListWidget());
    QCOMPARE(student.pendingCardListCount(), 0);
    // The same list reaching its target shows as one card.
    student.onStudentGetCard(cardList(many, 10000, 10000));
    QVERIFY(student.cardListWidget());
    // Ten thousand cards of 1 become one card of 10000. Merging therefore takes place before the
    // length is judged.
    QCOMPARE(student.cardListWidget()->record().score_list, (QVector<unsigned int>{10000}));
    delete student.cardListWidget();
}

void TestScoreCards::giftRequestWaitsForTheCardsAndUsesTheNewest()
{
    ScoreStudentObject student(m_canvas);
    student.onStudentGetCard(cardList({5}, 5, 50));
    student.onNeedChooseGift(giftList({1, 2}));
    // The request is remembered while the card list is open, so that the chooser does not cover
    // the cards.
    QVERIFY(student.shouldShowGiftWidget());
    QVERIFY(!student.chooseGiftWidget());
    // Replaces the request that is still waiting; the two lists of gifts are not joined.
    student.onNeedChooseGift(giftList({3, 4, 5}));
    QVERIFY(!student.chooseGiftWidget());
    delete student.cardListWidget();
    // The end of the card list opens the chooser at once, and the remembered request is cleared
    // with it.
    QVERIFY(student.chooseGiftWidget());
    QVERIFY(!student.shouldShowGiftWidget());
    QCOMPARE(student.chooseGiftWidget()->gifts().items.size(), 3);
    QCOMPARE(student.chooseGiftWidget()->gifts().items.at(0).item_id, qint64(3));
    delete student.chooseGiftWidget();
}

void TestScoreCards::secondGiftRequestRebuildsTheChooser()
{
    QVector<qint64> announced;
    ScoreEnvironment environment;
    // The callback keeps a reference to announced, so that list is declared before the student
    // object and outlives it.
    environment.chooseGiftDidFinish = [&announced](const AvailableGiftInfo &gift) { announced << gift.item_id; };
    ScoreStudentObject student(m_canvas, environment);
    // No card list is open, so the chooser appears immediately.
    student.onNeedChooseGift(giftList({1, 2}));
    QPointer<ScoreChooseGiftWidget> first = student.chooseGiftWidget();
    QVERIFY(first);
    student.onNeedChooseGift(giftList({7, 8}));
    QPointer<ScoreChooseGiftWidget> second = student.chooseGiftWidget();
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(second->gifts().items.at(0).item_id, qint64(7));
    // The old chooser may outlive the call for a moment, but chooseGiftWidget() already returns
    // the new one.
    QTRY_VERIFY(!first);

    // The server confirms a gift of the newest list: the main window hears of it and the
    // chooser closes.
    SetTargetRewardResp reply;
    // Code 0 reports success; the id then has to be found among the gifts of the open chooser.
    reply.code = 0;
    reply.item_id = 8;
    student.onSetTargetRewardResp(reply);
    QCOMPARE(announced, (QVector<qint64>{8}));
    // The student object lets go of the chooser at once, while the widget itself may be destroyed
    // a little later, hence the wait below.
    QVERIFY(!student.chooseGiftWidget());
    QTRY_VERIFY(!second);

    // An id the list does not hold closes the chooser without a notice.
    student.onNeedChooseGift(giftList({9}));
    QVERIFY(student.chooseGiftWidget());
    // The reply still has code 0, but 1 belongs to an earlier list and the open one holds only 9,
    // so the count of announced gifts stays at one.
    reply.item_id = 1;
    student.onSetTargetRewardResp(reply);
    QCOMPARE(announced.size(), 1);
    QVERIFY(!student.chooseGiftWidget());
}

QTEST_MAIN(TestScoreCards)
#include "tst_scorecards.moc"
