// The statistics window: counts, correct rate and average time per question, the bars per
// letter, the table of answers, the timing label and the window's states.

#include "answercardtestsupport.h"

#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"
#include "tests/support/roomharness.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QStackedBarSeries>
#include <QtTest>

using namespace OV;
using namespace OV::Test;


namespace {

// A fixed start in milliseconds. Answer times are written as offsets from it, so the expected
// durations can be read from the rows and do not depend on the real clock.
constexpr qint64 kStart = 1765790000000LL;

// One student's entry for makeStatus(). The answers are in question order, each with the absolute
// time of its commit; an empty list is a student who is in the card but has not answered.
StudentAnswers student(uint uid, const QString &name, const QVector<QPair<QString, qint64>> &answers)
{
    return StudentAnswers{uid, name, answers};
}

// Letters and counts of each bar set, as "A1 B0 ...".
QString barsOf(QtCharts::QChart *chart, int set)
{
    // An empty chart yields a null pointer here and the cast passes it on, so a missing series
    // ends as a readable text in the comparison and not as a crash.
    auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(chart->series().value(0));
    if (!series || series->count() != 2)
        return QStringLiteral("no series");
    QtCharts::QBarSet *bars = series->barSets().at(set);
    // Holds only the counts, in category order, such as "1 0 1 0"; letterCounts() checks the
    // letters separately.
    QStringList out;
    for (int i = 0; i < bars->count(); ++i)
        out << QString::number(int(bars->at(i)));
    return out.join(QLatin1Char(' '));
}

// Accepts a difference of up to 3 in each channel, so 238 matches 235 to 241, because a grabbed
// picture need not reproduce a colour exactly. One matching pixel is enough.
bool hasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 4 && qAbs(c.green() - colour.green()) < 4
                && qAbs(c.blue() - colour.blue()) < 4)
                return true;
        }
    }
    return false;
}

} // namespace

// The views and models are built straight from statuses made by makeStatus(), with no service
// behind them, so each expected text can be worked out from the times and letters in the test.
// Summary, table model and window are tested one after the other, the window last because it
// combines the other two. The room serves only the test of the names; the other table tests pass a
// null wrapper.
class TestAnswerCardStatistics final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { flushDeletes(); }

    void clamp_data();
    void clamp();
    void summary_data();
    void summary();
    void letterCounts_data();
    void letterCounts();
    void chartShowsTheBarColours();
    void tableListsEachStudentOnce();
    void tableNamesComeFromTheRoom();
    void tableModelRoles();
    void windowTabsAndPages();
    void switchingTabsKeepsTheDetailPage();
    void timingFollowsTheServerClock();
    void endedAndControls();

private:
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
};

void TestAnswerCardStatistics::initTestCase()
{
    loadTextsAndSkin();
    m_room = new RoomHarness(7401, this);
    m_teacher = m_room->joinTeacher(1000, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
    // This name differs on purpose from the one in the status of tableNamesComeFromTheRoom(), so
    // the test can tell which source was used.
    QVERIFY(m_room->joinStudent(2001, QStringLiteral("Ann in the room")));
}

void TestAnswerCardStatistics::cleanupTestCase()
{
    delete m_room;
}

// Times are kept between one second and 1:39:59. The format leaves out the hours, so the upper
// limit reads 39:59; two hours without the limit would read 00:00.
void TestAnswerCardStatistics::clamp_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("shown");
    QTest::newRow("300 ms") << qint64(300) << "00:01";
    QTest::newRow("negative") << qint64(-5000) << "00:01";
    QTest::newRow("61 s") << qint64(61000) << "01:01";
    QTest::newRow("1:39:59") << qint64((3600 + 39 * 60 + 59) * 1000LL) << "39:59";
    QTest::newRow("two hours") << qint64(7200 * 1000LL) << "39:59";
    // About 31.5 billion milliseconds, far beyond 32 bits, so the product has to be computed in 64
    // bits from the first factor on.
    QTest::newRow("a year") << qint64(365LL * 24 * 3600 * 1000) << "39:59";
}

void TestAnswerCardStatistics::clamp()
{
    QFETCH(qint64, ms);
    QFETCH(QString, shown);
    QCOMPARE(clampedAnswerTime(ms).toString("mm:ss"), shown);
}

// The count is students who answered over students in the map, the rate is right answers over all
// students in the map, and the average is taken only over those who answered.
void TestAnswerCardStatistics::summary_data()
{
    QTest::addColumn<AnswerCardGadgetStatus>("status");
    QTest::addColumn<int>("question");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("average");

    const QStringList options{"ABCD", "ABC"};
    const QStringList results{"B", "AC"};
    const QVector<StudentAnswers> three{student(1, "a", {{"B", kStart + 10000}}),
                                        student(2, "b", {{"B", kStart + 20000}}),
                                        student(3, "c", {{"A", kStart + 30000}})};
    // Two of three is 66.67 percent and is cut to 66, not rounded up. The average is (10 + 20 +
    // 30) / 3 = 20 seconds.
    QTest::newRow("3 of 3, 2 right") << makeStatus(1, options, results, three, kStart) << 0 << "3/3" << "66%" << "00:20";
    QVector<StudentAnswers> four = three;
    four << student(4, "d", {});
    // The student without an answer lowers the rate to 2 of 4 but leaves the average at 20
    // seconds.
    QTest::newRow("a fourth in the map") << makeStatus(1, options, results, four, kStart) << 0 << "3/4" << "50%" << "00:20";
    // With nobody in the map both divisors are zero, and the labels must still show plain zeros.
    QTest::newRow("empty map") << makeStatus(1, options, results, {}, kStart) << 0 << "0/0" << "0%" << "00:00";
    QTest::newRow("300 ms") << makeStatus(1, options, results, {student(1, "a", {{"B", kStart + 300}})}, kStart) << 0
                            << "1/1" << "100%" << "00:01";
    QTest::newRow("two hours") << makeStatus(1, options, results, {student(1, "a", {{"A", kStart + 7200000}})}, kStart)
                               << 0 << "1/1" << "0%" << "39:59";
    // From the second question on, time runs from the student's previous answer, not from the
    // start: 55 - 50 = 5 and 35 - 20 = 15 seconds, on average 10. The third student has no second
    // answer, so the count is 2/3, and one right answer among three students gives 33%.
    QTest::newRow("second question from the first answer")
        << makeStatus(1, options, results,
                      {student(1, "a", {{"B", kStart + 50000}, {"AC", kStart + 55000}}),
                       student(2, "b", {{"B", kStart + 20000}, {"A", kStart + 35000}}),
                       student(3, "c", {{"B", kStart + 20000}})},
                      kStart)
        << 1 << "2/3" << "33%" << "00:10";
    // There is no credit for a partly right answer. The single millisecond between the two answers
    // is shown as one second.
    QTest::newRow("AB is not AC") << makeStatus(1, options, results, {student(1, "a", {{"B", 1}, {"AB", 2}})}, 0) << 1
                                  << "1/1" << "0%" << "00:01";
    QTest::newRow("no result for the question") << makeStatus(1, options, {"B"}, {student(1, "a", {{"B", 1}, {"", 2}})}, 0)
                                                << 1 << "1/1" << "0%" << "00:01";
    // An index past the card finds no answers, but the three students still count in the total.
    QTest::newRow("question beyond the card") << makeStatus(1, options, results, three, kStart) << 7 << "0/3" << "0%"
                                              << "00:00";
    // A difference of exactly zero stays 00:00, unlike the 300 ms above, which are raised to a
    // second.
    QTest::newRow("same time as the start") << makeStatus(1, options, results, {student(1, "a", {{"B", kStart}})}, kStart)
                                            << 0 << "1/1" << "100%" << "00:00";
}

void TestAnswerCardStatistics::summary()
{
    QFETCH(AnswerCardGadgetStatus, status);
    QFETCH(int, question);
    QFETCH(QString, count);
    QFETCH(QString, rate);
    QFETCH(QString, average);
    AnswerStatisticsSummary view(question, status);
    QCOMPARE(view.countLabel()->text(), count);
    QCOMPARE(view.rateLabel()->text(), rate);
    QCOMPARE(view.averageLabel()->text(), average);
}

// Each letter of each answer adds one to its bar, in the right set if the letter belongs to the
// result and otherwise in the wrong set. With AC as the result, AB and C give one right A, one
// wrong B and one right C.
void TestAnswerCardStatistics::letterCounts_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("wrongBars");
    QTest::addColumn<QString>("rightBars");
    QTest::newRow("AC right, AB and C") << QStringList{"AB", "C"} << "AC" << "ABCD" << "0 1 0 0" << "1 0 1 0";
    QTest::newRow("nobody answered") << QStringList{} << "B" << "ABCD" << "0 0 0 0" << "0 0 0 0";
    // An offered letter has a category even at zero, and an answered letter outside the options
    // adds its own, here E.
    QTest::newRow("a letter not offered") << QStringList{"E", "A"} << "A" << "ABCDE" << "0 0 0 0 1" << "1 0 0 0 0";
    // Only the A of "Az" is counted; the small letter and the question mark do not become
    // categories.
    QTest::newRow("foreign characters dropped") << QStringList{"Az", "?"} << "D" << "ABCD" << "1 0 0 0" << "0 0 0 0";
}

void TestAnswerCardStatistics::letterCounts()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, result);
    QFETCH(QString, categories);
    QFETCH(QString, wrongBars);
    QFETCH(QString, rightBars);
    QVector<StudentAnswers> students;
    // Each answer gets its own uid, since the uid identifies a student in the map and equal ones
    // would fall together.
    for (int i = 0; i < answers.size(); ++i)
        students << student(uint(i + 1), "s", {{answers.at(i), kStart + 2000}});
    const AnswerCardGadgetStatus status = makeStatus(1, {"ABCD"}, {result}, students, kStart);
    AnswerStatisticsSummary view(0, status);
    QString letters;
    for (QChar c : view.summary().letterCounts.keys())
        letters += c;
    QCOMPARE(letters, categories);
    QCOMPARE(barsOf(view.chart(), 0), wrongBars);
    QCOMPARE(barsOf(view.chart(), 1), rightBars);
}

void TestAnswerCardStatistics::chartShowsTheBarColours()
{
    // One AB and two AC against the result AC give right bars for A and C and a wrong bar for B,
    // so both colours must appear.
    const AnswerCardGadgetStatus status = makeStatus(
        1, {"ABCD"}, {"AC"},
        {student(1, "a", {{"AB", kStart + 2000}}), student(2, "b", {{"AC", kStart + 3000}}),
         student(3, "c", {{"AC", kStart + 4000}})},
        kStart);
    AnswerStatisticsSummary view(0, status);
    view.resize(view.sizeHint());
    view.show();
    // The chart has to be laid out and painted on an exposed window before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const QImage image = view.chartView()->grab().toImage();
    // Leaves the picture in the temporary directory for a look after a failure; the checks below
    // use the image in memory.
    image.save(QDir::temp().filePath("answercard_chart.png"));
    QVERIFY(hasColour(image, AnswerStatisticsChartView::kRightColor));
    QVERIFY(hasColour(image, AnswerStatisticsChartView::kWrongColor));
    QVERIFY(hasColour(image, QColor(238, 241, 245)));

    // With only wrong answers no bar is drawn in the right colour.
    AnswerStatisticsSummary wrongOnly(0, makeStatus(1, {"ABCD"}, {"AC"}, {student(1, "a", {{"B", kStart + 2000}})}, kStart));
    wrongOnly.resize(wrongOnly.sizeHint());
    wrongOnly.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wrongOnly));
    const QImage wrongImage = wrongOnly.chartView()->grab().toImage();
    QVERIFY(!hasColour(wrongImage, AnswerStatisticsChartView::kRightColor));
    QVERIFY(hasColour(wrongImage, AnswerStatisticsChartView::kWrongColor));
}

void TestAnswerCardStatistics::tableListsEachStudentOnce()
{
    AnswerStatisticsTableModel model(nullptr);
    AnswerCardGadgetStatus status = makeStatus(
        1, {"ABCD", "AB", "ABC"}, {"A", "B", "C"},
        {student(11, "Kim", {{"A", kStart + 300}, {"B", kStart + 5300}}), student(12, "Lee", {})}, kStart);
    // The index counts from zero, so this is question 2. Kim took 5300 - 300 = 5000 ms, and Lee
    // has no answer and so no row.
    model.update(1, status);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rows().at(0).name, QStringLiteral("Kim"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("00:05"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("B"));

    // Lee answers later; Kim's row stays as it was, Lee is appended.
    status.user_answers_map[AnswerCardUserKey(12, "Lee")] = {AnswerCardAnswer{kStart + 1000, "A"},
                                                             AnswerCardAnswer{kStart + 61000, "A"}};
    // Kim's answer is changed in the status to show that update() does not rewrite a row that
    // exists: the table must still say B afterwards.
    status.user_answers_map[AnswerCardUserKey(11, "Kim")][1].answer = QStringLiteral("A");
    model.update(1, status);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("B"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Lee"));
    // Lee's time is 61 - 1 = 60 seconds, again counted from the answer before.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("01:00"));

    // Nobody answered question 3.
    AnswerStatisticsTableModel third(nullptr);
    third.update(2, status);
    QCOMPARE(third.rowCount(), 0);
    // The first question's table: 300 ms shows one second.
    AnswerStatisticsTableModel first(nullptr);
    first.update(0, status);
    QCOMPARE(first.data(first.index(0, 1)).toString(), QStringLiteral("00:01"));
}

// The name in the room wins over the name in the status. A student who is no longer in the room,
// like uid 2999, keeps the name from the status, so the row is not left blank.
void TestAnswerCardStatistics::tableNamesComeFromTheRoom()
{
    AnswerStatisticsTableModel model(m_teacher->wrapper.get());
    model.update(0, makeStatus(1, {"AB"}, {"A"},
                               {student(2001, "Ann from the key", {{"A", kStart + 1000}}),
                                student(2999, "Gone", {{"B", kStart + 1000}})},
                               kStart));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("Ann in the room"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Gone"));
}

void TestAnswerCardStatistics::tableModelRoles()
{
    AnswerStatisticsTableModel model(nullptr);
    model.update(0, makeStatus(1, {"AB"}, {"A"}, {student(1, "a", {{"A", kStart + 2000}})}, kStart));
    const QModelIndex cell = model.index(0, 0);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.data(cell, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(model.data(cell, Qt::ForegroundRole).value<QColor>(), QColor(46, 61, 75));
    // The time is available from any column through this role; the cell asked here is in the name
    // column.
    QCOMPARE(model.data(cell, AnswerStatisticsTableModel::kTimeRole).toString(), QStringLiteral("00:02"));
    QVERIFY(!model.data(cell, Qt::ToolTipRole).isValid());
    // A row past the end and an invalid index must give an empty value and not reach into the list
    // of rows.
    QVERIFY(!model.data(model.index(3, 0)).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), ids("IDS_NAME"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), ids("IDS_TIME"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), ids("IDS_ANSWER"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
}

void TestAnswerCardStatistics::windowTabsAndPages()
{
    // Created on the heap because the window deletes itself when closed. The windows on the stack
    // in the other tests must therefore never be closed.
    auto *one = new AnswerStatisticsWidget(makeStatus(1, {"ABCD"}, {"A"}, {}, kStart, kStart));
    QCOMPARE(one->tabs()->tabCount(), 1);
    QVERIFY(one->tabs()->tabMode()); // one numbered tab, not the label
    QCOMPARE(one->pages()->count(), 1);
    // isVisibleTo() tells whether a button would show together with its window, so the window
    // itself need not be shown.
    QVERIFY(one->endButton()->isVisibleTo(one));
    QVERIFY(!one->restartButton()->isVisibleTo(one));
    QVERIFY(!one->closeButton()->isVisibleTo(one));
    QVERIFY(one->testAttribute(Qt::WA_DeleteOnClose));
    delete one;

    // Over five questions: five pages, the rest is dropped with a log line.
    QStringList options, results;
    for (int i = 0; i < 7; ++i) {
        options << "AB";
        results << "A";
    }
    AnswerStatisticsWidget many(makeStatus(1, options, results, {}, kStart, kStart));
    QCOMPARE(many.pages()->count(), 5);
    QCOMPARE(many.tabs()->tabCount(), 5);
}

// The choice between summary and details belongs to the window as a whole: opening the details on
// question 1 makes question 2 open with its details too. The table of question 2 must be filled by
// the time its tab is shown.
void TestAnswerCardStatistics::switchingTabsKeepsTheDetailPage()
{
    const AnswerCardGadgetStatus status = makeStatus(
        1, {"ABCD", "AB"}, {"A", "B"},
        {student(1, "a", {{"A", kStart + 1000}, {"B", kStart + 2000}})}, kStart, kStart);
    AnswerStatisticsWidget window(status);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.page(0)->summary()->detailButton()->click();
    QCOMPARE(window.page(0)->currentIndex(), 1);
    window.tabs()->tab(1)->click();
    QCOMPARE(window.pages()->currentIndex(), 1);
    QCOMPARE(window.page(1)->currentIndex(), 1);
    QCOMPARE(window.page(1)->table()->tableModel()->rowCount(), 1);
    window.page(1)->backButton()->click();
    QCOMPARE(window.page(1)->currentIndex(), 0);
}

// The elapsed time is the server's clock minus the start, and each updateTiming() adds a second.
// 3723 seconds are 1:02:03, so the first call shows 01:02:04. A new status replaces the count: 10
// seconds and one step make 11, even though that is less than before.
void TestAnswerCardStatistics::timingFollowsTheServerClock()
{
    AnswerStatisticsWidget window(makeStatus(1, {"AB"}, {"A"}, {}, kStart, kStart + 3723000));
    window.timingTimer()->setInterval(20);
    QVERIFY(window.timingTimer()->isActive());
    // The label stays hidden until the first step, so no stale or empty time is shown.
    QVERIFY(window.timingLabel()->isHidden());
    QCOMPARE(window.timingLabel()->pos(), QPoint(308, 480));
    window.updateTiming();
    QVERIFY(!window.timingLabel()->isHidden());
    QCOMPARE(window.timingLabel()->text(), QStringLiteral("01:02:04"));
    // A status brings the server's clock back.
    window.updateStatus(makeStatus(1, {"AB"}, {"A"}, {}, kStart, kStart + 10000));
    window.updateTiming();
    QCOMPARE(window.timingLabel()->text(), QStringLiteral("00:00:11"));
}

void TestAnswerCardStatistics::endedAndControls()
{
    AnswerStatisticsWidget ended(makeStatus(2, {"AB"}, {"A"}, {}, kStart, kStart));
    QVERIFY(!ended.timingTimer()->isActive());
    QVERIFY(!ended.endButton()->isVisibleTo(&ended));
    QVERIFY(ended.restartButton()->isVisibleTo(&ended));
    QVERIFY(ended.closeButton()->isVisibleTo(&ended));

    AnswerStatisticsWidget running(makeStatus(1, {"AB"}, {"A"}, {}, kStart, kStart));
    QSignalSpy end(&running, &AnswerStatisticsWidget::endAnswer);
    running.endButton()->click();
    QCOMPARE(end.count(), 1);
    // The button is locked and the clock stands still while the request is under way, so a second
    // click cannot send a second end. A failure unlocks it, and the next status of a running card
    // starts the clock again.
    QVERIFY(!running.endButton()->isEnabled());
    QVERIFY(!running.timingTimer()->isActive());
    running.onRequestFailed();
    QVERIFY(running.endButton()->isEnabled());
    running.updateStatus(makeStatus(1, {"AB"}, {"A"}, {}, kStart, kStart));
    QVERIFY(running.timingTimer()->isActive());
    running.onAnswerEnded();
    QSignalSpy restart(&running, &AnswerStatisticsWidget::restart);
    running.restartButton()->click();
    QCOMPARE(restart.count(), 1);
    QVERIFY(!running.restartButton()->isEnabled());

    AnswerStatisticsWidget assistant(makeStatus(2, {"AB"}, {"A"}, {}, kStart, kStart));
    // An ended card would show restart and close, as the first window of this test does. After
    // hideControls() all three buttons stay hidden whatever the state, since the assistant only
    // watches.
    assistant.hideControls(false);
    QVERIFY(!assistant.endButton()->isVisibleTo(&assistant));
    QVERIFY(!assistant.restartButton()->isVisibleTo(&assistant));
    QVERIFY(!assistant.closeButton()->isVisibleTo(&assistant));
}

QTEST_MAIN(TestAnswerCardStatistics)
#include "tst_answercardstatistics.moc"
