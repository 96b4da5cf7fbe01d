/*
 * Shows the device pop-up over microphone, speaker and camera tables that the tests fill, and
 * checks what its rows display, what they send to the SDK and what they store in the global
 * config. One client joins the room for the whole run, while the tables, stored names and pop-up
 * are set up anew for each test. The rows are filled when the pop-up is shown, so a test prepares
 * devices, stored names and failures first and calls open() afterwards. The SDK side is checked
 * through the frame's call log, which init() empties as its last step.
 */
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/deviceselectionwidget.h"
#include "orvane/common/globalconfig.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace OV;
using namespace OV::Test;
using RoomWire::Control::DeviceKind;

namespace {
constexpr uint kRoom = 7405;
constexpr uint kMe = 2001;

// Entries in display order. An empty combo gives an empty list, which the tests keep apart from a
// list holding the single entry 无设备.
QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

// The device pop-up over the room stand-in's fixed device tables.
class TestDeviceSelection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storedMicSelectedOncePerOpening();
    void storedNameIsCaseSensitive();
    void userChoiceIsSentAndStored();
    // Qt Test calls a slot ending in _data before the test of the same name and runs that test
    // once per row, with init() and cleanup() around each row.
    void cameraList_data();
    void cameraList();
    void volumeLabel_data();
    void volumeLabel();
    void closingStopsTheSpeakerTest();
    void refusedTestStart();
    void levelFollowsTheSdk();
    void noSpeakerLeavesTheSlider();
    void volumeMinusOneLeavesTheSlider();
    void deviceNames_data();
    void deviceNames();
    void popupLooks();

private:
    void open();
    void close();
    // Log entries accumulate until clearCallLog(), so a result can span several openings; the
    // tests rely on this to count repeated calls.
    QStringList calls(const std::string &prefix) const
    {
        return callsStartingWith(ZoneFrameWrapper::instance()->zoneFrame(), prefix);
    }

    // Built without a parent, so this pointer is the only owner. Replacing it for each test keeps
    // slider positions and button states from carrying over.
    std::unique_ptr<DeviceSeletionWidget> m_popup;
};

void TestDeviceSelection::initTestCase()
{
    // From here on QStandardPaths answers with test locations, so this comes before anything that
    // might look up a path.
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(applyProgramSkin());
    QVERIFY(joinClient(kRoom, kMe, RoomWire::kIdentityStudent, QStringLiteral("Me")));
    // The sound must exist as a real file, since its path is handed to startSpeakerTest. A failure
    // here makes Qt Test skip the test functions, and the message prints the path that was looked
    // for.
    QVERIFY2(QFile::exists(SpeakerSelectionWidget::testSoundPath()),
             qPrintable(SpeakerSelectionWidget::testSoundPath()));
}

void TestDeviceSelection::cleanupTestCase()
{
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
}

void TestDeviceSelection::init()
{
    RoomWire::Control::clearFailures();
    RoomWire::Control::setDevices(DeviceKind::Mic, {"Mic A", "Mic B"});
    RoomWire::Control::setDevices(DeviceKind::Speaker, {"Speaker A", "Speaker B"});
    RoomWire::Control::setDevices(DeviceKind::Camera, {"Cam A", "Cam B"});
    // The config is one object for the whole process: a name stored by an earlier test would
    // otherwise be selected again at the next opening.
    GlobalConfig::instance().SetMic(QString());
    GlobalConfig::instance().SetSpeaker(QString());
    GlobalConfig::instance().SetCamera(QString());
    m_popup = std::make_unique<DeviceSeletionWidget>(nullptr);
    // Comes last, so that calls made while the pop-up was being built don't count towards a test's
    // exact comparisons.
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
}

void TestDeviceSelection::cleanup()
{
    m_popup.reset();
    RoomWire::Control::clearFailures();
    // Levels are kept outside the pop-up and survive its destruction, so they are put back by
    // hand.
    RoomWire::Control::setAudioLevel(kMe, -1);
    RoomWire::Control::setAudioLevel(0, -1);
}

// A failing QVERIFY in here returns from open() alone: the test is marked as failed, but its
// remaining lines still run.
void TestDeviceSelection::open()
{
    m_popup->move(100, 100);
    m_popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_popup.get()));
}

// Hides the pop-up without destroying it, so a following open() refreshes the same rows. The event
// pass lets posted work finish before the caller checks anything.
void TestDeviceSelection::close()
{
    m_popup->hide();
    QCoreApplication::processEvents();
}

void TestDeviceSelection::storedMicSelectedOncePerOpening()
{
    // "Mic B" is the second of the two entries, hence index 1 in the expected calls. The log is
    // not cleared between the openings, so the second adds to the first.
    GlobalConfig::instance().SetMic(QStringLiteral("Mic B"));
    open();
    QComboBox *combo = m_popup->micRow()->combo();
    QCOMPARE(items(combo), (QStringList{"Mic A", "Mic B"}));
    QCOMPARE(combo->currentText(), QStringLiteral("Mic B"));
    QCOMPARE(calls("selectMic"), QStringList{"selectMic(1)"});
    close();
    open();
    // Once per opening: the refresh's own combo changes send nothing more.
    QCOMPARE(calls("selectMic"), (QStringList{"selectMic(1)", "selectMic(1)"}));
    QCOMPARE(GlobalConfig::instance().GetMic(), QStringLiteral("Mic B"));
}

void TestDeviceSelection::storedNameIsCaseSensitive()
{
    RoomWire::Control::setDevices(DeviceKind::Mic, {"abc", "def"});
    // Makes index 1 the SDK's current device; the log is then cleared so that this call isn't
    // taken for one by the pop-up. A match ignoring case would pick "abc" at index 0, so finding
    // "def" tells the two behaviours apart.
    ZoneFrameWrapper::instance()->zoneFrame()->selectMic("def", 3);
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
    GlobalConfig::instance().SetMic(QStringLiteral("ABC"));
    open();
    QComboBox *combo = m_popup->micRow()->combo();
    QCOMPARE(combo->currentText(), QStringLiteral("def")); // the SDK's current device
    QVERIFY(calls("selectMic").isEmpty());
    // A stored name that matches no device stays stored instead of being replaced by the device
    // shown.
    QCOMPARE(GlobalConfig::instance().GetMic(), QStringLiteral("ABC"));
}

void TestDeviceSelection::userChoiceIsSentAndStored()
{
    open();
    // QComboBox signals only a real change of index, so this works because the row isn't already
    // on entry 1. With nothing stored, opening sends no selection of its own, which leaves exactly
    // one call.
    m_popup->speakerRow()->combo()->setCurrentIndex(1);
    QCOMPARE(calls("selectSpeaker"), QStringList{"selectSpeaker(1)"});
    QCOMPARE(GlobalConfig::instance().GetSpeaker(), QStringLiteral("Speaker B"));
    m_popup->cameraRow()->combo()->setCurrentIndex(1);
    QCOMPARE(calls("selectCamera"), QStringList{"selectCamera(1)"});
    QCOMPARE(GlobalConfig::instance().GetCamera(), QStringLiteral("Cam B"));
    close();
    open();
    // The stored camera is shown again, the SDK is not told.
    QCOMPARE(m_popup->cameraRow()->combo()->currentText(), QStringLiteral("Cam B"));
    // Counts over both openings: the single call is the user's choice. The microphone differs
    // here, as its stored name is sent again at each opening.
    QCOMPARE(calls("selectCamera").size(), 1);
}

void TestDeviceSelection::cameraList_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("shown");
    // The virtual camera is filtered out of the list. When it is the only device the combo stays
    // empty; 无设备 appears only if the device table itself has no entries.
    QTest::newRow("only the virtual camera") << QStringList{"魔力秀"} << QStringList{};
    QTest::newRow("virtual among others") << QStringList{"Cam A", "魔力秀", "Cam B"}
                                          << QStringList{"Cam A", "Cam B"};
    QTest::newRow("none") << QStringList{} << QStringList{"无设备"};
}

void TestDeviceSelection::cameraList()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, shown);
    std::vector<std::string> names;
    for (const QString &d : devices)
        names.push_back(d.toStdString());
    RoomWire::Control::setDevices(DeviceKind::Camera, names);
    open();
    QCOMPARE(items(m_popup->cameraRow()->combo()), shown);
    // Filling the combo must not pass for a choice by the user, so nothing is sent or stored.
    QVERIFY(calls("selectCamera").isEmpty());
    QVERIFY(GlobalConfig::instance().GetCamera().isEmpty());
}

void TestDeviceSelection::volumeLabel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The percentage is value * 100 / 255 with the fraction cut off: 128 gives 50.2 and shows 50%,
    // 3 gives 1.18 and shows 1%. The row for 2 gives 0.78 and must show 0%, where rounding would
    // show 1%.
    QTest::newRow("255") << 255 << "100%";
    QTest::newRow("128") << 128 << "50%";
    QTest::newRow("2") << 2 << "0%";
    QTest::newRow("3") << 3 << "1%";
    QTest::newRow("0") << 0 << "0%";
}

void TestDeviceSelection::volumeLabel()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    open();
    m_popup->micRow()->slider()->setValue(value == 0 ? 1 : 0); // make the change a change
    // The preparing move may have been logged as well, so it is dropped before the value under
    // test is set.
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
    m_popup->micRow()->slider()->setValue(value);
    QCOMPARE(m_popup->micRow()->volumeLabel()->text(), text);
    QCOMPARE(calls("setMicVolume"), QStringList{QStringLiteral("setMicVolume(%1)").arg(value)});
    QCOMPARE(DeviceSelectionBaseWidget::volumeText(value), text);
}

void TestDeviceSelection::closingStopsTheSpeakerTest()
{
    // One click checks the button, changes its text, starts the SDK's test and runs the level
    // timer. Hiding the pop-up has to undo all four without a second click, and also return the
    // level bar to 0.
    open();
    SpeakerSelectionWidget *row = m_popup->speakerRow();
    row->testButton()->click();
    QVERIFY(row->testButton()->isChecked());
    QCOMPARE(row->testButton()->text(), QStringLiteral("停止"));
    const QString expected = QStringLiteral("startSpeakerTest(%1)").arg(SpeakerSelectionWidget::testSoundPath());
    QCOMPARE(calls("startSpeakerTest"), QStringList{expected});
    QVERIFY(row->levelTimer()->isActive());
    close();
    QCOMPARE(calls("stopSpeakerTest"), QStringList{"stopSpeakerTest()"});
    QVERIFY(!row->testButton()->isChecked());
    QCOMPARE(row->testButton()->text(), QStringLiteral("测试"));
    QVERIFY(!row->levelTimer()->isActive());
    QCOMPARE(row->levelBar()->value(), 0);
}

void TestDeviceSelection::refusedTestStart()
{
    // With the start refused, the button still switches to 停止 and only the level timer stays off.
    // The second click therefore takes the normal stop path and sends stopMicTest once.
    RoomWire::Control::setFailure(RoomWire::Control::Failure::MicTest, true);
    open();
    MicSelectionWidget *row = m_popup->micRow();
    row->testButton()->click();
    QVERIFY(row->testButton()->isChecked());
    QCOMPARE(row->testButton()->text(), QStringLiteral("停止"));
    QVERIFY(!row->levelTimer()->isActive());
    row->testButton()->click();
    QVERIFY(!row->testButton()->isChecked());
    QCOMPARE(row->testButton()->text(), QStringLiteral("测试"));
    QCOMPARE(calls("stopMicTest"), QStringList{"stopMicTest()"});
}

void TestDeviceSelection::levelFollowsTheSdk()
{
    open();
    // The microphone level is looked up under the client's own uid. The timer reads it, so the
    // checks poll with the event loop running instead of comparing at once.
    RoomWire::Control::setAudioLevel(kMe, 42);
    MicSelectionWidget *row = m_popup->micRow();
    row->testButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(row->levelBar()->value(), 42, 3000);
    RoomWire::Control::setAudioLevel(kMe, 0x10000 + 7); // only the low 16 bits are a level
    QTRY_COMPARE_WITH_TIMEOUT(row->levelBar()->value(), 7, 3000);
}

void TestDeviceSelection::noSpeakerLeavesTheSlider()
{
    RoomWire::Control::setDevices(DeviceKind::Speaker, {});
    RoomWire::Control::setDevices(DeviceKind::Mic, {});
    RoomWire::IZoneFrame *frame = ZoneFrameWrapper::instance()->zoneFrame();
    // Volumes unlike the slider's 33 show which row follows the SDK: without a device the speaker
    // slider keeps 33, while the microphone slider still takes over 180.
    frame->setSpeakerVolume(200);
    frame->setMicVolume(180);
    m_popup->speakerRow()->slider()->setValue(33);
    open();
    QCOMPARE(items(m_popup->speakerRow()->combo()), QStringList{"无设备"});
    QCOMPARE(m_popup->speakerRow()->slider()->value(), 33);
    QCOMPARE(items(m_popup->micRow()->combo()), QStringList{"无设备"});
    QCOMPARE(m_popup->micRow()->slider()->value(), 180);
    // The "no device" entry is never sent or stored.
    m_popup->micRow()->onDeviceChanged(QStringLiteral("无设备"));
    QVERIFY(calls("selectMic").isEmpty());
    QVERIFY(GlobalConfig::instance().GetMic().isEmpty());
}

void TestDeviceSelection::volumeMinusOneLeavesTheSlider()
{
    RoomWire::Control::setFailure(RoomWire::Control::Failure::Volume, true);
    // The two rows get different values, so a row that took over the other's volume would be
    // noticed.
    m_popup->micRow()->slider()->setValue(90);
    m_popup->speakerRow()->slider()->setValue(91);
    open();
    QCOMPARE(m_popup->micRow()->slider()->value(), 90);
    QCOMPARE(m_popup->speakerRow()->slider()->value(), 91);
}

void TestDeviceSelection::deviceNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("shown");
    const QByteArray ascii127(127, 'a');
    QTest::newRow("127 bytes") << ascii127 << false << QString::fromLatin1(ascii127);
    // 42 three-byte characters are 126 bytes; one more does not fit whole.
    QByteArray cjk;
    // 50 characters of three bytes make 150 bytes. A limit of 127 holds 42 of them and one byte of
    // the next, and that odd byte must vanish instead of showing as a replacement character.
    for (int i = 0; i < 50; ++i)
        cjk += "\xe9\xba\xa6";
    QTest::newRow("cut inside a character") << cjk << false
                                            << QString::fromUtf8(cjk.left(126));
    QTest::newRow("bad UTF-8") << QByteArray("Mic \xff\xfe\x80 X") << false
                               << QString::fromUtf8("Mic \xff\xfe\x80 X");
    // An unreadable name adds no entry at all, and since a device does exist, 无设备 isn't shown
    // either.
    QTest::newRow("read fails") << QByteArray("Mic A") << true << QString();
}

void TestDeviceSelection::deviceNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, readFails);
    QFETCH(QString, shown);
    RoomWire::Control::setDevices(DeviceKind::Mic, {name.toStdString()});
    RoomWire::Control::setFailure(RoomWire::Control::Failure::DeviceName, readFails);
    open();
    const QStringList got = items(m_popup->micRow()->combo());
    // Leaves early because first() must not be called on an empty list.
    if (readFails) {
        QVERIFY(got.isEmpty());
        return;
    }
    QCOMPARE(got, QStringList{shown});
    // A replacement character at the end would mean the name was cut inside a character. The row
    // with invalid bytes is exempt, because those decode to U+FFFD, which takes three bytes when
    // encoded again.
    QVERIFY(!got.first().endsWith(QChar(QChar::ReplacementCharacter)) || name.contains('\xff'));
    QVERIFY(got.first().toUtf8().size() <= 127 || name.contains('\xff'));
}

void TestDeviceSelection::popupLooks()
{
    open();
    QCOMPARE(m_popup->size(), QSize(290, 345));
    QCOMPARE(m_popup->arrow()->size(), QSize(20, 10));
    QCOMPARE(m_popup->micRow()->height(), 90);
    QCOMPARE(m_popup->cameraRow()->height(), 30);
    const QImage grab = m_popup->grab().toImage();
    // The picture is written only if the variable names a directory; the checks below don't depend
    // on it.
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        grab.save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/devices.png"));
    // The arrow is 20 by 10, so (10, 8) lies on its middle line near the lower edge. mapTo() turns
    // that into pop-up coordinates, which match image pixels at a device pixel ratio of 1.
    const QPoint arrowTip = m_popup->arrow()->mapTo(m_popup.get(), QPoint(10, 8));
    QVERIFY(grab.pixelColor(arrowTip).alpha() > 150);
    QVERIFY(grab.pixelColor(arrowTip).red() < 60);
    // Beside the arrow the top is see-through; the body is dark, translucent black.
    QCOMPARE(grab.pixelColor(5, 5).alpha(), 0);
    const QColor body = grab.pixelColor(12, 330);
    QVERIFY2(body.alpha() > 150 && body.alpha() < 255 && body.red() < 60,
             qPrintable(QStringLiteral("%1,%2,%3,%4").arg(body.red()).arg(body.green())
                            .arg(body.blue()).arg(body.alpha())));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestDeviceSelection)
#include "tst_deviceselection.moc"
