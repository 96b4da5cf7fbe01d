// The teacher's setting dialog and the teacher's card life (start, end, restart, a late
// teacher), the student's choice and results dialogs, and a student's answers against the
// sandbox: an answer moves on only once the service took it.

#include "answercardtestsupport.h"

#include "base/widgets/roundcornermark.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/gadget/answercard/answercardhost.h"
#include "orvane/classroomwindow/gadget/answercard/answercardstudent.h"
#include "orvane/classroomwindow/gadget/answercard/answercardteacher.h"
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"
#include "tests/support/roomharness.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The course id "course-7601" is spelled out in lateTeacherEndsWithTheStatusResults and
// assistantOnlyWatches, so a new number here has to go into those strings too.
constexpr uint kRoomId = 7601;

// Searches all descendants of `widget` for a toast whose text matches exactly. A null widget
// counts as "no toast", so a dialog that has already closed fails the caller's check instead of
// crashing the test.
bool hasToast(QWidget *widget, const QString &text)
{
    if (!widget)
        return false;
    for (ToastWidget *toast : widget->findChildren<ToastWidget *>()) {
        if (toast->text() == text)
            return true;
    }
    return false;
}

// Delivers the hover event synchronously, without moving a real pointer, so the caller can check
// the widget's reaction on the next line. The event may live on the stack because sendEvent takes
// no ownership.
void sendEnter(QWidget *widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

// The type-12 actions a participant received, in order.
class ActionLog final : public QObject
{
public:
    explicit ActionLog(ZoneFrameWrapper *room)
    {
        // The log hears nothing sent before it was built, so tests create it ahead of the step
        // they watch. With `this` as context object, the connection ends with the log, which is a
        // local in the tests.
        connect(room, &ZoneFrameWrapper::signal_sync_answer_card, this,
                [this](const AnswerCardSyncCmd &cmd) { commands << cmd; });
    }
    // Reduces the log to its type numbers for one-line comparisons. In the tests below 0 is a
    // started card, 1 an answer the service took, 2 the end with the results, and 3 the close
    // after a successful destroy.
    QList<int> actions() const
    {
        QList<int> out;
        for (const AnswerCardSyncCmd &c : commands)
            out << c.type;
        return out;
    }
    // Whole commands are kept, not just types, because some tests also look at the results a start
    // or an end carried.
    QList<AnswerCardSyncCmd> commands;
};

} // namespace

// Runs teacher, student and assistant cards in one process against one sandbox service. The
// service and the room with its three participants last for the whole run, while the canvas and
// the two hosts are rebuilt around each test. Commands therefore travel between participants as in
// a class, and a test usually clicks in one role's widgets, lets the room settle, and waits for
// the effect in another's.
class TestAnswerCardRoles final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingTabsAndQuestionLimit();
    void startNeedsALetterOnEveryQuestion();
    void optionPageLimits();
    void startLocksTheDialogUntilTheReply();
    void teacherStartsAndEnds();
    void refusedStartUnlocksTheDialog();
    void restartClosesOnlyAfterTheDestroy();
    void lateTeacherEndsWithTheStatusResults();
    void assistantOnlyWatches();

    // QtTest pairs this with headerNumerals() by the _data suffix, so the two names have to change
    // together.
    void headerNumerals_data();
    void headerNumerals();
    void singleAndMultipleChoice();
    void studentJoiningMidwayOpensTheNextQuestion();
    void noAnswersShowDashesWithoutMarks();
    void marksHaveNoPartialCredit();
    void statusAfterTheEndFillsTheWaitingView();
    void studentAnswersWaitsAndSeesResults();
    void refusedCommitStaysOnTheQuestion();
    void studentIgnoresActionsBeforeAStart();

private:
    void startCard(const QStringList &options, const QStringList &results);
    AnswerCardTeacher *teacherCard();
    AnswerCardStudent *studentCard();

    AnswerCardService m_service;
    // Has the test object as parent, but is deleted by hand in cleanupTestCase() so that it goes
    // before the service stops. Deleting a child takes it off its parent's list, so it is not
    // deleted twice.
    RoomHarness *m_room = nullptr;
    // The three participant pointers come from the room and are not deleted here; use them only
    // while m_room exists.
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_ann = nullptr;
    RoomParticipant *m_assistant = nullptr;
    // Declared before the hosts, which hold a plain pointer to it. Members are destroyed in
    // reverse order, so even without cleanup() the hosts would go first.
    std::unique_ptr<QWidget> m_canvas;
    std::unique_ptr<AnswerCardHost> m_teacherHost;
    std::unique_ptr<AnswerCardHost> m_annHost;
};

void TestAnswerCardRoles::initTestCase()
{
    // Texts come first because widgets and expectations both take their wording from the string
    // table.
    loadTextsAndSkin();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(1000, QStringLiteral("Teacher"));
    m_ann = m_room->joinStudent(2001, QStringLiteral("Ann"));
    m_assistant = m_room->joinAssistant(3001, QStringLiteral("Helper"));
    QVERIFY(m_teacher && m_ann && m_assistant);
    // Routing is set up once per participant, the assistant included, and not in init(), since the
    // participants stay joined from test to test.
    for (const auto &p : m_room->participants())
        routeAnswerCardCommands(p->wrapper.get(), this);
}

void TestAnswerCardRoles::cleanupTestCase()
{
    // The room goes while the service and the HTTP thread are still running; stop() then ends the
    // thread and destroys the user session.
    delete m_room;
    m_service.stop();
}

void TestAnswerCardRoles::init()
{
    // Tests count requests from zero and set faults, so both must not leak into the next test. For
    // example, refusedStartUnlocksTheDialog sets a prepare_card fault with no count, and later
    // tests start cards on that same endpoint.
    QVERIFY(m_service.reset());
    m_canvas = std::make_unique<QWidget>();
    m_canvas->resize(900, 700);
    // A child widget reports isVisible() only while its ancestors up to the window are shown, and
    // many checks below rest on isVisible().
    m_canvas->show();
    // Only the hosts are made here. A card appears when a test asks teacherCard() or studentCard()
    // for it, or calls createAnswerCard() itself with a status it has prepared.
    m_teacherHost = std::make_unique<AnswerCardHost>(m_teacher->wrapper.get(), m_canvas.get());
    m_annHost = std::make_unique<AnswerCardHost>(m_ann->wrapper.get(), m_canvas.get());
}

void TestAnswerCardRoles::cleanup()
{
    // The order matters: hosts before the canvas they point to, then the deferred deletions this
    // caused, and the room last, so that commands still under way are dealt with before the next
    // test begins to listen.
    m_teacherHost.reset();
    m_annHost.reset();
    m_canvas.reset();
    flushDeletes();
    m_room->settle();
}

// Returns the host's current card and creates one from an empty status only if there is none, so
// repeated calls in a test give the same card. The result is null if the host made a card of
// another role; the host keeps ownership.
AnswerCardTeacher *TestAnswerCardRoles::teacherCard()
{
    if (!m_teacherHost->card())
        m_teacherHost->createAnswerCard(AnswerCardGadgetStatus());
    return qobject_cast<AnswerCardTeacher *>(m_teacherHost->card());
}

// Works like teacherCard(), for Ann's host. Calling it before the teacher starts puts an idle card
// in place, which the start command then turns into a choice dialog.
AnswerCardStudent *TestAnswerCardRoles::studentCard()
{
    if (!m_annHost->card())
        m_annHost->createAnswerCard(AnswerCardGadgetStatus());
    return qobject_cast<AnswerCardStudent *>(m_annHost->card());
}

// The teacher composes and starts a card through the dialog; returns once the statistics
// window is open.
void TestAnswerCardRoles::startCard(const QStringList &options, const QStringList &results)
{
    // `options` and `results` are parallel lists with one entry per question, such as {"ABCD",
    // "AB"} and {"AC", "B"}. A failed check returns from this helper alone, and the calling test
    // carries on.
    AnswerCardTeacher *teacher = teacherCard();
    QVERIFY(teacher);
    teacher->open();
    AnswerSettingWidget *setting = teacher->settingWidget();
    QVERIFY(setting);
    // The dialog opens with one page, so a page is added from the second question on. Keep to at
    // most five questions, because addOne() refuses a sixth and page(q) would then have nothing to
    // return.
    for (int q = 0; q < options.size(); ++q) {
        if (q > 0)
            setting->addOne();
        AnswerOptionSettingWidget *page = setting->page(q);
        // A new page offers ABCD, and letters are added or removed at the end until the count
        // fits: "AB" takes two removals. Ask for two to six letters, the limits optionPageLimits()
        // checks, or these loops may not finish.
        while (page->optionCount() < options.at(q).size())
            page->addOption();
        while (page->optionCount() > options.at(q).size())
            page->onCloseBtnClicked();
        // Kinds count from 1 and option indexes from 0, hence the minus one: "AC" clicks options 0
        // and 2.
        for (const QChar c : results.at(q))
            page->option(AnswerOptionBtn::kindOf(c) - 1)->click();
    }
    QVERIFY(setting->startButton()->isEnabled());
    setting->startButton()->click();
    // The window opens only after the service has answered the prepare request, so this has to
    // wait rather than check once.
    QTRY_VERIFY_WITH_TIMEOUT(teacher->statisticsWidget(), 10000);
}

void TestAnswerCardRoles::settingTabsAndQuestionLimit()
{
    AnswerSettingWidget setting;
    QVERIFY(!setting.tabs()->tabMode());
    QCOMPARE(setting.tabs()->label()->text(), ids("IDS_CHOICE_ANSWER"));
    QCOMPARE(setting.pageCount(), 1);
    QCOMPARE(setting.page(0)->allOptionsText(), QStringLiteral("ABCD"));
    setting.addOne();
    QVERIFY(setting.tabs()->tabMode());
    QCOMPARE(setting.tabs()->tabCount(), 2);
    QCOMPARE(setting.tabs()->tab(1)->text(), ids("IDS_TOPIC_NUMBER").replace("%1", "2"));
    QCOMPARE(setting.pages()->currentIndex(), 1);
    // Two questions exist at this point, so three more reach the limit of five. The button must
    // stay enabled up to the last permitted addition.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(setting.addButton()->isEnabled());
        setting.addOne();
    }
    QCOMPARE(setting.pageCount(), 5);
    QVERIFY(!setting.addButton()->isEnabled());
    setting.addOne(); // refused even when called
    QCOMPARE(setting.pageCount(), 5);
    // Removing through the tab bar has to take the page along: both counts drop to 4, the add
    // button comes back, and the shown page is again the last one, index 3.
    setting.tabs()->removeOneNavBtn();
    QCOMPARE(setting.pageCount(), 4);
    QCOMPARE(setting.tabs()->tabCount(), 4);
    QVERIFY(setting.addButton()->isEnabled());
    QCOMPARE(setting.pages()->currentIndex(), 3);
}

// Walks through the events that can change whether the card may start: a click on a letter, a new
// question, a removed letter and a removed question. Mark indexes count from 0, so {1} means
// question 2.
void TestAnswerCardRoles::startNeedsALetterOnEveryQuestion()
{
    AnswerSettingWidget setting;
    QVERIFY(!setting.startButton()->isEnabled());
    setting.page(0)->option(1)->click();
    QVERIFY(setting.startButton()->isEnabled());
    setting.addOne();
    // A fresh question has no letter checked, so adding one takes back the readiness that question
    // 1 had reached.
    QVERIFY(!setting.startButton()->isEnabled());
    // Question 1 is done, question 2 is not: only question 2 carries a mark.
    QCOMPARE(setting.tabs()->markIndexes(), QList<int>{1});
    setting.page(1)->option(0)->click();
    setting.page(1)->option(2)->click();
    QVERIFY(setting.startButton()->isEnabled());
    QVERIFY(setting.tabs()->markIndexes().isEmpty());
    setting.page(1)->option(0)->click(); // C is still checked
    QVERIFY(setting.startButton()->isEnabled());
    setting.page(1)->option(2)->click();
    QVERIFY(!setting.startButton()->isEnabled());
    QCOMPARE(setting.tabs()->markIndexes(), QList<int>{1});
    // Removing the only checked letter of question 1 counts too.
    setting.page(1)->option(3)->click();
    QVERIFY(setting.startButton()->isEnabled());
    setting.page(1)->onCloseBtnClicked(); // D goes
    QVERIFY(!setting.startButton()->isEnabled());
    // Removing the unfinished question makes the card startable again.
    setting.tabs()->removeOneNavBtn();
    QVERIFY(setting.startButton()->isEnabled());
}

void TestAnswerCardRoles::optionPageLimits()
{
    AnswerOptionSettingWidget page;
    page.resize(400, 200);
    page.show();
    // A page built on its own gets its four letters from this call; two more then bring it to the
    // limit of six.
    page.addDefaultOptions();
    QVERIFY(page.addOneButton()->isVisible());
    page.addOption();
    page.addOption();
    QCOMPARE(page.allOptionsText(), QStringLiteral("ABCDEF"));
    QVERIFY(page.addOneButton()->isHidden());
    // Calls the slot directly, past the hidden button, to show that the limit is kept by the slot
    // as well.
    page.onAddOneClicked();
    QCOMPARE(page.optionCount(), 6);
    page.onCloseBtnClicked();
    QCOMPARE(page.allOptionsText(), QStringLiteral("ABCDE"));
    QVERIFY(page.addOneButton()->isVisible());
    QCoreApplication::processEvents();
    // Index 4 is E, the last of five letters. Hovering the last letter is what brings up the
    // remove button, so letters go from the end and no gap can arise in the row.
    sendEnter(page.option(4));
    QVERIFY(page.removeButton()->isVisible());
    sendEnter(page.option(0)); // not the last one
    page.onCloseBtnClicked();
    page.onCloseBtnClicked();
    page.onCloseBtnClicked();
    QCOMPARE(page.allOptionsText(), QStringLiteral("AB"));
    sendEnter(page.option(1));
    QVERIFY(page.removeButton()->isHidden()); // two letters stay
}

void TestAnswerCardRoles::startLocksTheDialogUntilTheReply()
{
    AnswerSettingWidget setting;
    // The dialog has to be shown, or the later check that the close button is not visible would
    // pass without any lock.
    setting.show();
    setting.page(0)->option(0)->click();
    setting.page(0)->option(2)->click();
    setting.addOne();
    // Question 2 loses D and offers ABC. With A and C checked on question 1 and B on question 2,
    // the signal must carry results {"AC", "B"}, and `multiple` follows from their lengths: two
    // letters give true, one gives false.
    setting.page(1)->onCloseBtnClicked();
    setting.page(1)->option(1)->click();
    QSignalSpy prepared(&setting, &AnswerSettingWidget::prepareAnswer);
    setting.startButton()->click();
    QCOMPARE(prepared.count(), 1);
    const auto data = prepared.at(0).at(0).value<AnswerCard::PrepareData>();
    QCOMPARE(data.options, (QStringList{"ABCD", "ABC"}));
    QCOMPARE(data.results, (QStringList{"AC", "B"}));
    QCOMPARE(data.multiple, (QVector<bool>{true, false}));
    // The lock is set within the click itself, so a second click cannot send the card twice. No
    // teacher card is connected here, so the dialog stays locked until the test plays the failed
    // reply.
    QVERIFY(!setting.startButton()->isEnabled());
    QVERIFY(!setting.addButton()->isEnabled());
    QVERIFY(!setting.closeButton()->isVisible());
    // A failure releases all three buttons and keeps the checked letters, since the start button
    // is enabled again without another choice.
    setting.onPrepareFailed();
    QVERIFY(setting.startButton()->isEnabled());
    QVERIFY(setting.addButton()->isEnabled());
    QVERIFY(setting.closeButton()->isVisible());
    QVERIFY(hasToast(&setting, ids("IDS_NET_ERROR")));
}

void TestAnswerCardRoles::teacherStartsAndEnds()
{
    ActionLog heard(m_ann->wrapper.get());
    startCard({"ABCD", "AB"}, {"AC", "B"});
    AnswerCardTeacher *teacher = teacherCard();
    QVERIFY(!teacher->settingWidget());
    QCOMPARE(teacher->options(), (QStringList{"ABCD", "AB"}));
    QCOMPARE(teacher->results(), (QStringList{"AC", "B"}));
    AnswerStatisticsWidget *statistics = teacher->statisticsWidget();
    QCOMPARE(statistics->pages()->count(), 2);
    QVERIFY(statistics->endButton()->isVisible());
    m_room->settle();
    QTRY_COMPARE(heard.actions(), QList<int>{0});
    // The start command goes to students, so it must not contain the correct letters; they arrive
    // with the end command.
    QVERIFY(heard.commands.at(0).results.isEmpty());
    // The tool does nothing while the statistics are open.
    teacher->open();
    QVERIFY(!teacher->settingWidget());

    statistics->endButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(statistics->restartButton()->isVisible(), 10000);
    QVERIFY(!statistics->endButton()->isVisible());
    QVERIFY(statistics->closeButton()->isVisible());
    m_room->settle();
    QTRY_COMPARE(heard.actions(), (QList<int>{0, 2}));
    QCOMPARE(heard.commands.at(1).results, (QStringList{"AC", "B"}));
    // After the end the polling must be at rest, which holds if the timer was never created or is
    // stopped.
    QVERIFY(teacher->proxy()->statusTimer() == nullptr || !teacher->proxy()->statusTimer()->isActive());
    // A late answer after the end starts the polling again.
    AnswerCardSyncCmd late;
    // The command is handed straight to the card, without going through the room. A type 1 has to
    // do two things at once: restart the timer and have a status request pending, so the late
    // answer still reaches the statistics.
    late.type = 1;
    teacher->onSyncCmd(&late);
    QVERIFY(teacher->proxy()->statusTimer()->isActive());
    QVERIFY(teacher->proxy()->isPending());
}

void TestAnswerCardRoles::refusedStartUnlocksTheDialog()
{
    ActionLog heard(m_ann->wrapper.get());
    // No count is given, so the fault is not limited to one request. The reply arrives as a normal
    // body with a code of 3, which the teacher's card has to treat as a failure.
    QVERIFY(m_service.sandbox().setFault("/api/v1/course/prepare_card", {{"body", QJsonObject{{"code", 3}}}}));
    AnswerCardTeacher *teacher = teacherCard();
    teacher->open();
    AnswerSettingWidget *setting = teacher->settingWidget();
    setting->page(0)->option(0)->click();
    setting->startButton()->click();
    QVERIFY(!setting->startButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(setting->startButton()->isEnabled(), 10000);
    QVERIFY(hasToast(setting, ids("IDS_NET_ERROR")));
    QCOMPARE(teacher->settingWidget(), setting);
    QVERIFY(!teacher->statisticsWidget());
    m_room->settle();
    // Nothing can be waited for when the expected result is silence, so a wrongly sent start gets
    // some time to arrive before the empty log is trusted.
    QTest::qWait(100);
    QCOMPARE(heard.actions(), QList<int>());
}

void TestAnswerCardRoles::restartClosesOnlyAfterTheDestroy()
{
    ActionLog heard(m_ann->wrapper.get());
    startCard({"AB"}, {"B"});
    AnswerCardTeacher *teacher = teacherCard();
    AnswerStatisticsWidget *statistics = teacher->statisticsWidget();
    statistics->endButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(statistics->restartButton()->isVisible(), 10000);

    // With a count of 1 the first destroy is refused and the next one goes through, so the same
    // button can be tried twice without further setup.
    QVERIFY(m_service.sandbox().setFault("/api/v1/course/destroy_class_tool",
                                         {{"body", QJsonObject{{"code", 5}}}, {"count", 1}}));
    statistics->restartButton()->click();
    QVERIFY(!statistics->restartButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(statistics->restartButton()->isEnabled(), 10000);
    // After the refusal the same window must still be there, unlocked and with a toast. Opening
    // the setting dialog now would let the teacher compose a card while the old one still exists
    // on the service.
    QCOMPARE(teacher->statisticsWidget(), statistics);
    QVERIFY(hasToast(statistics, ids("IDS_NET_ERROR")));
    QVERIFY(!teacher->settingWidget());

    statistics->restartButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!teacher->statisticsWidget(), 10000);
    // The new dialog starts from scratch, with one question and no letter, and not from the
    // previous card's settings.
    QVERIFY(teacher->settingWidget());
    QCOMPARE(teacher->settingWidget()->pageCount(), 1);
    QVERIFY(!teacher->settingWidget()->page(0)->hasChecked());
    m_room->settle();
    // Two restart clicks give a single 3, because the refused destroy must not tell the students
    // to close.
    QTRY_COMPARE(heard.actions(), (QList<int>{0, 2, 3}));
}

void TestAnswerCardRoles::lateTeacherEndsWithTheStatusResults()
{
    // A card started by an earlier run of the teacher's program.
    AnswerHttpProxy earlier(m_teacher->wrapper.get(), QStringLiteral("course-7601"));
    // Spies are set up before the request they watch, as they record only what is emitted after
    // their creation.
    QSignalSpy started(&earlier, &AnswerHttpProxy::prepareCardResp);
    PrepareCardRequest request;
    request.options = QStringList{"ABC", "ABCD"};
    request.results = QStringList{"C", "BD"};
    earlier.prepareCard(request);
    QVERIFY(started.wait(10000));
    QSignalSpy statuses(&earlier, &AnswerHttpProxy::answercardStatusUpdated);
    earlier.requestStatus(true);
    QVERIFY(statuses.wait(10000));
    const auto status = statuses.at(0).at(0).value<AnswerCardGadgetStatus>();

    ActionLog heard(m_ann->wrapper.get());
    // This card never composed anything, so the status is its one source for the results. It skips
    // the setting dialog and opens the statistics, and the end command must then carry {"C", "BD"}
    // to the students.
    auto *teacher = qobject_cast<AnswerCardTeacher *>(m_teacherHost->createAnswerCard(status));
    QVERIFY(teacher);
    AnswerStatisticsWidget *statistics = teacher->statisticsWidget();
    QVERIFY(statistics);
    QVERIFY(statistics->endButton()->isVisible());
    QCOMPARE(teacher->results(), (QStringList{"C", "BD"}));
    statistics->endButton()->click();
    m_room->settle();
    QTRY_COMPARE_WITH_TIMEOUT(heard.actions(), QList<int>{2}, 10000);
    QCOMPARE(heard.commands.at(0).results, (QStringList{"C", "BD"}));
}

void TestAnswerCardRoles::assistantOnlyWatches()
{
    // A local host, so it is gone before cleanup() destroys the shared canvas.
    AnswerCardHost assistantHost(m_assistant->wrapper.get(), m_canvas.get());
    auto *assistant = qobject_cast<AnswerCardAdmin *>(assistantHost.createAnswerCard(AnswerCardGadgetStatus()));
    QVERIFY(assistant);
    QCOMPARE(assistant->ownGadgetClient()->courseId(), QStringLiteral("course-7601"));
    assistant->open();
    QVERIFY(!assistant->settingWidget());
    startCard({"AB"}, {"A"});
    m_room->settle();
    // The assistant's window opens through the teacher's start command, since open() above did
    // nothing in this role.
    QTRY_VERIFY_WITH_TIMEOUT(assistant->statisticsWidget(), 10000);
    AnswerStatisticsWidget *statistics = assistant->statisticsWidget();
    QVERIFY(!statistics->endButton()->isVisible());
    QVERIFY(!statistics->restartButton()->isVisible());
    QVERIFY(!statistics->closeButton()->isVisible());
    QVERIFY(statistics->timingTimer()->isActive());
    teacherCard()->statisticsWidget()->endButton()->click();
    m_room->settle();
    QTRY_VERIFY_WITH_TIMEOUT(!statistics->timingTimer()->isActive(), 10000);
    // Adds up both endpoints that could show the assistant acting as teacher or student. One
    // prepare request and no commits make 1.
    const int posts = m_service.requests("prepare_card").size() + m_service.requests("commit_answer").size();
    QCOMPARE(posts, 1); // the teacher's start only
    teacherCard()->statisticsWidget()->restartButton()->click();
    m_room->settle();
    QTRY_VERIFY_WITH_TIMEOUT(!assistant->statisticsWidget(), 10000);
    // Only the teacher destroyed anything.
    QCOMPARE(m_service.requests("destroy_class_tool").size(), 2);
}

void TestAnswerCardRoles::headerNumerals_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("numeral");
    QTest::addColumn<QString>("countNumeral");
    QTest::newRow("1 of 1, single") << false << 1 << 1 << ids("IDS_ONE") << ids("IDS_ONE");
    QTest::newRow("3 of 5, multiple") << true << 3 << 5 << ids("IDS_THREE") << ids("IDS_FIVE");
    // A card has at most five questions, and beyond that no numeral is given. Both 6 and 7 yield
    // an empty text, so %1 simply drops out of the header.
    QTest::newRow("6 of 7") << false << 6 << 7 << QString() << QString();
}

void TestAnswerCardRoles::headerNumerals()
{
    QFETCH(bool, multiple);
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(QString, numeral);
    QFETCH(QString, countNumeral);
    AnswerNavChoiceWidget header;
    header.setHeader(multiple, number, count);
    // For "3 of 5, multiple" the coloured part holds the topic number with the numeral for three
    // and the multiple-choice text in brackets; the title, five spaces and the count with the
    // numeral for five follow. Spacing and colour are part of the comparison.
    const QString expected = QStringLiteral("<font color=\"#4BB8FF\">") + ids("IDS_TOPIC_NUMBER").replace("%1", numeral)
                             + "(" + ids(multiple ? "IDS_MULTI_CHOICE" : "IDS_SINGLE_CHOICE") + ")</font>"
                             + ids("IDS_CHOICE_ANSWER") + "     " + ids("IDS_TOPIC_COUNT").replace("%1", countNumeral);
    QCOMPARE(header.label()->text(), expected);
    QVERIFY(!header.tabMode());
    QCOMPARE(AnswerNavChoiceWidget::numeral(number), numeral);
}

void TestAnswerCardRoles::singleAndMultipleChoice()
{
    AnswerOptionChoiceWidget single(QStringLiteral("ABCD"), false);
    // In a single-choice question the second click replaces the first, leaving C. The same two
    // clicks in a multiple-choice question leave AC.
    single.option(0)->click();
    single.option(2)->click();
    QCOMPARE(single.checkedOptionsText(), QStringLiteral("C"));
    AnswerOptionChoiceWidget multiple(QStringLiteral("ABCD"), true);
    multiple.option(0)->click();
    multiple.option(2)->click();
    QCOMPARE(multiple.checkedOptionsText(), QStringLiteral("AC"));
    // The options run to the last letter given; foreign or empty letters give none.
    QCOMPARE(AnswerOptionChoiceWidget(QStringLiteral("ABF"), false).optionCount(), 6);
    // One foreign letter empties the whole question; the valid A and B are not kept. G and H in
    // the last case are past the six-letter limit and have the same effect.
    QCOMPARE(AnswerOptionChoiceWidget(QStringLiteral("ABZ"), false).optionCount(), 0);
    QCOMPARE(AnswerOptionChoiceWidget(QString(), false).optionCount(), 0);
    QCOMPARE(AnswerOptionChoiceWidget(QStringLiteral("ABCDEFGH"), false).optionCount(), 0);
}

void TestAnswerCardRoles::studentJoiningMidwayOpensTheNextQuestion()
{
    AnswerCardGadgetStatus status = makeStatus(1, {"ABCD", "ABCD", "ABC", "AB"}, {});
    // makeStatus() derives card_multiple from the results, and a running card has none here, so
    // the flags are set by hand.
    status.card_multiple = {true, false, false, false};
    status.user_answers = {AnswerCardAnswer{1, "AD"}, AnswerCardAnswer{2, "B"}};
    auto *student = qobject_cast<AnswerCardStudent *>(m_annHost->createAnswerCard(status));
    QVERIFY(student);
    QVERIFY(student->isAnswering());
    AnswerChoiceWidget *choice = student->choiceWidget();
    QVERIFY(choice);
    // Answers are numbered from 1 and pages from 0: with questions 1 and 2 answered, the dialog
    // opens at index 2, question 3. The earlier pages still show the letters given.
    QCOMPARE(choice->pages()->currentIndex(), 2);
    QVERIFY(choice->header()->label()->text().contains(ids("IDS_TOPIC_NUMBER").replace("%1", ids("IDS_THREE"))));
    QCOMPARE(choice->page(0)->checkedOptionsText(), QStringLiteral("AD"));
    QCOMPARE(choice->page(1)->checkedOptionsText(), QStringLiteral("B"));
    QVERIFY(choice->page(0)->isMultiple());
    QCOMPARE(choice->answers(), (QStringList{"AD", "B"}));
    QVERIFY(!choice->commitButton()->isEnabled());
    QVERIFY(student->results().isEmpty()); // nothing of the results before the end
}

void TestAnswerCardRoles::noAnswersShowDashesWithoutMarks()
{
    // A status flag of 2 is an ended card, so the student goes straight to the results without a
    // choice dialog. An unanswered question shows a dash and gets no mark, not a wrong one.
    auto *student = qobject_cast<AnswerCardStudent *>(
        m_annHost->createAnswerCard(makeStatus(2, {"AB", "ABC", "AB"}, {"A", "BC", "B"})));
    QVERIFY(student);
    AnswerResultWidget *result = student->resultWidget();
    QVERIFY(result);
    QVERIFY(!student->choiceWidget());
    QCOMPARE(result->myAnswerTexts(), (QStringList{"-", "-", "-"}));
    QCOMPARE(result->correctTexts(), (QStringList{"A", "BC", "B"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(result->markName(i), QString());
    QCOMPARE(result->tip(), ids("IDS_ANSWER_END"));
}

void TestAnswerCardRoles::marksHaveNoPartialCredit()
{
    // The first list is one shorter than the second. Only an exact match is right: "A" lacks C,
    // "ABC" has B too many, and question 5 has no answer at all.
    AnswerResultWidget result({"AC", "A", "ABC", "B"}, {"AC", "AC", "AC", "B", "C"});
    QCOMPARE(result.markName(0), QStringLiteral("AnswerResultWidget_right"));
    QCOMPARE(result.markName(1), QStringLiteral("AnswerResultWidget_wrong"));
    QCOMPARE(result.markName(2), QStringLiteral("AnswerResultWidget_wrong"));
    QCOMPARE(result.markName(3), QStringLiteral("AnswerResultWidget_right"));
    QCOMPARE(result.markName(4), QString()); // no answer, no mark
    QCOMPARE(result.myAnswerTexts(), (QStringList{"AC", "A", "ABC", "B", "-"}));
}

void TestAnswerCardRoles::statusAfterTheEndFillsTheWaitingView()
{
    // The card is still running, but both questions are answered, so there is nothing left to
    // choose and the waiting view opens at once.
    AnswerCardGadgetStatus answered = makeStatus(1, {"AB", "ABC"}, {});
    answered.card_multiple = {false, true};
    answered.user_answers = {AnswerCardAnswer{1, "A"}, AnswerCardAnswer{2, "BC"}};
    auto *student = qobject_cast<AnswerCardStudent *>(m_annHost->createAnswerCard(answered));
    QVERIFY(student);
    QVERIFY(!student->choiceWidget());
    AnswerResultWidget *result = student->resultWidget();
    QVERIFY(result);
    QCOMPARE(result->tip(), ids("IDS_WAIT_FOR_RESULTS"));
    QCOMPARE(result->correctTexts(), (QStringList{"", ""}));
    // The end's action was missed; the next status brings the results into the same dialog.
    AnswerCardGadgetStatus ended = makeStatus(2, {"AB", "ABC"}, {"A", "AC"});
    // makeStatus() does not fill user_answers, so they are copied over. The view then compares "A"
    // with "A" and "BC" with "AC", giving one right and one wrong.
    ended.user_answers = answered.user_answers;
    student->onAnswerCardStatusUpdated(ended);
    QCOMPARE(student->resultWidget(), result);
    QCOMPARE(result->tip(), ids("IDS_ANSWER_END"));
    QCOMPARE(result->correctTexts(), (QStringList{"A", "AC"}));
    QCOMPARE(result->markName(0), QStringLiteral("AnswerResultWidget_right"));
    QCOMPARE(result->markName(1), QStringLiteral("AnswerResultWidget_wrong"));
}

void TestAnswerCardRoles::studentAnswersWaitsAndSeesResults()
{
    AnswerCardStudent *student = studentCard();
    ActionLog teacherHeard(m_teacher->wrapper.get());
    startCard({"ABCD", "AB"}, {"AC", "B"});
    m_room->settle();
    QTRY_VERIFY_WITH_TIMEOUT(student->choiceWidget(), 10000);
    AnswerChoiceWidget *choice = student->choiceWidget();
    QVERIFY(student->results().isEmpty());
    // Whether several letters are allowed travels separately from the results: the student knows
    // question 1 is multiple while the results are still empty.
    QVERIFY(choice->page(0)->isMultiple());
    QVERIFY(!choice->page(1)->isMultiple());

    // A and B are chosen where A and C are correct, so question 1 ends up wrong and question 2
    // right.
    choice->page(0)->option(0)->click();
    choice->page(0)->option(1)->click();
    choice->commitButton()->click();
    // The button locks within the click, but the page changes only when the service has taken the
    // answer, hence the wait on the next line.
    QVERIFY(!choice->commitButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(choice->pages()->currentIndex(), 1, 10000);
    choice->page(1)->option(1)->click();
    choice->commitButton()->click();
    // Taking the last answer swaps the choice dialog for the results dialog. `choice` must not be
    // used after this point.
    QTRY_VERIFY_WITH_TIMEOUT(student->resultWidget(), 10000);
    QTRY_VERIFY(!student->choiceWidget());
    AnswerResultWidget *result = student->resultWidget();
    QCOMPARE(result->tip(), ids("IDS_WAIT_FOR_RESULTS"));
    QCOMPARE(result->myAnswerTexts(), (QStringList{"AB", "B"}));
    QCOMPARE(result->correctTexts(), (QStringList{"", ""}));
    // An answer without a known result gets no mark, so it does not show as wrong while the card
    // is running.
    QCOMPARE(result->markName(0), QString());
    m_room->settle();
    QTRY_COMPARE(teacherHeard.actions(), (QList<int>{1, 1}));

    teacherCard()->statisticsWidget()->endButton()->click();
    m_room->settle();
    QTRY_COMPARE_WITH_TIMEOUT(result->tip(), ids("IDS_ANSWER_END"), 10000);
    QCOMPARE(result->correctTexts(), (QStringList{"AC", "B"}));
    QCOMPARE(result->markName(0), QStringLiteral("AnswerResultWidget_wrong"));
    QCOMPARE(result->markName(1), QStringLiteral("AnswerResultWidget_right"));
    QCOMPARE(student->results(), (QStringList{"AC", "B"}));
    // The teacher's statistics saw both answers.
    AnswerStatisticsWidget *statistics = teacherCard()->statisticsWidget();
    QTRY_COMPARE_WITH_TIMEOUT(statistics->page(0)->summary()->countLabel()->text(), QStringLiteral("1/1"), 10000);
}

void TestAnswerCardRoles::refusedCommitStaysOnTheQuestion()
{
    AnswerCardStudent *student = studentCard();
    ActionLog teacherHeard(m_teacher->wrapper.get());
    startCard({"ABC", "AB"}, {"A", "B"});
    m_room->settle();
    QTRY_VERIFY_WITH_TIMEOUT(student->choiceWidget(), 10000);
    AnswerChoiceWidget *choice = student->choiceWidget();

    QVERIFY(m_service.sandbox().setFault("/api/v1/course/commit_answer", {{"body", QJsonObject{{"code", 9}}}, {"count", 1}}));
    choice->page(0)->option(2)->click();
    choice->commitButton()->click();
    QVERIFY(choice->isCommitInFlight());
    QTRY_VERIFY_WITH_TIMEOUT(!choice->isCommitInFlight(), 10000);
    QCOMPARE(choice->pages()->currentIndex(), 0);
    QVERIFY(!choice->page(0)->isCommitted());
    QVERIFY(choice->commitButton()->isEnabled());
    // The page stays unlocked with C still checked, so the next click sends the same answer
    // without choosing again.
    QCOMPARE(choice->page(0)->checkedOptionsText(), QStringLiteral("C"));
    QVERIFY(hasToast(choice, ids("IDS_NET_ERROR")));
    m_room->settle();
    QTest::qWait(100);
    QCOMPARE(teacherHeard.actions(), QList<int>()); // no action 1 for a refused answer

    choice->commitButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(choice->pages()->currentIndex(), 1, 10000);
    m_room->settle();
    QTRY_COMPARE(teacherHeard.actions(), QList<int>{1});
    // One refused and one accepted request: the dialog does not repeat a failed commit by itself.
    QCOMPARE(m_service.requests("commit_answer").size(), 2);
}

void TestAnswerCardRoles::studentIgnoresActionsBeforeAStart()
{
    AnswerCardStudent *student = studentCard();
    AnswerCardSyncCmd end;
    end.type = 2;
    end.results = QStringList{"A"};
    // Before a start neither the end nor the close may open a dialog or store results, and both
    // must leave the card able to take the start that follows.
    student->onSyncCmd(&end);
    QVERIFY(!student->resultWidget());
    QVERIFY(student->results().isEmpty());
    AnswerCardSyncCmd close;
    close.type = 3;
    student->onSyncCmd(&close);
    AnswerCardSyncCmd start;
    start.type = 0;
    start.options = QStringList{"ABC"};
    // The start command carries one flag per question, and the choice page takes its mode from it,
    // as no results are present to derive it from.
    start.multiple = {true};
    student->onSyncCmd(&start);
    QVERIFY(student->choiceWidget());
    QVERIFY(student->choiceWidget()->page(0)->isMultiple());
    student->onSyncCmd(&close);
    QVERIFY(!student->choiceWidget());
}

// Supplies main() and runs the private slots. The moc include below is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestAnswerCardRoles)
#include "tst_answercardroles.moc"
