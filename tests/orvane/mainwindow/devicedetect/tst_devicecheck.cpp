// The device check cards and page over the room stand-in: the card machinery against fixed
// device tables, the microphone and speaker against a sound server of the test's own, the
// camera against the test pattern, and the classroom reading the same devices.

#include "base/video/videodisplaywidget.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/deviceselectionwidget.h"
#include "orvane/common/globalconfig.h"
#include "orvane/mainwindow/devicedetect/devicedetectcamerawidget.h"
#include "orvane/mainwindow/devicedetect/devicedetectmicwidget.h"
#include "orvane/mainwindow/devicedetect/devicedetectspeakerwidget.h"
#include "orvane/mainwindow/nav/devicedetectview.h"
#include "orvane/mainwindow/screenfit.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"
#include "tests/support/sanitizerslowdown.h"
#include "tests/support/soundserver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace OV;
using namespace OV::Test;
using RoomWire::Control::DeviceKind;
using State = DeviceDetectBase::DetectStateWidget::State;

namespace {

// The room and the user that classroomReadsTheSameDevices joins with; the card tests run without
// joining.
constexpr uint kRoom = 7520;
constexpr uint kMe = 2301;

QString localeText(const char *key)
{
    // Gives the text in the loaded language, so the locale has to be loaded first.
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

RoomWire::IZoneFrame *frame()
{
    // Fetched anew at each call; usable between the wrapper's init() in initTestCase and its
    // destroyInstance() in cleanupTestCase.
    return ZoneFrameWrapper::instance()->zoneFrame();
}

QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

QStringList calls(const std::string &prefix)
{
    // Matches by prefix over the calls logged since the last clearCallLog, so a short prefix
    // gathers several methods: "select" takes selectMic, selectSpeaker and selectCamera alike.
    return callsStartingWith(frame(), prefix);
}

// What the state line shows, empty while it is hidden.
QString stateText(DeviceDetectBase *card)
{
    return card->stateWidget()->isHidden() ? QString() : card->stateWidget()->message()->text();
}

// A bit field with one bit for each card: 1 for the microphone, 2 for the speaker, 4 for the
// camera. 7 means that all three have passed, 5 that the speaker is still missing.
int flag()
{
    return GlobalConfig::instance().GetDeviceDetectedFlag();
}

void setFlag(int value)
{
    GlobalConfig::instance().SetDeviceDetectedFlag(value);
}

// Travels through the data tables as an int and is cast back in the tests, so it needs no metatype
// registration.
enum class Card { Mic, Speaker, Camera };

std::unique_ptr<DeviceDetectBase> makeCard(Card card)
{
    // The card has no parent and belongs to the caller, so it goes away when the test function
    // returns, also after a failed check.
    switch (card) {
    case Card::Mic: return std::make_unique<DeviceDetectMicWidget>();
    case Card::Speaker: return std::make_unique<DeviceDetectSpeakerWidget>();
    case Card::Camera: return std::make_unique<DeviceDetectCameraWidget>();
    }
    // Reached only with a value outside the enum, such as a wrong int cast from a data row.
    return nullptr;
}

DeviceKind kindOf(Card card)
{
    return card == Card::Mic ? DeviceKind::Mic : card == Card::Speaker ? DeviceKind::Speaker : DeviceKind::Camera;
}

// The answer buttons of a microphone or speaker card.
QPushButton *okButton(DeviceDetectBase *card)
{
    // The casts are unchecked, so the card must really be a microphone or speaker card; the "yes"
    // and "no" rows of flagAfterATest name only those two.
    return static_cast<QPushButton *>(static_cast<DeviceDetectSelectableWidget *>(card)->okButton());
}

QPushButton *failButton(DeviceDetectBase *card)
{
    return static_cast<QPushButton *>(static_cast<DeviceDetectSelectableWidget *>(card)->failButton());
}

// A screen of the given size with the page where the main window puts it: right of the 60 px
// navigation bar and under the 36 px title bar, in a window of the fitted size, centred.
class ScreenShot
{
public:
    // Takes the page over: the backdrop becomes its parent and deletes it, so the page must come
    // from new and must not be used after this object is gone.
    ScreenShot(const QSize &screen, DeviceDetectView *page) : m_screen(screen), m_page(page)
    {
        m_backdrop.setObjectName(QStringLiteral("TestBackdrop"));
        // The selector names the backdrop alone; a bare background rule would be inherited by the
        // page and its cards and change the look under test.
        m_backdrop.setStyleSheet(QStringLiteral("QWidget#TestBackdrop { background: #4A5560; }"));
        m_backdrop.setFixedSize(screen);
        const QSize window = fittedWindowSize();
        // With the 1020 x 664 window on a 1920 x 1080 screen the origin is (450, 208), which puts
        // the page at (510, 244) with a size of 960 x 628. On 1366 x 768 the origin is (173, 52).
        m_origin = QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
        page->setParent(&m_backdrop);
        page->setGeometry(QRect(m_origin + QPoint(60, 36), window - QSize(60, 36)));
        // setParent() hides a widget, so the page has to be shown again before it can appear in a
        // picture.
        page->show();
    }
    QWidget *backdrop() { return &m_backdrop; }
    QImage grab(const QString &name)
    {
        // Shown and given one round of events first, so that pending layout and polish work is
        // done before the picture is taken.
        m_backdrop.show();
        QCoreApplication::processEvents();
        const QImage image = m_backdrop.grab().toImage();
        // Pictures are written only when OV_GRAB_DIR is set, under names such as
        // devicecheck_1920x1080_idle.png; the checks use the returned image either way.
        if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
            image.save(qEnvironmentVariable("OV_GRAB_DIR")
                       + QStringLiteral("/devicecheck_%1x%2_%3.png").arg(m_screen.width()).arg(m_screen.height()).arg(name));
        return image;
    }

private:
    QWidget m_backdrop;
    QSize m_screen;
    DeviceDetectView *m_page;
    QPoint m_origin;
};

// Columns of the middle row of a picture of the video surface that are far brighter than the
// rest: the pattern's moving bar. 0 for a picture without such contrast.
int brightColumns(const QImage &image)
{
    QVector<int> grey;
    for (int x = 0; x < image.width(); ++x)
        grey << qGray(image.pixel(x, image.height() / 2));
    // A picture of zero width has no columns, and min_element would then return the end iterator,
    // which must not be read.
    if (grey.isEmpty())
        return 0;
    const int low = *std::min_element(grey.begin(), grey.end());
    const int high = *std::max_element(grey.begin(), grey.end());
    // Below a spread of 60 grey levels the row counts as even, so noise or a plain background
    // gives 0 and not about half the columns.
    if (high - low < 60)
        return 0;
    // The limit lies midway between the darkest and the brightest column: with 40 and 240 a column
    // counts from 141 upwards.
    return int(std::count_if(grey.begin(), grey.end(), [&](int g) { return g > (low + high) / 2; }));
}

} // namespace

// Fixture for the cards, the page and the classroom. One sound server and one frame live for the
// whole run, while init() gives each test fixed device names, empty settings, flag 0 and an empty
// call log. Tests that need real sound or pictures switch a device kind over with
// useMachineDevices. They then change the devices through pactl and wait for the cards to follow,
// since levels, pictures and unplugging arrive through the event loop.
class TestDeviceCheck : public QObject
{
    Q_OBJECT

    SoundServer m_sound;
    // The names under which the cards list the sound server's sink and source; both are set in
    // initTestCase.
    QString m_speakerName;
    QString m_micName;

    int sinkPercent()
    {
        // Asks the server itself and not the frame, so it proves that a volume really arrived. The
        // first percentage in the answer is taken, and -1 stands for an answer without one, so a
        // failed query cannot pass for volume 0.
        const QString text = QString::fromUtf8(m_sound.pactl({"get-sink-volume", "rec_sink"}));
        const QRegularExpressionMatch m = QRegularExpression(R"((\d+)%)").match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    void useFixedDevices()
    {
        // Two names of each kind, so that there is always another device to choose and an index of
        // 0 or 1 tells them apart.
        RoomWire::Control::setDevices(DeviceKind::Mic, {"Mic A", "Mic B"});
        RoomWire::Control::setDevices(DeviceKind::Speaker, {"Speaker A", "Speaker B"});
        RoomWire::Control::setDevices(DeviceKind::Camera, {"Cam A", "Cam B"});
    }

private slots:
    void initTestCase()
    {
        // Comes first because test mode redirects the writable standard locations, and anything
        // that asked for one earlier would have got the user's own folder.
        QStandardPaths::setTestModeEnabled(true);
        // The expected texts in the tests are Chinese, so this table has to be loaded before the
        // first card is made.
        Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(applyProgramSkin());
        QVERIFY2(QStandardPaths::findExecutable("pulseaudio").size(), "pulseaudio is not installed");
        // The server runs before the frame is initialised, and cleanupTestCase goes the other way
        // round: views, client and frame first, the server last.
        QVERIFY(m_sound.start());
        RoomWire::Control::setVideoRate(30);
        QVERIFY(ZoneFrameWrapper::instance()->init());
        // The speaker test plays this file; checking it here gives a clear failure at the start
        // and not a silent speaker later.
        QVERIFY(QFile::exists(DeviceDetectSpeakerWidget::testSoundPath()));
        m_micName = QStringLiteral("TestMicrophone");
        m_speakerName = QStringLiteral("TestSpeaker");
    }
    void cleanupTestCase()
    {
        PeerViewManager::destroyInstance();
        leaveClient();
        ZoneFrameWrapper::destroyInstance();
        m_sound.stop();
    }
    void init()
    {
        // Failures and the video rate are global to the frame's control, so whatever the previous
        // test set would carry over.
        RoomWire::Control::clearFailures();
        RoomWire::Control::setVideoRate(30);
        useFixedDevices();
        GlobalConfig &config = GlobalConfig::instance();
        // With no saved names a refresh has nothing to restore, so the select calls a test sees
        // come from its own actions.
        config.SetMic(QString());
        config.SetSpeaker(QString());
        config.SetCamera(QString());
        config.SetFaceBeautyEnabled(true);
        config.SetFaceMirror(false);
        setFlag(0);
        // Cleared last, so that calls caused by the resets above are not counted by the test.
        RoomWire::Control::clearCallLog(frame());
    }
    void cleanup()
    {
        // Also needed after the last test, because cleanupTestCase still works with the frame and
        // must not meet a forced failure.
        RoomWire::Control::clearFailures();
        RoomWire::Control::setVideoRate(30);
    }

    // --- the fit-to-screen rule ---------------------------------------------------------------

    void fitRule_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<float>("factor");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QSize>("fitted");
        // The card height is 540 times the fitted height over 664, cut to an integer: 728 / 664 *
        // 540 = 592.05 gives 592. The course tree is 910 times the factor: 910 * 1.25 = 1137.5
        // gives 1137.
        QTest::addColumn<int>("cardHeight");
        QTest::addColumn<int>("courseTree");
        QTest::newRow("1920x1040 at 100 %") << QSize(1920, 1040) << 1.0f << true << QSize(1020, 664) << 540 << 910;
        QTest::newRow("1366x728 at 100 %") << QSize(1366, 728) << 1.0f << true << QSize(1020, 664) << 540 << 910;
        // 1275 x 830 wanted: the height is clamped, the card follows it, lengths the factor.
        QTest::newRow("1366x728 at 125 %") << QSize(1366, 728) << 1.25f << false << QSize(1275, 728) << 592 << 1137;
        // At 1.5 the window would be 1530 x 996, so both sides are clamped to the screen; the card
        // becomes 680 / 664 * 540, which is 553.
        QTest::newRow("1280x680 at 150 %") << QSize(1280, 680) << 1.5f << false << QSize(1280, 680) << 553 << 1365;
        // 1020 x 664 times 1.25 is exactly 1275 x 830, and an equal size still counts as fitting.
        QTest::newRow("exactly the scaled size") << QSize(1275, 830) << 1.25f << true << QSize(1275, 830) << 675 << 1137;
        // One pixel less in width already fails the test, but only the width is clamped. The
        // height stays 830, so the card keeps its 675.
        QTest::newRow("one pixel short") << QSize(1274, 830) << 1.25f << false << QSize(1274, 830) << 675 << 1137;
    }
    void fitRule()
    {
        QFETCH(QSize, available);
        QFETCH(float, factor);
        QFETCH(bool, fits);
        QFETCH(QSize, fitted);
        QFETCH(int, cardHeight);
        QFETCH(int, courseTree);
        // Whether the design size fits depends on the screen and the factor alone, not on the flag
        // that the calls below take.
        QCOMPARE(ScreenFit::designSizeFits(available, factor), fits);
        // With the flag on (the main window sets it where the design size does not fit) ...
        QCOMPARE(ScreenFit::fittedWindowSize(true, available, factor), fitted);
        // Takes the window size that was already fitted, not the available area, so the card
        // follows the clamped height.
        QCOMPARE(ScreenFit::fitDesignHeight(true, fitted, 540), cardHeight);
        QCOMPARE(ScreenFit::fitLength(true, factor, 910), courseTree);
        // ... and off.
        QCOMPARE(ScreenFit::fittedWindowSize(false, available, factor), QSize(1020, 664));
        // With the flag off the size passed in has no effect: a window 728 high still gives 540.
        QCOMPARE(ScreenFit::fitDesignHeight(false, fitted, 540), 540);
        QCOMPARE(ScreenFit::fitLength(false, factor, 910), 910);
    }

    // The cards take their height from the rule as it stands when they are made.
    void cardsFollowTheFitRule()
    {
        QVERIFY(!fitToScreen());
        // The card is a temporary that lives only for this line, so no card made before the switch
        // is around when the rule changes.
        QCOMPARE(DeviceDetectMicWidget().height(), 540);
        // The switch is global and init() does not reset it, so this test has to turn it off again
        // itself; later tests count on 1020 x 664.
        setFitToScreen(true);
        const int fittedHeight = fitDesignHeight(540);
        // Repeats the rule in float with the same order of operations and the same cut to int;
        // another order could differ by one pixel.
        QCOMPARE(fittedHeight, int(float(fittedWindowSize().height()) / 664.0f * 540.0f));
        QCOMPARE(DeviceDetectSpeakerWidget().height(), fittedHeight);
        setFitToScreen(false);
        // A card made after the switch is off has the design height again, so nothing of the
        // fitted size sticks.
        QCOMPARE(DeviceDetectCameraWidget().height(), 540);
        QCOMPARE(fittedWindowSize(), QSize(1020, 664));
    }

    // --- the card machinery ----------------------------------------------------------------

    // A card shows "请检测设备" after filling its list while its bit is not set.
    void pendingWhileTheBitIsNotSet_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("pending");
        // 5 is 1 + 4: microphone and camera have passed, and only the speaker's bit is missing. In
        // the same way 3 leaves just the camera open.
        QTest::newRow("speaker, flag 5") << int(Card::Speaker) << 5 << true;
        QTest::newRow("microphone, flag 5") << int(Card::Mic) << 5 << false;
        QTest::newRow("camera, flag 5") << int(Card::Camera) << 5 << false;
        QTest::newRow("camera, flag 3") << int(Card::Camera) << 3 << true;
        QTest::newRow("microphone, flag 0") << int(Card::Mic) << 0 << true;
    }
    void pendingWhileTheBitIsNotSet()
    {
        QFETCH(int, card);
        QFETCH(int, flag);
        QFETCH(bool, pending);
        setFlag(flag);
        auto widget = makeCard(Card(card));
        // Filling the list is what sets the state line, so the card has to be refreshed before its
        // text is read.
        widget->refreshDevices(0);
        QCOMPARE(stateText(widget.get()), pending ? QStringLiteral("请检测设备") : QString());
        // The button reads the same whether or not the card has passed, so a passed device can be
        // tested again.
        QCOMPARE(widget->startButton()->text(), QStringLiteral("开始检测"));
        QVERIFY(widget->startButton()->isEnabled());
    }

    // The flag after a test: a pass sets the card's bit and signals, a failure clears it and
    // signals only when it was set.
    void flagAfterATest_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("emitted");
        QTest::newRow("speaker passes, 5") << int(Card::Speaker) << 5 << "yes" << 7 << 1;
        QTest::newRow("microphone fails, 7") << int(Card::Mic) << 7 << "no" << 6 << 1;
        QTest::newRow("microphone fails again, 6") << int(Card::Mic) << 6 << "no" << 6 << 0;
        // A pass signals even when the bit was set already, unlike a repeated failure, so the flag
        // stays 7 but one signal is expected.
        QTest::newRow("speaker passes again, 7") << int(Card::Speaker) << 7 << "yes" << 7 << 1;
        // The camera needs no answer: the start alone turns 3 into 3 | 4 = 7.
        QTest::newRow("camera passes at its start, 3") << int(Card::Camera) << 3 << "start" << 7 << 1;
        // A refused start counts as a failed test: 3 & ~1 = 2, with one signal because the bit was
        // set.
        QTest::newRow("microphone does not start, 3") << int(Card::Mic) << 3 << "refused" << 2 << 1;
        // The speaker's bit 2 is not part of 5, so the failure changes nothing and no signal is
        // sent.
        QTest::newRow("speaker does not start, 5") << int(Card::Speaker) << 5 << "refused" << 5 << 0;
        QTest::newRow("camera does not start, 7") << int(Card::Camera) << 7 << "refused" << 3 << 1;
    }
    void flagAfterATest()
    {
        QFETCH(int, card);
        QFETCH(int, before);
        QFETCH(QString, outcome);
        QFETCH(int, after);
        QFETCH(int, emitted);
        setFlag(before);
        auto widget = makeCard(Card(card));
        widget->refreshDevices(0);
        // Set after the list is filled, so the card has its devices and fails at the start of the
        // test, not for want of a device.
        if (outcome == QLatin1String("refused")) {
            RoomWire::Control::setFailure(card == int(Card::Mic) ? RoomWire::Control::Failure::MicTest
                                          : card == int(Card::Speaker) ? RoomWire::Control::Failure::SpeakerTest
                                                                       : RoomWire::Control::Failure::CameraTest,
                                          true);
        }
        // Attached after the refresh, so only signals from the test itself are counted.
        QSignalSpy changed(widget.get(), &DeviceDetectBase::detectedFlagChanged);
        // For the "start" and "refused" rows this click is the whole test; the other rows go on to
        // press an answer button.
        QTest::mouseClick(widget->startButton(), Qt::LeftButton);
        if (outcome == QLatin1String("yes"))
            QTest::mouseClick(okButton(widget.get()), Qt::LeftButton);
        else if (outcome == QLatin1String("no"))
            QTest::mouseClick(failButton(widget.get()), Qt::LeftButton);
        QCOMPARE(flag(), after);
        QCOMPARE(changed.count(), emitted);
        const bool passed = outcome == QLatin1String("yes") || outcome == QLatin1String("start");
        QCOMPARE(stateText(widget.get()), passed ? QStringLiteral("设备正常") : QStringLiteral("设备异常"));
        // Needed for the camera row, whose test keeps running after it has passed.
        widget->stopTest();
    }

    // No device of a kind: "无设备" at the next turn of the event loop, the bit cleared, and the
    // start button turned into a search button that is no longer checkable.
    void noDevice_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("namesFail");
        for (Card c : {Card::Mic, Card::Speaker, Card::Camera}) {
            const char *name = c == Card::Mic ? "microphone" : c == Card::Speaker ? "speaker" : "camera";
            QTest::addRow("%s, empty table", name) << int(c) << false;
            // Devices that exist but whose names cannot be read must look the same to the user as
            // an empty table.
            QTest::addRow("%s, names not readable", name) << int(c) << true;
        }
    }
    void noDevice()
    {
        QFETCH(int, card);
        QFETCH(bool, namesFail);
        if (namesFail)
            RoomWire::Control::setFailure(RoomWire::Control::Failure::DeviceName, true);
        else
            RoomWire::Control::setDevices(kindOf(Card(card)), {});
        // Starts with all bits set, so that clearing just one of them shows.
        setFlag(7);
        auto widget = makeCard(Card(card));
        QSignalSpy changed(widget.get(), &DeviceDetectBase::detectedFlagChanged);
        widget->refreshDevices(0);
        QCOMPARE(widget->deviceList()->count(), 0);
        const int bit = card == int(Card::Mic) ? 1 : card == int(Card::Speaker) ? 2 : 4;
        // The speaker without a device gives 7 & ~2 = 5; the bits of the other two cards must
        // stay.
        QCOMPARE(flag(), 7 & ~bit);
        // The flag and its signal change within refreshDevices(), so they are checked at once,
        // while the state text below has to be waited for.
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(stateText(widget.get()), QStringLiteral("无设备"));
        QCOMPARE(widget->startButton()->text(), QStringLiteral("搜索设备"));
        QVERIFY(widget->startButton()->isEnabled());
        QVERIFY(!widget->startButton()->isCheckable());
        // The prefix covers the start calls of all three kinds: without a device no test may reach
        // the frame.
        QCOMPARE(calls("start").size(), 0);
    }

    // The search button: "搜索设备中" for a second, then no device again; a device plugged in
    // meanwhile is found at once, and the button then stays uncheckable through a test.
    void search()
    {
        RoomWire::Control::setDevices(DeviceKind::Mic, {});
        DeviceDetectMicWidget card;
        card.refreshDevices(0);
        // The text comes with the next turn of the event loop; clicking before that would test a
        // card that is not yet in its search state.
        QTRY_COMPARE(stateText(&card), QStringLiteral("无设备"));

        QElapsedTimer searching;
        searching.start();
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QCOMPARE(stateText(&card), QStringLiteral("搜索设备中"));
        // Disabled during the search, so a second click cannot start another one on top of it.
        QVERIFY(!card.startButton()->isEnabled());
        QCOMPARE(card.searchTimer()->interval(), 1000);
        // The state passes from searching back to no device when the one-second timer ends; the 5
        // seconds only leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(stateText(&card), QStringLiteral("无设备"), 5000);
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(searching.elapsed() >= 950, qPrintable(QString::number(searching.elapsed())));
        QVERIFY(card.startButton()->isEnabled());
        // The same button starts tests and searches, so this shows that the click was taken as a
        // search.
        QCOMPARE(calls("startMicTest").size(), 0);

        RoomWire::Control::setDevices(DeviceKind::Mic, {"Mic A"});
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        // Checked directly after the click, without waiting, so the list must be filled inside the
        // click handler and not when the timer ends.
        QCOMPARE(items(card.deviceList()), QStringList{"Mic A"});
        QCOMPARE(stateText(&card), QStringLiteral("请检测设备"));
        QCOMPARE(card.startButton()->text(), QStringLiteral("开始检测"));
        // A timer left running would fire later and could overwrite the state of the card that has
        // just found its device.
        QVERIFY(!card.searchTimer()->isActive());
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QVERIFY(card.isRunning());
        QCOMPARE(card.startButton()->text(), QStringLiteral("停止检测"));
        // The button is not checkable any more, so its text and isRunning() tell that a test runs,
        // not its checked state.
        QVERIFY(!card.startButton()->isChecked());
        card.stopTest();
    }

    // Refilling the list tells the frame and the settings nothing but the saved device; the
    // user's own choice goes to both.
    void fillingIsNotAChoice_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("select");
        QTest::newRow("microphone") << int(Card::Mic) << "selectMic";
        QTest::newRow("speaker") << int(Card::Speaker) << "selectSpeaker";
        QTest::newRow("camera") << int(Card::Camera) << "selectCamera";
    }
    void fillingIsNotAChoice()
    {
        QFETCH(int, card);
        QFETCH(QString, select);
        auto widget = makeCard(Card(card));
        widget->refreshDevices(0);
        // The second call covers the refill, where the old entries are removed first and the
        // current index moves as well.
        widget->refreshDevices(0);
        QCOMPARE(calls(select.toStdString()), QStringList());
        GlobalConfig &config = GlobalConfig::instance();
        // The three settings are joined so that one comparison covers them: the result is empty
        // only if each of them is.
        QCOMPARE(config.GetMic() + config.GetSpeaker() + config.GetCamera(), QString());

        // Picks whichever of the two is not shown, for instance 0 when the current index is 1;
        // setting the same index again would change nothing and report no choice.
        const int other = widget->deviceList()->currentIndex() == 1 ? 0 : 1;
        widget->deviceList()->setCurrentIndex(other);
        QCOMPARE(calls(select.toStdString()), QStringList{select + QStringLiteral("(%1)").arg(other)});
        const QString saved = card == int(Card::Mic)       ? config.GetMic()
                              : card == int(Card::Speaker) ? config.GetSpeaker()
                                                           : config.GetCamera();
        QCOMPARE(saved, widget->deviceList()->itemText(other));
    }

    // A saved device that is listed is chosen and told to the frame; one that is gone leaves
    // the device in use shown (the camera: the list as filled), the frame untold and the setting
    // kept.
    void savedDevice_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("selects");
        QTest::newRow("microphone present") << int(Card::Mic) << "Mic B" << "Mic B" << QStringList{"selectMic(1)"};
        QTest::newRow("microphone gone") << int(Card::Mic) << "Mic Z" << "Mic B" << QStringList();
        // Names are compared with case, so "mic a" counts as a device that is gone and "Mic B",
        // the one in use, stays shown.
        QTest::newRow("microphone, other case") << int(Card::Mic) << "mic a" << "Mic B" << QStringList();
        // The saved device differs from the one in use here, so the card must move the frame from
        // index 1 to index 0.
        QTest::newRow("speaker present") << int(Card::Speaker) << "Speaker A" << "Speaker A"
                                         << QStringList{"selectSpeaker(0)"};
        QTest::newRow("speaker gone") << int(Card::Speaker) << "Speaker Z" << "Speaker B" << QStringList();
        QTest::newRow("camera present") << int(Card::Camera) << "Cam B" << "Cam B" << QStringList{"selectCamera(1)"};
        // Unlike the other two, the camera does not fall back on the device in use: the frame has
        // "Cam B", but the first entry is shown.
        QTest::newRow("camera gone") << int(Card::Camera) << "Cam Z" << "Cam A" << QStringList();
    }
    void savedDevice()
    {
        QFETCH(int, card);
        QFETCH(QString, saved);
        QFETCH(QString, current);
        QFETCH(QStringList, selects);
        // The frame uses the second device of each kind.
        frame()->selectMic("Mic B", 5);
        // The second argument matches the length of the name: 9 for "Speaker B", 5 for "Mic B" and
        // "Cam B".
        frame()->selectSpeaker("Speaker B", 9);
        frame()->selectCamera("Cam B", 5);
        // Drops the three selections just made, which would otherwise count as calls from the
        // card.
        RoomWire::Control::clearCallLog(frame());
        GlobalConfig &config = GlobalConfig::instance();
        if (card == int(Card::Mic))
            config.SetMic(saved);
        else if (card == int(Card::Speaker))
            config.SetSpeaker(saved);
        else
            config.SetCamera(saved);
        auto widget = makeCard(Card(card));
        widget->refreshDevices(0);
        QCOMPARE(widget->deviceList()->currentText(), current);
        // The prefix takes in all three kinds, so a card that selects a device of another kind
        // fails here too.
        QCOMPARE(calls("select"), selects);
        // Only one setting was filled, so the joined text must equal it: the missing device's name
        // is neither erased nor replaced by the one shown.
        QCOMPARE(config.GetMic() + config.GetSpeaker() + config.GetCamera(), saved);
    }

    void virtualCameraNotListed()
    {
        // The virtual camera is left out only when its whole name matches; the same name with " 2"
        // after it stays in the list.
        RoomWire::Control::setDevices(DeviceKind::Camera, {"Cam A", localeText("IDS_MOLIXIU").toStdString(),
                                                           localeText("IDS_MOLIXIU").toStdString() + " 2"});
        DeviceDetectCameraWidget card;
        card.refreshDevices(0);
        QCOMPARE(items(card.deviceList()), (QStringList{"Cam A", localeText("IDS_MOLIXIU") + " 2"}));
    }

    // --- the camera card ----------------------------------------------------------------------

    // The test passes as soon as the camera starts, before any picture; the preview shows the
    // pattern with the mirror button on its corner; the stop brings the no-device picture back.
    void cameraTest()
    {
        QWidget window;
        window.resize(400, 600);
        auto *card = new DeviceDetectCameraWidget(&window);
        // The card keeps the height it was made with; only its width is given here.
        card->setGeometry(0, 0, 320, card->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        card->refreshDevices(0);
        QVERIFY(card->deviceList()->count() > 0);
        QVERIFY(card->noDevicePicture()->isVisible());
        QVERIFY(!card->videoSurface()->isVisible());
        // The button does not exist until the first test starts. After a stop it is hidden, not
        // removed, so code that reaches for it earlier has to expect null.
        QVERIFY(!card->mirrorButton());

        // At rate 0 no picture arrives, which proves that the pass below comes from the start
        // alone.
        RoomWire::Control::setVideoRate(0);
        QTest::mouseClick(card->startButton(), Qt::LeftButton);
        QCOMPARE(flag(), 4);
        QCOMPARE(stateText(card), QStringLiteral("设备正常"));
        QCOMPARE(card->videoSurface()->framesStored(), quint64(0));
        QCOMPARE(card->startButton()->text(), QStringLiteral("停止检测"));
        QVERIFY(card->videoSurface()->isVisible());
        QVERIFY(!card->noDevicePicture()->isVisible());
        QVERIFY(card->mirrorButton() && card->mirrorButton()->isVisible());
        QCOMPARE(card->videoSurface()->size(), QSize(160, 120));
        // Both geometries are compared by their last pixel, so the button has to sit exactly in
        // the lower right corner of the preview.
        QCOMPARE(card->mirrorButton()->geometry().right(), card->videoSurface()->geometry().right());
        QCOMPARE(card->mirrorButton()->geometry().bottom(), card->videoSurface()->geometry().bottom());
        QCOMPARE(card->mirrorButton()->toolTip(), QStringLiteral("镜像翻转"));

        RoomWire::Control::setVideoRate(30);
        // With the rate back at 30 pictures reach the running test without a restart.
        QTRY_VERIFY(card->videoSurface()->framesStored() > 2);
        // A stored picture is not yet a painted one, so the surface is polled until the bar shows
        // up in a grab.
        QTRY_VERIFY(brightColumns(card->videoSurface()->grab().toImage()) > 0);
        const QImage preview = card->videoSurface()->grab().toImage();
        QCOMPARE(preview.size(), QSize(160, 120));
        // A narrow bright bar on a darker picture.
        const int bright = brightColumns(preview);
        // Fewer than 20 of the 160 columns may be bright; a stretched or badly converted picture
        // would give far more, or none.
        QVERIFY2(bright > 0 && bright < 20, qPrintable(QString::number(bright)));

        QTest::mouseClick(card->mirrorButton(), Qt::LeftButton);
        // init() set the mirror to false, so one click must turn the setting on and pass 1 to the
        // frame.
        QVERIFY(GlobalConfig::instance().GetFaceMirror());
        QCOMPARE(calls("setMirror"), QStringList{"setMirror(1)"});

        QTest::mouseClick(card->startButton(), Qt::LeftButton);
        QVERIFY(!card->isRunning());
        QCOMPARE(calls("stopCameraTest"), QStringList{"stopCameraTest()"});
        QVERIFY(card->noDevicePicture()->isVisible());
        QVERIFY(!card->videoSurface()->isVisible());
        QVERIFY(!card->mirrorButton()->isVisible());
        // Stopping brings back the no-device picture but must not empty the list of cameras.
        QVERIFY(card->deviceList()->count() > 0);
        QCOMPARE(card->startButton()->text(), QStringLiteral("开始检测"));
    }

    // The beauty switch writes the setting, tells the frame and the page, which shows its toast.
    void beautySwitch_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("on to off") << true;
        QTest::newRow("off to on") << false;
    }
    void beautySwitch()
    {
        QFETCH(bool, before);
        // Set before the page is made, because the switch takes its first state from the setting.
        GlobalConfig::instance().SetFaceBeautyEnabled(before);
        // The whole page is needed here and not just the card, since the toast is a child of the
        // page.
        DeviceDetectView page;
        DeviceDetectCameraWidget *card = page.cameraWidget();
        QCOMPARE(card->beautyButton()->isChecked(), before);
        QSignalSpy changed(card, &DeviceDetectCameraWidget::beautyOpenStateChanged);
        page.show();
        QTest::mouseClick(card->beautyButton(), Qt::LeftButton);
        QCOMPARE(GlobalConfig::instance().GetFaceBeautyEnabled(), !before);
        QCOMPARE(calls("setBeautyEnabled"), QStringList{QStringLiteral("setBeautyEnabled(%1)").arg(before ? 0 : 1)});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), !before);
        QStringList toasts;
        // Toasts are collected from all levels below the page, and the comparison wants exactly
        // one, so a doubled connection would show as two.
        for (const ToastWidget *toast : page.findChildren<ToastWidget *>())
            toasts << toast->text();
        QCOMPARE(toasts, QStringList{before ? QStringLiteral("美颜已关闭") : QStringLiteral("美颜已开启")});
    }

    // --- microphone and speaker over the sound server -------------------------------------------

    // The bar follows the sine source; the answers are "有声音" and "无声音", and "无声音" gives
    // the failure without the microphone's own error line.
    void micFollowsTheSource()
    {
        // Replaces the fixed names from init() for this kind only; the levels below need a device
        // that really delivers sound.
        RoomWire::Control::useMachineDevices(DeviceKind::Mic);
        DeviceDetectMicWidget card;
        card.refreshDevices(0);
        QCOMPARE(card.deviceList()->currentText(), m_micName);
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QVERIFY(card.isRunning());
        QCOMPARE(stateText(&card), QStringLiteral("是否能听到麦克风声音"));
        // While the question is open the answer buttons take the place of the start button, so the
        // test ends through an answer.
        QVERIFY(card.startButton()->isHidden());
        QCOMPARE(okButton(&card)->text(), QStringLiteral("有声音"));
        QCOMPARE(failButton(&card)->text(), QStringLiteral("无声音"));
        QVERIFY(!okButton(&card)->isHidden());
        QVERIFY(!card.tipLabel()->isHidden());
        // The level is read by a timer, so it has to be waited for and cannot be checked straight
        // after the start.
        QTRY_VERIFY(card.levelBar()->value() >= 60);
        // Muting at the server takes the sound away while the test runs on. The bar must fall and
        // rise again, which a value stuck at its first reading would not do.
        m_sound.pactl({"set-source-mute", "rec_mic", "1"});
        QTRY_VERIFY(card.levelBar()->value() <= 5);
        m_sound.pactl({"set-source-mute", "rec_mic", "0"});
        QTRY_VERIFY(card.levelBar()->value() >= 60);

        QTest::mouseClick(failButton(&card), Qt::LeftButton);
        QVERIFY(!card.isRunning());
        QCOMPARE(stateText(&card), QStringLiteral("设备异常"));
        QVERIFY(card.errorLabel()->isHidden());
        QVERIFY(okButton(&card)->isHidden());
        QVERIFY(!card.startButton()->isHidden());
        QVERIFY(card.tipLabel()->isHidden());
        // The level timer runs on; the stopped test reads nothing.
        QVERIFY(card.levelTimer()->isActive());
        QTRY_COMPARE(card.levelBar()->value(), 0);
    }

    // A microphone that does not start: the failure and "未检测到麦克风声音", which a later pass
    // leaves shown.
    void micRefused()
    {
        DeviceDetectMicWidget card;
        card.refreshDevices(0);
        // Set after the refresh, so the microphone is listed and only its start fails.
        RoomWire::Control::setFailure(RoomWire::Control::Failure::MicTest, true);
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QVERIFY(!card.isRunning());
        QCOMPARE(stateText(&card), QStringLiteral("设备异常"));
        QVERIFY(!card.errorLabel()->isHidden());
        QCOMPARE(card.errorLabel()->text(), QStringLiteral("未检测到麦克风声音"));
        // A refused test must not leave the level being read in the background.
        QVERIFY(!card.levelTimer()->isActive());
        RoomWire::Control::setFailure(RoomWire::Control::Failure::MicTest, false);
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QTest::mouseClick(okButton(&card), Qt::LeftButton);
        QCOMPARE(stateText(&card), QStringLiteral("设备正常"));
        // The flag was 0 from init(), the refused start left it so, and the pass adds the
        // microphone's bit 1.
        QCOMPARE(flag(), 1);
        QVERIFY(!card.errorLabel()->isHidden());
    }

    // The slider shows the sink's volume after every refresh and sets it; a volume the frame
    // cannot read leaves the slider alone.
    void speakerVolume()
    {
        RoomWire::Control::useMachineDevices(DeviceKind::Speaker);
        m_sound.pactl({"set-sink-volume", "rec_sink", "50%"});
        DeviceDetectSpeakerWidget card;
        card.refreshDevices(0);
        QCOMPARE(card.deviceList()->currentText(), m_speakerName);
        // A sink at 50 % reads as 128 on the slider, and the 80 % set further down as 204.
        QCOMPARE(card.volumeSlider()->value(), 128);
        // Showing it wrote nothing back.
        QCOMPARE(calls("setSpeakerVolume"), QStringList());
        card.volumeSlider()->setValue(0);
        // One change of the slider must lead to exactly one call, and the value is passed on as it
        // stands.
        QCOMPARE(calls("setSpeakerVolume"), QStringList{"setSpeakerVolume(0)"});
        QTRY_COMPARE(sinkPercent(), 0);
        // Set directly at the server, without the card knowing; the next refresh brings the slider
        // up to date.
        m_sound.pactl({"set-sink-volume", "rec_sink", "80%"});
        card.refreshDevices(0);
        QCOMPARE(card.volumeSlider()->value(), 204);
        RoomWire::Control::setFailure(RoomWire::Control::Failure::Volume, true);
        m_sound.pactl({"set-sink-volume", "rec_sink", "20%"});
        card.refreshDevices(0);
        // The sink is at 20 % now, but the read fails, so the slider keeps the 204 from the
        // refresh before.
        QCOMPARE(card.volumeSlider()->value(), 204);
        RoomWire::Control::setFailure(RoomWire::Control::Failure::Volume, false);
        // The server is shared by the whole run, so the sink is put back to full volume for the
        // tests that follow.
        m_sound.pactl({"set-sink-volume", "rec_sink", "100%"});
    }

    void speakerAnswers()
    {
        RoomWire::Control::useMachineDevices(DeviceKind::Speaker);
        DeviceDetectSpeakerWidget card;
        card.refreshDevices(0);
        QTest::mouseClick(card.startButton(), Qt::LeftButton);
        QVERIFY(card.isRunning());
        QCOMPARE(stateText(&card), QStringLiteral("是否能听到音乐?"));
        QCOMPARE(okButton(&card)->text(), QStringLiteral("有音乐"));
        QCOMPARE(failButton(&card)->text(), QStringLiteral("无音乐"));
        QCOMPARE(calls("startSpeakerTest").size(), 1);
        // Only the end of the path is compared, because its beginning depends on where the files
        // are installed.
        QVERIFY(calls("startSpeakerTest").front().endsWith(QStringLiteral("/Assets/Sound/Test.wav)")));
        // Shows that sound is really played; the logged call alone would not prove it.
        QTRY_VERIFY(frame()->speakerLevel() > 0);
        // An answer does two things: it stops the playback and settles the card's bit, here 2.
        QTest::mouseClick(okButton(&card), Qt::LeftButton);
        QCOMPARE(calls("stopSpeakerTest"), QStringList{"stopSpeakerTest()"});
        QCOMPARE(stateText(&card), QStringLiteral("设备正常"));
        QCOMPARE(flag(), 2);
        QCOMPARE(frame()->speakerLevel(), 0);
    }

    // A device unplugged during its test: the test stops, the card fails and lists it no more.
    void deviceGoneDuringTheTest_data()
    {
        QTest::addColumn<int>("card");
        QTest::newRow("microphone") << int(Card::Mic);
        QTest::newRow("speaker") << int(Card::Speaker);
    }
    void deviceGoneDuringTheTest()
    {
        QFETCH(int, card);
        const bool mic = card == int(Card::Mic);
        RoomWire::Control::useMachineDevices(kindOf(Card(card)));
        const QString name = mic ? "UnpluggedMicrophone" : "UnpluggedSpeaker";
        // The command prints the number of the new module, which is kept because unloading that
        // module later is what unplugs the device.
        const QByteArray module = m_sound.pactl(
            mic ? QStringList{"load-module", "module-null-source", "source_name=unplugged", "description=" + name}
                : QStringList{"load-module", "module-null-sink", "sink_name=unplugged",
                              "sink_properties=device.description=" + name});
        QVERIFY(!module.isNull());
        // Saved as the user's choice, so that the refresh picks this device and not the one the
        // frame already uses.
        if (mic)
            GlobalConfig::instance().SetMic(name);
        else
            GlobalConfig::instance().SetSpeaker(name);
        setFlag(7);
        auto widget = makeCard(Card(card));
        // The comma expression refreshes the card at each attempt and then looks at the result,
        // because the new device turns up some time after the module is loaded.
        QTRY_VERIFY((widget->refreshDevices(0), widget->deviceList()->currentText() == name));
        QTest::mouseClick(widget->startButton(), Qt::LeftButton);
        QVERIFY(widget->isRunning());
        // Attached only now, so that changes during the repeated refreshes are not counted.
        QSignalSpy changed(widget.get(), &DeviceDetectBase::detectedFlagChanged);
        m_sound.pactl({"unload-module", QString::fromUtf8(module.trimmed())});
        // Nothing is clicked here: the card has to notice the loss by itself and end its test.
        QTRY_VERIFY(!widget->isRunning());
        QCOMPARE(stateText(widget.get()), QStringLiteral("设备异常"));
        QVERIFY(!items(widget->deviceList()).contains(name));
        // Only the bit of the lost device goes: 7 & ~1 = 6 for the microphone, 7 & ~2 = 5 for the
        // speaker.
        QCOMPARE(flag(), mic ? 6 : 5);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!widget->startButton()->isHidden());
        // The server's own device is still there, so the card offers a new test and not a search.
        QCOMPARE(widget->startButton()->text(), QStringLiteral("开始检测"));
    }

    // --- the page -------------------------------------------------------------------------------

    // The page fills its cards once when made, relays their flag changes, and stops a running
    // test when it goes.
    void page()
    {
        // Held by a pointer so that the page can be destroyed in the middle of the test and the
        // calls it makes then can be read.
        auto page = std::make_unique<DeviceDetectView>();
        QCOMPARE(page->objectName(), QStringLiteral("DeviceDetectView"));
        QCOMPARE(items(page->micWidget()->deviceList()), (QStringList{"Mic A", "Mic B"}));
        QCOMPARE(items(page->speakerWidget()->deviceList()), (QStringList{"Speaker A", "Speaker B"}));
        QCOMPARE(items(page->cameraWidget()->deviceList()), (QStringList{"Cam A", "Cam B"}));
        QSignalSpy relayed(page.get(), &DeviceDetectView::deviceDetectedFlagChanged);
        QTest::mouseClick(page->cameraWidget()->startButton(), Qt::LeftButton);
        // The camera passes at its start, so one click is enough for one relayed change.
        QCOMPARE(relayed.count(), 1);
        // Starting the microphone leaves its bit open until an answer, but gives the page a second
        // running test to stop.
        QTest::mouseClick(page->micWidget()->startButton(), Qt::LeftButton);
        RoomWire::Control::clearCallLog(frame());
        page.reset();
        // The speaker was not being tested, so no stopSpeakerTest may appear; the order is that of
        // the cards being stopped.
        QCOMPARE(calls("stop"), (QStringList{"stopMicTest()", "stopCameraTest()"}));
    }

    // The page as the main window shows it, on both screens, idle, running and passed.
    void pageLooks_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    void pageLooks()
    {
        QFETCH(QSize, screen);
        RoomWire::Control::useMachineDevices(DeviceKind::Mic);
        RoomWire::Control::useMachineDevices(DeviceKind::Speaker);
        RoomWire::Control::useMachineDevices(DeviceKind::Camera);
        setFlag(0);
        auto page = new DeviceDetectView();
        // From here on the page belongs to the shot, which deletes it at the end of the test
        // function.
        ScreenShot shot(screen, page);
        shot.grab(QStringLiteral("idle"));
        // The casts to the common base are needed because an initializer list must hold a single
        // type.
        for (DeviceDetectBase *card : {static_cast<DeviceDetectBase *>(page->micWidget()),
                                       static_cast<DeviceDetectBase *>(page->speakerWidget()),
                                       static_cast<DeviceDetectBase *>(page->cameraWidget())}) {
            // The height is the one the fit rule gives, which is 540 while the switch is off.
            QCOMPARE(card->height(), fitDesignHeight(540));
            QVERIFY(card->width() > 250);
            QCOMPARE(stateText(card), QStringLiteral("请检测设备"));
            // A name wider than the list reads in full on hovering.
            QVERIFY(!card->deviceList()->currentText().isEmpty());
            QCOMPARE(card->deviceList()->toolTip(), card->deviceList()->currentText());
            // Every part inside its card.
            for (QWidget *part : card->findChildren<QWidget *>()) {
                // Only direct children are measured: geometry() is relative to the parent, so the
                // rectangle of a deeper child could not be compared with the card's.
                if (part->isVisible() && part->parentWidget() == card)
                    QVERIFY2(card->rect().contains(part->geometry()), qPrintable(part->objectName()));
            }
        }
        QCOMPARE(page->cameraWidget()->y(), 45);
        QCOMPARE(page->micWidget()->x(), 14);

        // All three tests run at the same time, so none of the cards may stop another when it
        // starts.
        QTest::mouseClick(page->micWidget()->startButton(), Qt::LeftButton);
        QTest::mouseClick(page->speakerWidget()->startButton(), Qt::LeftButton);
        QTest::mouseClick(page->cameraWidget()->startButton(), Qt::LeftButton);
        // Waits for a level and a few pictures, so that the grab shows live content and the pixel
        // check below finds lit blocks.
        QTRY_VERIFY(page->micWidget()->levelBar()->value() >= 60);
        QTRY_VERIFY(page->cameraWidget()->videoSurface()->framesStored() > 2);
        const QImage running = shot.grab(QStringLiteral("running"));
        // The level bar's lit blocks are the bar's blue.
        const QRect bar(page->micWidget()->levelBar()->mapTo(shot.backdrop(), QPoint(0, 0)),
                        page->micWidget()->levelBar()->size());
        // mapTo() turned the bar's corner into backdrop coordinates, which are also the pixels of
        // the grab. Three pixels in at mid height lies at the start of the bar, the part lit
        // first.
        const QColor lit = running.pixelColor(bar.left() + 3, bar.center().y());
        QVERIFY2(lit.blue() > 200 && lit.red() < 120, qPrintable(lit.name()));

        QTest::mouseClick(okButton(page->micWidget()), Qt::LeftButton);
        QTest::mouseClick(okButton(page->speakerWidget()), Qt::LeftButton);
        // Two answers are enough for 7: the camera added its 4 when it started, the microphone and
        // the speaker add 1 and 2.
        QCOMPARE(flag(), 7);
        const QImage passed = shot.grab(QStringLiteral("passed"));
        QVERIFY(!passed.isNull());
        // The camera test is still running after its pass, so it is ended before the shot takes
        // the page down.
        page->stopTests();
    }

    // --- in class ----------------------------------------------------------------------------

    // The own tile's level bar moves with the same microphone, and the classroom's device
    // pop-up lists the same devices as the cards.
    void classroomReadsTheSameDevices()
    {
        RoomWire::Control::useMachineDevices(DeviceKind::Mic);
        RoomWire::Control::useMachineDevices(DeviceKind::Speaker);
        RoomWire::Control::useMachineDevices(DeviceKind::Camera);
        // Made for its device lists only; no test is started on it.
        DeviceDetectView page;
        QVERIFY(joinClient(kRoom, kMe, RoomWire::kIdentityStudent, QStringLiteral("Me")));
        QWidget strip;
        strip.resize(400, 200);
        auto *tile = new PeerView(false, PeerViewManager::instance()->nextIndex(), 0, &strip);
        tile->setUserInfo(user(kMe, RoomWire::kIdentityStudent, RoomWire::kStateStage | RoomWire::kStateMic, "Me"));
        // The tile is registered under the user's id, and the same id takes it out again at the
        // end.
        PeerViewManager::instance()->addPeerView(kMe, tile);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // The level comes from the classroom's own audio here, not from a microphone test of a
        // card.
        frame()->startLocalAudio();
        QTRY_VERIFY(tile->levelBar()->filledBlockCount() >= 4);
        m_sound.pactl({"set-source-mute", "rec_mic", "1"});
        // A muted source has to empty the bar completely, while the card's bar in
        // micFollowsTheSource may keep up to 5.
        QTRY_COMPARE(tile->levelBar()->filledBlockCount(), 0);
        m_sound.pactl({"set-source-mute", "rec_mic", "0"});
        QTRY_VERIFY(tile->levelBar()->filledBlockCount() >= 4);
        frame()->stopLocalAudio();

        DeviceSeletionWidget popup(nullptr);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // The lists are compared with their order, so the same position means the same device in
        // both places.
        QCOMPARE(items(popup.micRow()->combo()), items(page.micWidget()->deviceList()));
        QCOMPARE(items(popup.speakerRow()->combo()), items(page.speakerWidget()->deviceList()));
        // Two empty lists would be equal too; this makes sure that the real microphone is among
        // the entries.
        QVERIFY(items(page.micWidget()->deviceList()).contains(m_micName));
        // The tile leaves the manager before strip, its parent, goes out of scope and deletes it,
        // so the manager is not left with a dead pointer.
        PeerViewManager::instance()->removePeerView(kMe);
        leaveClient();
    }
};

// The tests show widgets, so they need the full application object that this macro creates.
QTEST_MAIN(TestDeviceCheck)
#include "tst_devicecheck.moc"
