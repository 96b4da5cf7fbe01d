/*
 * Builds the device pop-up: a microphone row, a speaker row and a camera row, each listing the
 * SDK's devices. The first two share one base widget and differ by a table of member pointers,
 * which the base's "With" methods call through. Showing a row refills its list with m_refreshing
 * set, so that only a later change of the selection reaches the SDK and the settings. A running
 * test polls the input or output level by timer into a bar, and hiding the row stops it. The SDK
 * frame is fetched for each operation and may be null, in which case the device calls are skipped.
 */
#include "orvane/classroomwindow/camera/deviceselectionwidget.h"

#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <functional>

namespace OV {

namespace {

using CountFn = int (RoomWire::IZoneFrame::*)();
using NameFn = int (RoomWire::IZoneFrame::*)(int, char[128]);

// The SDK's name of entry index (-1 the current device), or a null string when it fails. The
// buffer holds at most 127 bytes and a terminator whatever the SDK writes.
QString deviceName(RoomWire::IZoneFrame *frame, NameFn fn, int index)
{
    char buffer[128];
    // Zeroed so that a short name written without a terminator still ends in the right place.
    std::memset(buffer, 0, sizeof(buffer));
    if ((frame->*fn)(index, buffer) != 0)
        return QString();
    buffer[127] = '\0';
    int length = int(std::strlen(buffer));
    // A full buffer may end inside a character: drop the incomplete tail.
    if (length == 127) {
        // Steps back over continuation bytes to the lead byte of the last character. If the buffer
        // ends in E4 BD, start goes from 126 to 125; E4 needs 3 bytes, 125 + 3 is beyond 127, and
        // the name is cut to 125 bytes.
        int start = length - 1;
        while (start > 0 && (uchar(buffer[start]) & 0xC0) == 0x80)
            --start;
        const uchar lead = uchar(buffer[start]);
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + need > length)
            length = start;
    }
    return QString::fromUtf8(buffer, length);
}

// Fills combo with the SDK's devices; "IDS_NO_DEVICE" alone when there are none.
QStringList fillDevices(QComboBox *combo, RoomWire::IZoneFrame *frame, CountFn count, NameFn name,
                        const QString &skip = QString())
{
    // Holds just the real device names that were added, so an empty result tells callers that
    // nothing can be selected, whatever placeholder the combo shows.
    QStringList names;
    // A null frame counts as no devices.
    const int n = frame ? (frame->*count)() : 0;
    if (n < 1) {
        combo->addItem(cameraText("IDS_NO_DEVICE"));
        return names;
    }
    for (int i = 0; i < n; ++i) {
        const QString entry = deviceName(frame, name, i);
        if (entry.isNull()) {
            qWarning() << "DeviceSelection: the name of device" << i << "could not be read";
            // A name that cannot be read leaves out that device alone; the rest are still listed.
            continue;
        }
        // The skipped name is left out of the returned list too, so a caller cannot restore it as
        // a stored choice.
        if (!skip.isEmpty() && entry == skip)
            continue;
        combo->addItem(entry);
        names << entry;
    }
    return names;
}

QLabel *label(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

RoomWire::IZoneFrame *deviceFrame()
{
    return ZoneFrameWrapper::instance()->zoneFrame();
}

// Creates the level timer alone. The derived constructor must call build() before the combo,
// slider, button or bar is used.
DeviceSelectionBaseWidget::DeviceSelectionBaseWidget(QWidget *parent)
    : QFrame(parent)
{
    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(kLevelIntervalMs);
    m_levelTimer->setSingleShot(false);
}

DeviceSelectionBaseWidget::~DeviceSelectionBaseWidget()
{
    m_levelTimer->stop();
}

// Lays out three lines: icon, caption and device list; volume text and slider; test button and
// level bar. The signals are connected last, so setting up the widgets runs none of the handlers.
void DeviceSelectionBaseWidget::build(const char *iconName, const char *captionKey,
                                      bool centreLine1)
{
    setFixedHeight(90);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *line1 = new QHBoxLayout;
    line1->setContentsMargins(0, 0, 0, 0);
    line1->setSpacing(0);
    auto *icon = label(iconName, QString(), this);
    icon->setFixedSize(iconSize());
    auto *caption = label("DeviceSelectionWidget_14p_txt", cameraText(captionKey), this);
    caption->setAlignment(Qt::AlignCenter);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("DeviceSelectionWidget_combox"));
    m_combo->setFixedSize(comboSize());
    // An empty alignment lets a widget fill its layout cell instead of being centred in it.
    const Qt::Alignment a = centreLine1 ? Qt::AlignVCenter : Qt::Alignment();
    line1->addWidget(icon, 0, a);
    line1->addSpacing(10);
    line1->addWidget(caption, 0, a);
    line1->addStretch();
    line1->addWidget(m_combo, 0, a);
    layout->addLayout(line1);
    layout->addStretch();

    auto *line2 = new QHBoxLayout;
    line2->setContentsMargins(0, 0, 0, 0);
    line2->addWidget(label("DeviceSelectionWidget_12p_txt", cameraText("IDS_VOLUME"), this));
    line2->addSpacing(17);
    m_volumeLabel = label("DeviceSelectionWidget_12p_txt", QStringLiteral("0%"), this);
    m_volumeLabel->setMinimumWidth(39);
    line2->addWidget(m_volumeLabel);
    line2->addStretch();
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("DeviceSelectionWidget_slider"));
    // The same range that volumeChangedWith() clamps to and volumeText() turns into a percentage.
    m_slider->setRange(0, 255);
    m_slider->setFixedWidth(140);
    line2->addWidget(m_slider);
    layout->addLayout(line2);
    layout->addStretch();

    auto *line3 = new QHBoxLayout;
    line3->setContentsMargins(0, 0, 0, 0);
    line3->setSpacing(0);
    m_testButton = new QPushButton(cameraText("IDS_TEST"), this);
    m_testButton->setObjectName(QStringLiteral("DeviceSelectionWidget_detect"));
    m_testButton->setFixedSize(34, 20);
    m_testButton->setCheckable(true);
    m_testButton->setChecked(false);
    m_levelBar = new CustomRoundedProgressBar(this);
    m_levelBar->setFixedSize(190, 12);
    m_levelBar->setUnfilledColor(QColor(72, 72, 72));
    m_levelBar->setFilledColor(QColor(26, 165, 255));
    m_levelBar->setShowUnfilled(true);
    m_levelBar->setRange(0, 100);
    m_levelBar->setBlockWidth(4);
    line3->addWidget(m_testButton);
    line3->addStretch();
    line3->addWidget(m_levelBar);
    layout->addLayout(line3);

    // The lambdas call the row's own overrides, which pass the microphone or speaker table on to
    // the shared methods.
    connect(m_combo, &QComboBox::currentTextChanged, this,
            [this](const QString &name) { onDeviceChanged(name); });
    connect(m_levelTimer, &QTimer::timeout, this, [this] { updateLevel(); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { onVolumeChanged(v); });
    // clicked comes from a click and not from setChecked(), so the start and stop methods can set
    // the button's state without being called again.
    connect(m_testButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            startTest();
        else
            stopTest();
    });
}

QString DeviceSelectionBaseWidget::volumeText(int value)
{
    // The percentage is cut, not rounded: 128 gives 50.2 and shows "50%", 254 gives 99.6 and shows
    // "99%", and 255 shows "100%".
    const float percent = float(value) / 255.0f * 100.0f;
    return QString::number(int(percent)) + QLatin1Char('%');
}

void DeviceSelectionBaseWidget::showVolume(int value)
{
    m_volumeLabel->setText(volumeText(value));
}

// Starts the level polling alone; startTestWith() calls it once the SDK has accepted the test.
void DeviceSelectionBaseWidget::startTest()
{
    m_levelTimer->start();
}

void DeviceSelectionBaseWidget::stopTest()
{
    if (m_levelTimer->isActive())
        m_levelTimer->stop();
}

void DeviceSelectionBaseWidget::showEvent(QShowEvent *event)
{
    // The list is read anew on each showing, so devices plugged in or removed meanwhile are taken
    // into account.
    refreshDevices();
    QFrame::showEvent(event);
}

void DeviceSelectionBaseWidget::hideEvent(QHideEvent *event)
{
    // This reaches the row's override, so a test does not go on running in the SDK behind a hidden
    // row.
    stopTest();
    QFrame::hideEvent(event);
}

// --- microphone and speaker --------------------------------------------------------------

// What differs between the microphone and the speaker row: the SDK and settings calls.
struct DeviceSelectionBaseWidget::Ops
{
    int (RoomWire::IZoneFrame::*count)();
    // Index -1 asks for the current device; the buffer must hold 128 bytes.
    int (RoomWire::IZoneFrame::*name)(int, char[128]);
    // Takes the device name as UTF-8 and its length in bytes, without the terminator.
    void (RoomWire::IZoneFrame::*select)(const char *, int);
    int (RoomWire::IZoneFrame::*volume)();
    void (RoomWire::IZoneFrame::*setVolume)(int);
    // levelWith() uses the low 16 bits of the result alone.
    int (RoomWire::IZoneFrame::*level)();
    void (RoomWire::IZoneFrame::*stop)();
    // The settings hold the device by name, so a choice is found again even if its index has
    // changed.
    QString (GlobalConfig::*stored)() const;
    void (GlobalConfig::*store)(const QString &);
    // The speaker's volume is read only when a speaker exists.
    bool volumeNeedsDevice;
};

// Refills the list, picks the device to show and then reads the volume.
void DeviceSelectionBaseWidget::refreshWith(const Ops &ops)
{
    // Clearing and filling the combo changes its current text. Without this flag,
    // deviceChangedWith() would select and store whichever device happened to come first.
    m_refreshing = true;
    m_combo->clear();
    RoomWire::IZoneFrame *frame = deviceFrame();
    const QStringList names = fillDevices(m_combo, frame, ops.count, ops.name);
    if (frame && !names.isEmpty()) {
        const QString stored = (GlobalConfig::instance().*ops.stored)();
        // With no stored name, or one that is not plugged in, the row shows the SDK's current
        // device. The setting is left as it is, so the stored device is picked again once it is
        // back.
        if (stored.isEmpty() || !names.contains(stored, Qt::CaseSensitive)) {
            m_combo->setCurrentText(deviceName(frame, ops.name, -1));
        } else {
            m_combo->setCurrentText(stored);
            // The flag keeps the combo's signal from selecting the device, so the SDK is told here
            // directly.
            const QByteArray utf8 = stored.toUtf8();
            (frame->*ops.select)(utf8.constData(), utf8.size());
        }
    }
    if (frame && (!ops.volumeNeedsDevice || (frame->*ops.count)() > 0)) {
        const int volume = (frame->*ops.volume)();
        // -1 is taken as no reading and leaves the slider alone. Any other value that moves the
        // slider goes through volumeChangedWith(), which does not test m_refreshing, so the label
        // follows and the volume is set on the device again.
        if (volume != -1)
            m_slider->setValue(volume);
    }
    m_refreshing = false;
}

void DeviceSelectionBaseWidget::deviceChangedWith(const Ops &ops, const QString &name)
{
    // Ignores changes made by a refresh, an emptied combo and the "no device" entry, which is no
    // device name and must not be stored.
    if (m_refreshing || name.isEmpty() || name == cameraText("IDS_NO_DEVICE"))
        return;
    RoomWire::IZoneFrame *frame = deviceFrame();
    // Leaving before the store keeps the setting unchanged when the SDK could not be told.
    if (!frame)
        return;
    const QByteArray utf8 = name.toUtf8();
    (frame->*ops.select)(utf8.constData(), utf8.size());
    (GlobalConfig::instance().*ops.store)(name);
}

void DeviceSelectionBaseWidget::volumeChangedWith(const Ops &ops, int value)
{
    const int v = qBound(0, value, 255);
    if (RoomWire::IZoneFrame *frame = deviceFrame())
        (frame->*ops.setVolume)(v);
    // The label follows the slider even when there is no frame to set the volume on.
    showVolume(v);
}

// start makes the SDK call and returns 0 on success; only then does the level timer run.
void DeviceSelectionBaseWidget::startTestWith(const std::function<int(RoomWire::IZoneFrame *)> &start)
{
    // Brings the button in line when the test is started by code instead of by a click.
    if (!m_testButton->isChecked())
        m_testButton->setChecked(true);
    m_testButton->setText(cameraText("IDS_STOP"));
    RoomWire::IZoneFrame *frame = deviceFrame();
    if (frame && start(frame) == 0)
        DeviceSelectionBaseWidget::startTest();
    else
        qWarning() << "DeviceSelection: the" << objectName() << "test did not start";
}

void DeviceSelectionBaseWidget::stopTestWith(const Ops &ops)
{
    // The timer is stopped first, so no later reading refills the bar after it is set to 0 below.
    // The qualified call again avoids the override that leads here.
    DeviceSelectionBaseWidget::stopTest();
    if (m_testButton->isChecked())
        m_testButton->setChecked(false);
    m_testButton->setText(cameraText("IDS_TEST"));
    if (RoomWire::IZoneFrame *frame = deviceFrame())
        (frame->*ops.stop)();
    m_levelBar->setValue(0);
}

void DeviceSelectionBaseWidget::levelWith(const Ops &ops)
{
    // Keeps the low 16 bits: a result of 0x00030032 shows as 0x32, which is 50 on the bar's range
    // of 0 to 100.
    if (RoomWire::IZoneFrame *frame = deviceFrame())
        m_levelBar->setValue(int(uint((frame->*ops.level)()) & 0xFFFFu));
}

namespace {

const DeviceSelectionBaseWidget::Ops &micOps()
{
    // The values are matched to the fields of Ops by position. count, volume and level have the
    // same type, so swapping them would still compile and call the wrong SDK method.
    static const DeviceSelectionBaseWidget::Ops ops{
        &RoomWire::IZoneFrame::micCount, &RoomWire::IZoneFrame::micName,
        &RoomWire::IZoneFrame::selectMic, &RoomWire::IZoneFrame::micVolume,
        &RoomWire::IZoneFrame::setMicVolume, &RoomWire::IZoneFrame::micLevel,
        &RoomWire::IZoneFrame::stopMicTest, &GlobalConfig::GetMic, &GlobalConfig::SetMic, false};
    return ops;
}

const DeviceSelectionBaseWidget::Ops &speakerOps()
{
    // The same order of fields as in micOps(); the final true makes refreshWith() check for a
    // speaker before it reads the volume.
    static const DeviceSelectionBaseWidget::Ops ops{
        &RoomWire::IZoneFrame::speakerCount, &RoomWire::IZoneFrame::speakerName,
        &RoomWire::IZoneFrame::selectSpeaker, &RoomWire::IZoneFrame::speakerVolume,
        &RoomWire::IZoneFrame::setSpeakerVolume, &RoomWire::IZoneFrame::speakerLevel,
        &RoomWire::IZoneFrame::stopSpeakerTest, &GlobalConfig::GetSpeaker,
        &GlobalConfig::SetSpeaker, true};
    return ops;
}

} // namespace

MicSelectionWidget::MicSelectionWidget(QWidget *parent)
    : DeviceSelectionBaseWidget(parent)
{
    // The object name also tells the rows apart in the warning that startTestWith() writes.
    setObjectName(QStringLiteral("MicSelectionWidget"));
    build("MicSelectionWidget_icon", "IDS_MIC", true);
}

void MicSelectionWidget::refreshDevices() { refreshWith(micOps()); }
void MicSelectionWidget::onDeviceChanged(const QString &name) { deviceChangedWith(micOps(), name); }
void MicSelectionWidget::onVolumeChanged(int value) { volumeChangedWith(micOps(), value); }
void MicSelectionWidget::stopTest() { stopTestWith(micOps()); }
void MicSelectionWidget::updateLevel() { levelWith(micOps()); }

void MicSelectionWidget::startTest()
{
    startTestWith([](RoomWire::IZoneFrame *frame) { return frame->startMicTest(1); });
}

SpeakerSelectionWidget::SpeakerSelectionWidget(QWidget *parent)
    : DeviceSelectionBaseWidget(parent)
{
    setObjectName(QStringLiteral("SpeakerSelectionWidget"));
    build("SpeakerSelectionWidget_icon", "IDS_SPEAKER", false);
}

QString SpeakerSelectionWidget::testSoundPath()
{
    // Found beside the executable, so it does not depend on the working directory.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/Test.wav");
}

void SpeakerSelectionWidget::refreshDevices() { refreshWith(speakerOps()); }
void SpeakerSelectionWidget::onDeviceChanged(const QString &name) { deviceChangedWith(speakerOps(), name); }
void SpeakerSelectionWidget::onVolumeChanged(int value) { volumeChangedWith(speakerOps(), value); }
void SpeakerSelectionWidget::stopTest() { stopTestWith(speakerOps()); }
void SpeakerSelectionWidget::updateLevel() { levelWith(speakerOps()); }

void SpeakerSelectionWidget::startTest()
{
    const QByteArray path = testSoundPath().toUtf8();
    // The lambda holds its own copy of the path, so the bytes behind constData() live through the
    // SDK call.
    startTestWith([path](RoomWire::IZoneFrame *frame) {
        return frame->startSpeakerTest(path.constData());
    });
}

// --- camera --------------------------------------------------------------------------------

CameraSelectionWidget::CameraSelectionWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CameraSelectionWidget"));
    setFixedHeight(30);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto *icon = label("CameraSelectionWidget_icon", QString(), this);
    icon->setFixedSize(DeviceSelectionBaseWidget::iconSize());
    auto *caption = label("DeviceSelectionWidget_14p_txt", cameraText("IDS_CAMERA"), this);
    caption->setAlignment(Qt::AlignVCenter);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("DeviceSelectionWidget_combox"));
    m_combo->setFixedSize(DeviceSelectionBaseWidget::comboSize());
    line->addWidget(icon, 0, Qt::AlignVCenter);
    line->addSpacing(10);
    line->addWidget(caption, 0, Qt::AlignVCenter);
    line->addStretch();
    line->addWidget(m_combo, 0, Qt::AlignVCenter);
    // Clearing the combo reports index -1, which is passed on as an empty name that
    // onDeviceChanged() ignores.
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onDeviceChanged(index < 0 ? QString() : m_combo->itemText(index)); });
}

void CameraSelectionWidget::refreshDevices()
{
    // As in the other rows, filling the list must not count as a choice and overwrite the stored
    // camera.
    m_refreshing = true;
    m_combo->clear();
    RoomWire::IZoneFrame *frame = deviceFrame();
    const QStringList names = fillDevices(m_combo, frame, &RoomWire::IZoneFrame::cameraCount,
                                          &RoomWire::IZoneFrame::cameraName,
                                          cameraText("IDS_MOLIXIU"));
    // The stored camera is shown if it is listed; the flag is still set, so this neither selects
    // it in the SDK nor stores it again.
    const QString stored = GlobalConfig::instance().GetCamera();
    if (!stored.isEmpty() && names.contains(stored, Qt::CaseSensitive))
        m_combo->setCurrentText(stored);
    m_refreshing = false;
}

void CameraSelectionWidget::onDeviceChanged(const QString &name)
{
    if (m_refreshing || name.isEmpty() || name == cameraText("IDS_NO_DEVICE"))
        return;
    // The frame is checked before the setting is written, so a camera is stored only after it has
    // been passed to the SDK.
    RoomWire::IZoneFrame *frame = deviceFrame();
    if (!frame)
        return;
    const QByteArray utf8 = name.toUtf8();
    frame->selectCamera(utf8.constData(), utf8.size());
    GlobalConfig::instance().SetCamera(name);
}

void CameraSelectionWidget::showEvent(QShowEvent *event)
{
    refreshDevices();
    QFrame::showEvent(event);
}

// --- pop-up --------------------------------------------------------------------------------

DeviceSeletionWidget::DeviceSeletionWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DeviceSelectionWidget"));
    setFixedSize(290, 345);
    // A Qt popup closes on a click outside it. That hides its rows too, and their hideEvent() ends
    // a running test.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Lets what lies behind show through where the window paints nothing, such as beside the
    // arrow.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("DeviceSelectionWidget_top"));
    top->setFixedSize(290, 10);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    m_arrow = label("DeviceSelectionWidget_arrow", QString(), top);
    m_arrow->setFixedSize(20, 10);
    topLayout->addStretch();
    topLayout->addWidget(m_arrow);
    topLayout->addStretch();

    m_body = new QFrame(this);
    m_body->setObjectName(QStringLiteral("DeviceSelectionWidget_body"));
    auto *body = new QVBoxLayout(m_body);
    // Margins of 25 leave 240 of the 290 pixels for the rows, enough for the test button (34) and
    // level bar (190) on one line.
    body->setContentsMargins(25, 0, 25, 0);
    body->setSpacing(0);
    m_mic = new MicSelectionWidget(m_body);
    m_speaker = new SpeakerSelectionWidget(m_body);
    m_camera = new CameraSelectionWidget(m_body);
    body->addSpacing(30);
    body->addWidget(m_mic);
    body->addSpacing(30);
    body->addWidget(m_speaker);
    body->addSpacing(30);
    body->addWidget(m_camera);
    // Takes what is left: the gaps and rows need 30 + 90 + 30 + 90 + 30 + 30 = 300 of the 335
    // pixels below the arrow strip.
    body->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_body);
}

} // namespace OV
