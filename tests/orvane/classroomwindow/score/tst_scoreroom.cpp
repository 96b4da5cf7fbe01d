// A teacher and two students in one hub room, each with the score object of their canvas:
// the congratulation of a reached target reaches the others, forged and misdirected
// commands reach nobody, banners queue, and the teacher's panel follows the room and asks
// the sandbox's score service.

#include "scoretestsupport.h"

#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/score/congratulationwidget.h"
#include "orvane/classroomwindow/score/scoreobjectfactory.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "orvane/classroomwindow/score/student/scorestudentobject.h"
#include "orvane/classroomwindow/score/teacher/scoreteacherobject.h"
#include "orvane/classroomwindow/score/teacher/scoreusergifttable.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftwidget.h"
#include "orvane/common/picture/picturecache.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/roomharness.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

const QString kCourse = QStringLiteral("C100");
constexpr uint kAnn = 10002; // the sandbox course's member
constexpr uint kBen = 20002;
constexpr uint kLate = 20003;

struct Seat
{
    std::unique_ptr<QWidget> canvas;
    ScoreBaseObject *score = nullptr; // child of the canvas
};

} // namespace

class TestScoreRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scoreObjectByIdentity_data();
    void scoreObjectByIdentity();
    void reachedTargetShowsOneBannerOnEveryOtherCanvas();
    void assistantSeesNoBanner();
    void forgedAndMisdirectedCommandsShowNowhere_data();
    void forgedAndMisdirectedCommandsShowNowhere();
    void bannersComeOneAfterAnother();
    void floodFromOneStudentIsBounded();
    void queueHoldsTenBannersAtMost();
    void lateStudentEntersTheOpenPanel();
    void chosenGiftReachesTheServerAndTheMainWindow();
    void downloadedFileThatIsNoImageKeepsTheDefault();

private:
    ScoreEnvironment environment(RoomParticipant *p) const;
    Seat seat(RoomParticipant *p);
    static QList<CongratulationWidget *> banners(const Seat &s)
    {
        return s.canvas->findChildren<CongratulationWidget *>();
    }

    ClientTestEnvironment m_env;
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_ann = nullptr;
    RoomParticipant *m_ben = nullptr;
};

void TestScoreRoom::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    applySkin();
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
    m_room = new RoomHarness(7351, this);
    m_teacher = m_room->joinTeacher(kTeacherUid, QStringLiteral("Teacher"));
    m_ann = m_room->joinStudent(kAnn, QStringLiteral("Ann"));
    m_ben = m_room->joinStudent(kBen, QStringLiteral("Ben"));
    QVERIFY(m_teacher && m_ann && m_ben);
    m_room->settle();
}

void TestScoreRoom::cleanupTestCase()
{
    delete m_room;
    Media::AVPlayer::setBackendFactory({});
    m_env.stop();
}

ScoreEnvironment TestScoreRoom::environment(RoomParticipant *p) const
{
    ScoreEnvironment e;
    e.room = p->wrapper.get();
    e.courseId = [] { return kCourse; };
    e.serverEnv = [] { return 1; };
    const uint uid = p->uid;
    const QString name = p->name;
    e.localUid = [uid] { return uid; };
    e.localNickName = [name] { return name; };
    return e;
}

Seat TestScoreRoom::seat(RoomParticipant *p)
{
    Seat s;
    s.canvas = std::make_unique<QWidget>();
    s.canvas->resize(900, 600);
    s.canvas->show();
    if (p->isTeacher())
        s.score = new ScoreTeacherObject(s.canvas.get(), environment(p));
    else
        s.score = new ScoreStudentObject(s.canvas.get(), environment(p));
    return s;
}

void TestScoreRoom::scoreObjectByIdentity_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<QString>("className");
    QTest::newRow("student") << uint(RoomWire::kIdentityStudent) << "OV::ScoreStudentObject";
    QTest::newRow("teacher") << uint(RoomWire::kIdentityTeacher) << "OV::ScoreTeacherObject";
    QTest::newRow("assistant") << uint(RoomWire::kIdentityAssistant) << QString();
    QTest::newRow("unknown") << 0u << QString();
}

void TestScoreRoom::scoreObjectByIdentity()
{
    QFETCH(uint, identity);
    QFETCH(QString, className);
    QWidget canvas;
    ScoreEnvironment e = environment(m_ann);
    ScoreBaseObject *object = createScoreObject(identity, &canvas, e);
    QCOMPARE(object ? QString::fromLatin1(object->metaObject()->className()) : QString(), className);
    if (object)
        QCOMPARE(object->parent(), &canvas);
}

void TestScoreRoom::assistantSeesNoBanner()
{
    RoomParticipant *assistant = m_room->joinAssistant(30001, QStringLiteral("Helper"));
    QVERIFY(assistant);
    QWidget canvas;
    QVERIFY(!createScoreObject(assistant->identity, &canvas, environment(assistant)));
    Seat ben = seat(m_ben);
    QSignalSpy b(ben.score, &ScoreBaseObject::bannerShown);
    ScoreSyncCmd cmd;
    cmd.uid = kAnn;
    cmd.user_name = QStringLiteral("Ann");
    QCOMPARE(m_ann->wrapper->SendCtrlMsg(0, 0, &cmd), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b.count(), 1, 5000);
    QVERIFY(canvas.findChildren<CongratulationWidget *>().isEmpty());
    m_room->remove(assistant);
}

void TestScoreRoom::reachedTargetShowsOneBannerOnEveryOtherCanvas()
{
    Seat teacher = seat(m_teacher);
    Seat ann = seat(m_ann);
    Seat ben = seat(m_ben);
    QSignalSpy teacherBanners(teacher.score, &ScoreBaseObject::bannerShown);
    QSignalSpy annBanners(ann.score, &ScoreBaseObject::bannerShown);
    QSignalSpy benBanners(ben.score, &ScoreBaseObject::bannerShown);

    auto *student = static_cast<ScoreStudentObject *>(ann.score);
    student->onStudentGetCard(cardList({10, 30}, 40, 40, 0, QStringLiteral("http://127.0.0.1:1/kite.png")));
    ScoreCardListWidget *dialog = student->cardListWidget();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QList<QQuickItem *> cards = quickItems(dialog->cardView()->rootObject(), QStringLiteral("scoreCard"));
    QCOMPARE(cards.size(), 1); // the reached list shows one card of 40
    clickItem(dialog->cardView(), cards.at(0));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->flippedCount(), 1, 10000);
    QCOMPARE(student->scoreSyncSent(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(teacherBanners.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(benBanners.count(), 1, 5000);
    m_room->settle();
    QCOMPARE(annBanners.count(), 0); // the room does not send it back
    const QString expected = scoreText("IDS_CONGRATULATION_SCORE").arg(QStringLiteral("Ann"));
    for (const Seat *s : {&teacher, &ben}) {
        const QList<CongratulationWidget *> shown = banners(*s);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0)->textLabel()->text(), expected);
        QCOMPARE(shown.at(0)->textLabel()->textFormat(), Qt::PlainText);
    }
    QCOMPARE(teacherBanners.count(), 1);
    QCOMPARE(benBanners.count(), 1);
    QVERIFY(dialog->giftPage());
    QTRY_COMPARE_WITH_TIMEOUT(banners(teacher).at(0)->y(), 55, 3000);
    teacher.canvas->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_scoreroom-banner.png"));
}

void TestScoreRoom::forgedAndMisdirectedCommandsShowNowhere_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<uint>("commandUid");

    QTest::newRow("Ben for Ann") << "ben" << kAnn;
    QTest::newRow("the teacher for Ann") << "teacher" << kAnn;
    QTest::newRow("the teacher for himself") << "teacher" << uint(kTeacherUid);
    QTest::newRow("Ben for a stranger") << "ben" << 55555u;
}

void TestScoreRoom::forgedAndMisdirectedCommandsShowNowhere()
{
    QFETCH(QString, sender);
    QFETCH(uint, commandUid);
    Seat teacher = seat(m_teacher);
    Seat ann = seat(m_ann);
    Seat ben = seat(m_ben);
    QSignalSpy t(teacher.score, &ScoreBaseObject::bannerShown);
    QSignalSpy a(ann.score, &ScoreBaseObject::bannerShown);
    QSignalSpy b(ben.score, &ScoreBaseObject::bannerShown);

    ScoreSyncCmd cmd;
    cmd.uid = commandUid;
    cmd.user_name = QStringLiteral("<b>Ann</b>");
    cmd.item_url = QStringLiteral("file:///etc/passwd");
    RoomParticipant *from = sender == QLatin1String("ben") ? m_ben : m_teacher;
    QCOMPARE(from->wrapper->SendCtrlMsg(0, 0, &cmd), 0);
    m_room->settle();
    m_room->settle();
    // A banner is shown or queued the moment its command is taken: none is waiting either.
    for (const Seat *s : {&teacher, &ann, &ben})
        QCOMPARE(s->score->queuedBannerCount(), 0);
    QCOMPARE(t.count(), 0);
    QCOMPARE(a.count(), 0);
    QCOMPARE(b.count(), 0);
    QVERIFY(banners(teacher).isEmpty());
    QVERIFY(banners(ann).isEmpty());

    // The same command from the student it names is shown, its name as plain text and its
    // picture not fetched from a local file.
    if (commandUid == kAnn) {
        cmd.uid = kAnn;
        QCOMPARE(m_ann->wrapper->SendCtrlMsg(0, 0, &cmd), 0);
        QTRY_COMPARE_WITH_TIMEOUT(t.count(), 1, 5000);
        // Waited for at Ben's too, so it cannot land in the next row.
        QTRY_COMPARE_WITH_TIMEOUT(b.count(), 1, 5000);
        m_room->settle();
        QCOMPARE(a.count(), 0);
        const QList<CongratulationWidget *> shown = banners(teacher);
        QCOMPARE(shown.size(), 1);
        // The name the room knows, not the one the command carries.
        QCOMPARE(shown.at(0)->textLabel()->text(), scoreText("IDS_CONGRATULATION_SCORE").arg(QStringLiteral("Ann")));
        QCOMPARE(shown.at(0)->textLabel()->textFormat(), Qt::PlainText);
        QVERIFY2(shown.at(0)->picture()->cacheKey().startsWith(QStringLiteral(":/Image/Score/default_img.png")),
                 qPrintable(shown.at(0)->picture()->cacheKey()));
    }
}

void TestScoreRoom::bannersComeOneAfterAnother()
{
    Seat teacher = seat(m_teacher);
    QVector<qint64> shownAt;
    QElapsedTimer clock;
    clock.start();
    connect(teacher.score, &ScoreBaseObject::bannerShown, this, [&] { shownAt << clock.elapsed(); });
    ScoreSyncCmd first;
    first.uid = kAnn;
    first.user_name = QStringLiteral("Ann");
    ScoreSyncCmd second = first;
    second.uid = kBen;
    second.user_name = QStringLiteral("Ben");
    QVERIFY(teacher.score->receiveScoreSync(kAnn, first));
    QTest::qWait(300);
    QVERIFY(teacher.score->receiveScoreSync(kBen, second));
    QCOMPARE(shownAt.size(), 1);
    QCOMPARE(teacher.score->queuedBannerCount(), 1);
    QCOMPARE(banners(teacher).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shownAt.size(), 2, 10000);
    const qint64 gap = shownAt.at(1) - shownAt.at(0);
    QVERIFY2(gap >= CongratulationWidget::kStayMs + CongratulationWidget::kFadeOutMs - 50, qPrintable(QString::number(gap)));
    QVERIFY2(gap < 6000, qPrintable(QString::number(gap)));
    // The first one has gone before the second appears: never two at once.
    QCOMPARE(banners(teacher).size(), 1);
    QCOMPARE(banners(teacher).at(0)->textLabel()->text(), scoreText("IDS_CONGRATULATION_SCORE").arg(QStringLiteral("Ben")));
    // And it rose to its place under the top edge.
    QTRY_COMPARE_WITH_TIMEOUT(banners(teacher).at(0)->y(), 55, 3000);
}

// One student floods the room with a thousand congratulations, each naming somebody else and
// a picture elsewhere or far too large, and a thousand hand-ups. Every canvas queues at most
// one banner of theirs, names them as the room does, fetches nothing from another host and
// keeps nothing of a picture past the limit.
void TestScoreRoom::floodFromOneStudentIsBounded()
{
    Seat teacher = seat(m_teacher);
    Seat ann = seat(m_ann);
    QSignalSpy teacherShown(teacher.score, &ScoreBaseObject::bannerShown);
    QSignalSpy annShown(ann.score, &ScoreBaseObject::bannerShown);
    SandboxProcess &sandbox = m_env.sandbox();
    // "localhost" reaches the sandbox too, but it is not the score service's host.
    const QString elsewhere = QStringLiteral("http://localhost:%1/download/elsewhere.png?size=100").arg(sandbox.port(0));
    const QString huge = sandbox.baseUrl(0)
                         + QStringLiteral("download/huge.png?size=%1&chunk=65536").arg(4 * PictureCache::kMaxBytes);
    const QString cached = PictureCache::cachePath(huge);
    QFile::remove(cached);
    constexpr int kFlood = 1000;
    for (int i = 0; i < kFlood; ++i) {
        ScoreSyncCmd cmd;
        cmd.uid = kBen;
        cmd.user_name = QStringLiteral("Teacher: class is over %1").arg(i);
        cmd.item_url = i % 2 ? elsewhere : huge;
        QCOMPARE(m_ben->wrapper->SendCtrlMsg(0, 0, &cmd), 0);
        QVERIFY(m_ben->wrapper->SendHandup());
    }
    m_room->settle();
    for (const Seat *s : {&teacher, &ann}) {
        QTRY_COMPARE_WITH_TIMEOUT(s->score->droppedBannerCount() + s->score->queuedBannerCount(), kFlood - 1, 10000);
        QCOMPARE(s->score->queuedBannerCount(), 1);
        QCOMPARE(banners(*s).size(), 1);
        QCOMPARE(banners(*s).at(0)->textLabel()->text(), scoreText("IDS_CONGRATULATION_SCORE").arg(QStringLiteral("Ben")));
    }
    QCOMPARE(teacherShown.count(), 1);
    QCOMPARE(annShown.count(), 1);
    // The first banner's picture was asked for (once per canvas, or once for both) and given
    // up at the limit; the other host was never asked.
    QTRY_VERIFY_WITH_TIMEOUT(!sandbox.requests(QStringLiteral("/download/huge.png")).isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cached + QStringLiteral(".tmp")), 10000);
    QVERIFY(!QFile::exists(cached));
    QVERIFY(sandbox.requests(QStringLiteral("/download/huge.png")).size() <= 2);
    QCOMPARE(sandbox.requests(QStringLiteral("/download/elsewhere.png")).size(), 0);
    for (const Seat *s : {&teacher, &ann})
        QVERIFY(banners(*s).at(0)->picture()->cacheKey().startsWith(QString::fromLatin1(PictureCache::kDefaultScorePicture)));
}

// Congratulations of many students: ten wait behind the one shown, the rest are dropped.
void TestScoreRoom::queueHoldsTenBannersAtMost()
{
    Seat teacher = seat(m_teacher);
    for (uint uid = 30001; uid <= 30015; ++uid) {
        ScoreSyncCmd cmd;
        cmd.uid = uid;
        cmd.user_name = QString::number(uid);
        teacher.score->onScoreSync(cmd);
    }
    QCOMPARE(banners(teacher).size(), 1);
    QCOMPARE(teacher.score->queuedBannerCount(), ScoreBaseObject::kMaxQueuedBanners);
    QCOMPARE(teacher.score->queuedBannerCount(), 10);
    QCOMPARE(teacher.score->droppedBannerCount(), 4);
}

void TestScoreRoom::lateStudentEntersTheOpenPanel()
{
    QVERIFY(m_env.sandbox().reset());
    QVERIFY(m_env.resetAndLogin());
    Seat teacher = seat(m_teacher);
    auto *object = static_cast<ScoreTeacherObject *>(teacher.score);
    object->openScorePanel();
    QTRY_VERIFY_WITH_TIMEOUT(object->hasRoster(), 10000);
    // The sandbox's course holds Ann only; the panel shows her as she is in the room.
    ScoreUserGiftWidget *panel = object->panel();
    QCOMPARE(panel->table()->giftModel()->rowCount(), 1);

    // A student of the course who joins late: the roster gets the entry from a second
    // reply of the teacher's own client (as after a reconnect), then the room adds the row.
    GetUserGiftInfoResponse late;
    late.code = 0;
    UserGiftInfo info;
    info.uid = kLate;
    info.mem_name = QStringLiteral("Late");
    late.infos << info;
    object->roster()->setUserGiftInfos(late);
    panel->setUserGiftInfo(object->roster()->items(), object->roster()->noneHasGift(), 0);
    QCOMPARE(panel->table()->giftModel()->rowCount(), 1);
    QSignalSpy count(panel->table()->giftModel(), &ScoreUserGiftTableModel::userCountChanged);
    RoomParticipant *student = m_room->joinStudent(kLate, QStringLiteral("Late"));
    QVERIFY(student);
    m_room->settle();
    QTRY_COMPARE(panel->table()->giftModel()->rowCount(), 2);
    QVERIFY(count.count() >= 1);
    QCOMPARE(count.last().at(0).toInt(), 2);
    QVERIFY(!panel->emptyText()->isVisible());

    // What the sandbox was asked: the roster and the panel's permission check, for the course.
    const QJsonArray asked = m_env.sandbox().requests(QStringLiteral("/api/v1/score/get_class_member_score_gift_info"));
    QVERIFY(asked.size() >= 2);
    for (const QJsonValue &request : asked)
        QCOMPARE(QJsonDocument::fromJson(rawBody(request)).object().value(QStringLiteral("course_id")).toString(), kCourse);
    m_room->remove(student);
}

void TestScoreRoom::chosenGiftReachesTheServerAndTheMainWindow()
{
    QVERIFY(m_env.sandbox().reset());
    QVERIFY(m_env.resetAndLogin(kStudentPhone, kStudentPassword)); // Ann's own account
    QWidget canvas;
    canvas.show();
    QVector<qint64> announced;
    ScoreEnvironment e = environment(m_ann);
    e.chooseGiftDidFinish = [&announced](const AvailableGiftInfo &gift) { announced << gift.item_id; };
    ScoreStudentObject student(&canvas, e);

    GetAvailableGiftListResponse gifts = giftList({301, 302});
    // The server's confirmation is refused once: a toast, and the chooser stays for another try.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/user_set_target_reward"),
                                     {{"count", 1}, {"body", QJsonObject{{"code", 5}, {"msg", "busy"}}}}));
    student.onNeedChooseGift(gifts);
    QPointer<ScoreChooseGiftWidget> chooser = student.chooseGiftWidget();
    QVERIFY(chooser);
    emit chooser->chooseDone(302);
    QTRY_VERIFY_WITH_TIMEOUT(!chooser->findChildren<ToastWidget *>().isEmpty(), 10000);
    QCOMPARE(chooser->findChildren<ToastWidget *>().at(0)->text(), scoreText("IDS_CHOOSE_GIFT_NET_ERROR"));
    QVERIFY(student.chooseGiftWidget());
    QVERIFY(announced.isEmpty());

    emit chooser->chooseDone(302);
    QTRY_COMPARE_WITH_TIMEOUT(announced, (QVector<qint64>{302}), 10000);
    QTRY_VERIFY(!chooser);
    QVERIFY(!student.chooseGiftWidget());
    const QJsonArray requests = m_env.sandbox().requests(QStringLiteral("/api/v1/score/user_set_target_reward"));
    QCOMPARE(requests.size(), 2);
    const QJsonObject body = QJsonDocument::fromJson(rawBody(requests.at(1))).object();
    QCOMPARE(body.value(QStringLiteral("target_item_id")).toInt(), 302);
    QCOMPARE(body.value(QStringLiteral("uid")).toInt(), int(kAnn));
    QCOMPARE(body.value(QStringLiteral("course_id")).toString(), kCourse);
    QVERIFY(m_env.resetAndLogin());
}

void TestScoreRoom::downloadedFileThatIsNoImageKeepsTheDefault()
{
    QWidget canvas;
    canvas.show();
    // The sandbox serves a text file under a picture's address.
    const QString url = m_env.sandbox().baseUrl(0) + QStringLiteral("/files/hello.txt");
    const QString path = CurrentUserSession::cacheFilePathFor(url);
    QFile::remove(path);
    auto *dialog = new ScoreCardListWidget(cardList({5}, 5, 50, 0, url), &canvas);
    dialog->show();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
    QTest::qWait(300);
    QVERIFY2(dialog->giftPicture()->cacheKey().startsWith(QStringLiteral(":/Image/Score/default_img.png")),
             qPrintable(dialog->giftPicture()->cacheKey()));
    delete dialog;
    // Opened again, the cached text file is not taken for a picture either.
    dialog = new ScoreCardListWidget(cardList({5}, 5, 50, 0, url), &canvas);
    QVERIFY(dialog->giftPicture()->cacheKey().startsWith(QStringLiteral(":/Image/Score/default_img.png")));
    delete dialog;
    QFile::remove(path);
}

QTEST_MAIN(TestScoreRoom)
#include "tst_scoreroom.moc"
