// The past course's card: duration and start texts, the replay icon, the host's attendance
// rate, and what the play button does for each kind of recording.

#include "orvane/mainwindow/schedule/courseinfohistoryboxwidget.h"

#include "base/widgets/elidedtextlabel.h"
#include "base/widgets/roundcornermark.h"
#include "cardtestsupport.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// No server is needed here: courses are built in memory, handed to a card on a page of one shown
// window, and read back from the card's labels and buttons. RouteLog stands between the play
// button and the rest of the program, so a case can see which route a click asked for.
class TestHistoryCard final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void duration_data();
    void duration();
    void texts();
    void attendance_data();
    void attendance();
    void replayIcon_data();
    void replayIcon();
    void play_data();
    void play();
    void neverUrgentNorDeleted();
    void grab();

private:
    // The card has the page as parent but is owned by the returned pointer, so it goes at the end
    // of the case, before the page. It comes back hidden, since a child added to a visible parent
    // stays so until show(); cases that test visibility must call that first.
    std::unique_ptr<CourseInfoHistoryBoxWidget> card(const QSharedPointer<CourseInfoObject> &course)
    {
        auto box = std::make_unique<CourseInfoHistoryBoxWidget>(m_page);
        box->setCourse(course);
        return box;
    }
    // The cast is unchecked and relies on bottom() of a history card being a
    // CourseInfoHistoryBoxBottom.
    CourseInfoHistoryBoxBottom *bottom(CourseInfoHistoryBoxWidget &box)
    {
        return static_cast<CourseInfoHistoryBoxBottom *>(box.bottom());
    }

    QWidget *m_window = nullptr;
    QWidget *m_page = nullptr;
    // Made anew for each case, so the replayed and entered lists start empty.
    std::unique_ptr<RouteLog> m_routes;
};

void TestHistoryCard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    loadProgramLook();
    // The session exists and has the teacher's uid before the first card is built, and is
    // destroyed after the window with the last one.
    CurrentUserSession::create(kTeacherPhone);
    CurrentUserSession::instance()->setUid(int(kTeacherUid));
    m_window = new QWidget;
    m_window->resize(900, 500);
    m_page = new QWidget(m_window);
    m_page->resize(900, 500);
    // Shown once for the run: isVisible() on a card or label is true only if all its ancestors are
    // shown too.
    m_window->show();
}

void TestHistoryCard::cleanupTestCase()
{
    delete m_window;
    CurrentUserSession::destroy();
}

void TestHistoryCard::init()
{
    m_routes = std::make_unique<RouteLog>();
}

void TestHistoryCard::cleanup()
{
    m_routes.reset();
    // Toasts hang on the window and not on the card, so they outlive it and would join the list
    // the next row of play() compares.
    qDeleteAll(m_window->findChildren<ToastWidget *>());
}

// A record length in milliseconds goes before the planned seconds: 2700000 / 60000 gives 45
// although 1800 s are planned. Zero falls back to the plan, 1800 / 60 = 30. A negative record
// doesn't fall back: it shows 1 minute, the least the card states, and not 30.
void TestHistoryCard::duration_data()
{
    QTest::addColumn<qint64>("recordMs");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("planned 30 min") << qint64(0) << 1800 << "时长 30分钟";
    QTest::newRow("recorded 45 min") << qint64(2700000) << 1800 << "时长 45分钟";
    QTest::newRow("recorded 59.9 s") << qint64(59900) << 0 << "时长 1分钟";
    QTest::newRow("under a minute") << qint64(0) << 40 << "时长 1分钟";
    QTest::newRow("negative") << qint64(0) << -600 << "时长 1分钟";
    QTest::newRow("negative record") << qint64(-120000) << 1800 << "时长 1分钟";
}

void TestHistoryCard::duration()
{
    QFETCH(qint64, recordMs);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    auto course = courseObject(QStringLiteral("H1"), true);
    course->info.record_dura = recordMs;
    course->info.duration = seconds;
    auto box = card(course);
    box->show();
    // On this card the label behind inviteLabel() holds the duration.
    QCOMPARE(box->upper()->inviteLabel()->text(), text);
    QVERIFY(box->upper()->inviteLabel()->isVisible());
}

void TestHistoryCard::texts()
{
    auto course = courseObject(QStringLiteral("H1"), true);
    // 300 wide letters can't fit in 180 pixels, so the name has to be cut for the width check
    // below to hold.
    course->info.course_name = QString(300, QLatin1Char('N'));
    auto box = card(course);
    box->show();
    CourseInfoBoxUpper *upper = box->upper();
    QCOMPARE(box->objectName(), QStringLiteral("CourseInfoHistoryBoxWidget"));
    QVERIFY(upper->timeLabel()->text().startsWith(QStringLiteral("开始 ")));
    // Three characters of prefix, its blank included, and five for a time such as 09:30.
    QCOMPARE(upper->timeLabel()->text().size(), 8);
    QCOMPARE(upper->nameLabel()->objectName(), QStringLiteral("CourseInfoBox_upper14px_history"));
    QCOMPARE(upper->nameLabel()->maxWidth(), 180);
    QVERIFY(!upper->nameLabel()->wordWrap());
    QFont font = upper->nameLabel()->font();
    // The width is measured at 14 pixels, whatever size the label's own font reports.
    font.setPixelSize(14);
    QVERIFY(QFontMetrics(font).horizontalAdvance(upper->nameLabel()->text()) <= 180);
    QVERIFY(!upper->extraLabel()->isVisible());
    QCOMPARE(upper->teacherLabel()->objectName(), QStringLiteral("CourseInfoBox_upper12px_history_v2"));
    // The time row holds the start and the duration and nothing of the base card's.
    QVERIFY(upper->timeLabel()->geometry().right() < upper->inviteLabel()->geometry().left() + 1);
    QVERIFY(!box->bottom()->dot()->isVisible());

    course->info.course_name = QStringLiteral("Renamed");
    // The card shares the course object, so the test edits it in place and then emits updated().
    // The label is read without waiting, so the card has to refresh within the emit.
    emit course->updated();
    QCOMPARE(upper->nameLabel()->text(), QStringLiteral("Renamed"));
}

// An empty text means that the button is hidden. The share is cut to whole percent, not rounded: 2
// * 100 / 3 gives 66 and 1 * 100 / 7 gives 14. Five present of three would be 166 and is held at
// 100. With no members there is nothing to divide by, and with nobody present the rate is hidden
// instead of shown as 0%.
void TestHistoryCard::attendance_data()
{
    QTest::addColumn<bool>("host");
    QTest::addColumn<int>("present");
    QTest::addColumn<int>("members");
    QTest::addColumn<QString>("text");
    QTest::newRow("two of three") << true << 2 << 3 << "到课率  66%";
    QTest::newRow("all") << true << 3 << 3 << "到课率  100%";
    QTest::newRow("one of seven") << true << 1 << 7 << "到课率  14%";
    QTest::newRow("more than members") << true << 5 << 3 << "到课率  100%";
    QTest::newRow("no members") << true << 2 << 0 << "";
    QTest::newRow("nobody came") << true << 0 << 3 << "";
    QTest::newRow("not the host") << false << 2 << 3 << "";
}

void TestHistoryCard::attendance()
{
    QFETCH(bool, host);
    QFETCH(int, present);
    QFETCH(int, members);
    QFETCH(QString, text);
    auto course = courseObject(QStringLiteral("H1"), host);
    course->info.on_course_cnt = present;
    course->info.class_member_cnt = members;
    auto box = card(course);
    box->show();
    QPushButton *rate = bottom(*box)->attendanceButton();
    QCOMPARE(rate->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(rate->text(), text);
        QCOMPARE(rate->objectName(), QStringLiteral("CourseInfoHistoryText"));
        QCOMPARE(rate->palette().color(QPalette::ButtonText).name(), QStringLiteral("#3381ff"));
    }
}

void TestHistoryCard::replayIcon_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("mask");
    QTest::newRow("recorded") << "https://records.example.com/r.mp4" << "CourseInfoHistoryIcon" << true;
    QTest::newRow("not recorded") << "" << "CourseInfoNoHistoryIcon" << false;
}

// The course has status 1, where hovering brings up the mask only if there is a recording; play()
// uses status 0 to get the mask in both cases.
void TestHistoryCard::replayIcon()
{
    QFETCH(QString, record);
    QFETCH(QString, icon);
    QFETCH(bool, mask);
    auto course = courseObject(QStringLiteral("H1"), true, QString(), 1);
    course->info.record_url = record;
    auto box = card(course);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QPushButton *replay = bottom(*box)->replayIcon();
    QCOMPARE(replay->objectName(), icon);
    QCOMPARE(replay->size(), QSize(30, 25));
    // The icon only shows a state; playing starts from the button on the mask.
    QVERIFY(!replay->isEnabled());
    // Blue for a recording, grey without: the play triangle's colour on the rendered icon.
    const QColor middle = replay->grab().toImage().pixelColor(15, 12);
    // The sample is the centre of the 30 x 25 icon. A grey has nearly equal channels, so blue
    // leading red by more than 60 tells the two icons apart without fixing an exact shade.
    QCOMPARE(middle.blue() > middle.red() + 60, !record.isEmpty());
    // The mask is reached by hovering over the upper part, so the hover has to be sent before
    // mask() is read.
    sendHover(box->upper(), true);
    QCOMPARE(box->mask() != nullptr, mask);
    if (mask) {
        QCOMPARE(box->mask()->button()->objectName(), QStringLiteral("CourseInfoBoxUpperMask_replay"));
        QCOMPARE(box->mask()->button()->size(), QSize(42, 42));
        QVERIFY(box->mask()->button()->text().isEmpty());
    }
}

// The first row has a recording address and is still refused, so is_record decides before the
// address is looked at. An empty address matters only once is_record is 1.
void TestHistoryCard::play_data()
{
    QTest::addColumn<int>("isRecord");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no replay") << 0 << "https://records.example.com/r.mp4" << "该课程不支持回放";
    QTest::newRow("not ready") << 1 << "" << "回放暂未就绪，请稍后再试";
    QTest::newRow("plays") << 1 << "https://records.example.com/r.mp4" << "";
}

void TestHistoryCard::play()
{
    QFETCH(int, isRecord);
    QFETCH(QString, record);
    QFETCH(QString, toast);
    // status 0: the mask shows even without a recording.
    auto course = courseObject(QStringLiteral("H9"), false, QString(), 0);
    course->info.is_record = isRecord;
    course->info.record_url = record;
    auto box = card(course);
    box->show();
    sendHover(box->upper(), true);
    QVERIFY(box->mask());
    QTest::mouseClick(box->mask()->button(), Qt::LeftButton);
    if (toast.isEmpty()) {
        QCOMPARE(m_routes->replayed.size(), 1);
        QCOMPARE(m_routes->replayed.at(0).course_id, QStringLiteral("H9"));
        // A replay that starts takes the mask away; a refusal leaves it up, so the user can press
        // again.
        QVERIFY(!box->mask()->isVisible());
        QVERIFY(toastTexts(m_window).isEmpty());
    } else {
        QVERIFY(m_routes->replayed.isEmpty());
        QCOMPARE(toastTexts(m_window), QStringList{toast});
        QVERIFY(box->mask()->isVisible());
    }
    // Whatever the outcome, a past course must not lead into the classroom.
    QVERIFY(m_routes->entered.isEmpty());
}

// Sends a past course the signals for starting, ending and deletion. The card must neither ask to
// be removed nor turn urgent, and its ground must stay white.
void TestHistoryCard::neverUrgentNorDeleted()
{
    auto course = courseObject(QStringLiteral("H1"), true, QString(), 3);
    auto box = card(course);
    box->show();
    QSignalSpy gone(box.get(), &CourseInfoBoxWidget::infoBoxDeleted);
    emit course->alreadyStart();
    emit course->over();
    emit course->deleted();
    QCOMPARE(gone.count(), 0);
    // A property that was not set reads as false too, so this holds whether the card clears it or
    // doesn't touch it.
    QVERIFY(!box->upper()->property("urgent").toBool());
    QCOMPARE(box->upper()->grab().toImage().pixelColor(140, 100).name(), QStringLiteral("#ffffff"));
}

void TestHistoryCard::grab()
{
    QWidget host;
    host.setObjectName(QStringLiteral("CardHost"));
    host.setStyleSheet(QStringLiteral("QWidget#CardHost { background: #F7F8F9; }"));
    host.setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QGridLayout(&host);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(24);
    // Keeps the cards together in the top left corner; without it the grid would spread them over
    // the 1920 pixels.
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QVector<QSharedPointer<CourseInfoObject>> courses;
    for (int i = 0; i < 6; ++i) {
        // The six cards mix the states: even ones are hosted by the user and can show 2 of 3
        // present, the first four have a recording, and the record lengths run from 44 min 10 s up
        // in steps of one minute.
        auto course = courseObject(QStringLiteral("P%1").arg(i), i % 2 == 0, QString(), 4);
        course->info.course_name = i == 0 ? QStringLiteral("高一数学 函数与方程 第三讲（复习）") : QStringLiteral("Physics %1").arg(i);
        course->info.record_url = i < 4 ? QStringLiteral("https://records.example.com/r.mp4") : QString();
        course->info.is_record = 1;
        course->info.record_dura = 2650000 + i * 60000;
        course->info.on_course_cnt = 2;
        course->info.class_member_cnt = 3;
        courses << course;
    }
    QVector<CourseInfoHistoryBoxWidget *> cards;
    for (int i = 0; i < courses.size(); ++i) {
        auto *box = new CourseInfoHistoryBoxWidget(&host);
        box->setCourse(courses[i]);
        // Fills rows of three: card 4 goes to row 1, column 1.
        layout->addWidget(box, i / 3, i % 3);
        cards << box;
    }
    host.resize(1920, 1080);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Card 1 has a recording, so the picture includes one card with its mask up.
    sendHover(cards[1]->upper(), true);
    keepGrab(&host, QStringLiteral("cards-history"));
    const QImage image = host.grab().toImage();
    // The middle of the first card's top edge, away from the corners, mapped into the coordinates
    // of the host's picture. This card isn't hovered, so the plain border colour is expected.
    const QPoint border = cards[0]->mapTo(&host, QPoint(cards[0]->width() / 2, 0));
    QCOMPARE(image.pixelColor(border).name(), QStringLiteral("#dae2ec"));
    host.resize(1366, 768);
    // Lets the resize and the new layout be handled before the second picture is taken.
    QTest::qWait(20);
    keepGrab(&host, QStringLiteral("cards-history-1366"));
}

QTEST_MAIN(TestHistoryCard)
#include "tst_historycard.moc"
