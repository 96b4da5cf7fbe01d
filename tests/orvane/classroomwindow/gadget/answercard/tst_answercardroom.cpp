// A whole class with the answer card: a teacher, two students, an assistant and a student who
// comes back, each with the card the canvas makes from the class-tool status, over one hub
// room and the sandbox service.

#include "answercardtestsupport.h"

#include "orvane/classroomwindow/gadget/answercard/answercardhost.h"
#include "orvane/classroomwindow/gadget/answercard/answercardstudent.h"
#include "orvane/classroomwindow/gadget/answercard/answercardteacher.h"
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"
#include "tests/support/roomharness.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoomId = 7701;

// One participant of the class: the canvas, the card host, and everything the participant's
// client saw.
struct Seat
{
    RoomParticipant *p = nullptr;
    std::unique_ptr<QWidget> canvas;
    std::unique_ptr<AnswerCardHost> host;
    QList<AnswerCardSyncCmd> heard;
    QList<QByteArray> rawCommands;
    QList<AnswerCardGadgetStatus> statuses;
};

} // namespace

class TestAnswerCardRoom final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void aWholeClassAnswers();

private:
    Seat *seat(RoomParticipant *p);
    void enter(Seat *s);
    AnswerCardStudent *student(Seat *s) { return qobject_cast<AnswerCardStudent *>(s->host->card()); }
    AnswerCardTeacher *teacher(Seat *s) { return qobject_cast<AnswerCardTeacher *>(s->host->card()); }
    void answer(Seat *s, const QString &letters);

    AnswerCardService m_service;
    RoomHarness *m_room = nullptr;
    std::vector<std::unique_ptr<Seat>> m_seats;
};

void TestAnswerCardRoom::initTestCase()
{
    loadTextsAndSkin();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_room = new RoomHarness(kRoomId, this);
}

void TestAnswerCardRoom::cleanupTestCase()
{
    m_seats.clear();
    flushDeletes();
    delete m_room;
    m_service.stop();
}

Seat *TestAnswerCardRoom::seat(RoomParticipant *p)
{
    auto s = std::make_unique<Seat>();
    s->p = p;
    s->canvas = std::make_unique<QWidget>();
    s->canvas->resize(800, 600);
    s->host = std::make_unique<AnswerCardHost>(p->wrapper.get(), s->canvas.get());
    routeAnswerCardCommands(p->wrapper.get(), s->host.get());
    Seat *raw = s.get();
    connect(p->wrapper.get(), &ZoneFrameWrapper::signal_sync_answer_card, s->host.get(),
            [raw](const AnswerCardSyncCmd &cmd) { raw->heard << cmd; });
    connect(p->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message, s->host.get(),
            [raw](uint, uint, uchar, const QByteArray &text) { raw->rawCommands << text; });
    m_seats.push_back(std::move(s));
    return raw;
}

// What the classroom window does on entering: fetch the class tools with its own gadget
// client and have the canvas make the card from the status.
void TestAnswerCardRoom::enter(Seat *s)
{
    GadgetHttpHelper client(QString::fromStdString(s->p->frame->roomKey()));
    client.setStudentKey(s->p->wrapper->localStudentKey());
    QSignalSpy status(&client, &GadgetHttpHelper::answercardStatusUpdated);
    client.fetchAllGadgetStatus();
    QVERIFY(status.wait(10000));
    s->statuses << status.at(0).at(0).value<AnswerCardGadgetStatus>();
    QVERIFY(s->host->createAnswerCard(s->statuses.last()));
    Seat *raw = s;
    connect(s->host->card()->proxy(), &AnswerHttpProxy::answercardStatusUpdated, s->host.get(),
            [raw](const AnswerCardGadgetStatus &st) { raw->statuses << st; });
}

void TestAnswerCardRoom::answer(Seat *s, const QString &letters)
{
    QPointer<AnswerChoiceWidget> choice = student(s)->choiceWidget();
    QVERIFY(choice);
    const int question = choice->pages()->currentIndex();
    for (const QChar c : letters)
        choice->page(question)->option(AnswerOptionBtn::kindOf(c) - 1)->click();
    QVERIFY(choice->commitButton()->isEnabled());
    choice->commitButton()->click();
    // The last answer closes the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!student(s)->choiceWidget() || !choice->isCommitInFlight(), 10000);
    m_room->settle();
}

void TestAnswerCardRoom::aWholeClassAnswers()
{
    Seat *t = seat(m_room->joinTeacher(1000, QStringLiteral("Teacher")));
    Seat *ann = seat(m_room->joinStudent(2001, QStringLiteral("Ann")));
    Seat *bob = seat(m_room->joinStudent(2002, QStringLiteral("Bob")));
    Seat *helper = seat(m_room->joinAssistant(3001, QStringLiteral("Helper")));
    for (Seat *s : {t, ann, bob, helper})
        enter(s);
    QVERIFY(teacher(t) && student(ann) && student(bob) && qobject_cast<AnswerCardAdmin *>(helper->host->card()));

    // The teacher starts two questions: AC and B.
    t->host->open();
    AnswerSettingWidget *setting = teacher(t)->settingWidget();
    QVERIFY(setting);
    setting->page(0)->option(0)->click();
    setting->page(0)->option(2)->click();
    setting->addOne();
    setting->page(1)->option(1)->click();
    setting->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(teacher(t)->statisticsWidget(), 10000);
    m_room->settle();
    QTRY_VERIFY_WITH_TIMEOUT(student(ann)->choiceWidget() && student(bob)->choiceWidget(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(teacher(helper)->statisticsWidget(), 10000);

    answer(ann, "AC");
    answer(bob, "AB");
    answer(ann, "B");
    QTRY_VERIFY_WITH_TIMEOUT(student(ann)->resultWidget(), 10000);
    QCOMPARE(student(ann)->resultWidget()->tip(), ids("IDS_WAIT_FOR_RESULTS"));

    // The statistics follow on the teacher's and the assistant's side.
    for (Seat *watcher : {t, helper}) {
        AnswerStatisticsWidget *statistics = teacher(watcher)->statisticsWidget();
        QTRY_COMPARE_WITH_TIMEOUT(statistics->page(0)->summary()->countLabel()->text(), QStringLiteral("2/2"), 10000);
        QCOMPARE(statistics->page(0)->summary()->rateLabel()->text(), QStringLiteral("50%"));
        QCOMPARE(statistics->page(0)->table()->tableModel()->rowCount(), 2);
    }

    // A student's end or close changes nothing anywhere.
    for (int action : {2, 3}) {
        AnswerCardSyncCmd forged;
        forged.type = action;
        forged.results = QStringList{"AB", "A"};
        QCOMPARE(bob->p->wrapper->SendCtrlMsg(0, 0, &forged), 0);
    }
    m_room->settle();
    QTest::qWait(100);
    QVERIFY(student(ann)->resultWidget());
    QCOMPARE(student(ann)->resultWidget()->tip(), ids("IDS_WAIT_FOR_RESULTS"));
    QVERIFY(teacher(helper)->statisticsWidget());
    QVERIFY(student(ann)->results().isEmpty());

    // Bob leaves and comes back: his card is made again from the status, on question 2 with
    // his first answer kept.
    bob->host->closeInteractionWindows();
    flushDeletes();
    m_room->leave(bob->p);
    QVERIFY(m_room->join(bob->p));
    enter(bob);
    QVERIFY(student(bob)->choiceWidget());
    QCOMPARE(student(bob)->choiceWidget()->pages()->currentIndex(), 1);
    QCOMPARE(student(bob)->choiceWidget()->page(0)->checkedOptionsText(), QStringLiteral("AB"));
    answer(bob, "B");
    QTRY_VERIFY_WITH_TIMEOUT(student(bob)->resultWidget(), 10000);

    // Until the end no student held or saw a result, nor anybody else's answers.
    QCOMPARE(bob->statuses.size(), 2); // entering twice
    QCOMPARE(bob->statuses.last().user_answers.size(), 1);
    for (Seat *s : {ann, bob}) {
        QVERIFY(student(s)->results().isEmpty());
        for (const AnswerCardSyncCmd &cmd : s->heard)
            QVERIFY2(cmd.results.isEmpty(), qPrintable(QStringLiteral("action %1 carried results").arg(cmd.type)));
        for (const QByteArray &raw : s->rawCommands)
            QVERIFY2(!raw.contains("\"AC\""), raw.constData());
        for (const AnswerCardGadgetStatus &st : s->statuses) {
            QVERIFY(st.card_result.isEmpty());
            QVERIFY(st.user_answers_map.isEmpty());
        }
    }

    // The end publishes the results to both students.
    teacher(t)->statisticsWidget()->endButton()->click();
    m_room->settle();
    for (Seat *s : {ann, bob})
        QTRY_COMPARE_WITH_TIMEOUT(student(s)->resultWidget()->tip(), ids("IDS_ANSWER_END"), 10000);
    QCOMPARE(student(ann)->resultWidget()->myAnswerTexts(), (QStringList{"AC", "B"}));
    QCOMPARE(student(ann)->resultWidget()->markName(0), QStringLiteral("AnswerResultWidget_right"));
    QCOMPARE(student(bob)->resultWidget()->myAnswerTexts(), (QStringList{"AB", "B"}));
    QCOMPARE(student(bob)->resultWidget()->markName(0), QStringLiteral("AnswerResultWidget_wrong"));
    QCOMPARE(student(bob)->resultWidget()->markName(1), QStringLiteral("AnswerResultWidget_right"));
    QTRY_VERIFY_WITH_TIMEOUT(!teacher(helper)->statisticsWidget()->timingTimer()->isActive(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(teacher(t)->statisticsWidget()->page(1)->summary()->countLabel()->text(),
                              QStringLiteral("0/2"), 10000); // page 2 is refreshed when shown
    teacher(t)->statisticsWidget()->tabs()->tab(1)->click();
    // The shown page follows every status; the last answers may still be on their way.
    QTRY_COMPARE_WITH_TIMEOUT(teacher(t)->statisticsWidget()->page(1)->summary()->countLabel()->text(),
                              QStringLiteral("2/2"), 10000);

    // Closing the statistics destroys the card and closes it everywhere.
    teacher(t)->statisticsWidget()->closeButton()->click();
    m_room->settle();
    for (Seat *s : {ann, bob})
        QTRY_VERIFY_WITH_TIMEOUT(!student(s)->resultWidget(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!teacher(helper)->statisticsWidget(), 10000);
    QCOMPARE(m_service.requests("prepare_card").size(), 1);
    for (const QJsonValue &r : m_service.requests("commit_answer"))
        QVERIFY(AnswerCardService::bodyOf(r).value("student_key").toString().startsWith("200"));
}

QTEST_MAIN(TestAnswerCardRoom)
#include "tst_answercardroom.moc"
