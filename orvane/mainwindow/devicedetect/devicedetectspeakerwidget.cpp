/*
 * Runs the speaker card: a test has the room play a sound file, and a slider sets the speaker
 * volume. The volume travels both ways, from the room to the slider when the devices are refreshed
 * and from the slider to the room when its value changes, with signals blocked on the way in so
 * that the two do not feed each other. The answers and the question come from the base class.
 */
#include "orvane/mainwindow/devicedetect/devicedetectspeakerwidget.h"

#include "orvane/common/globalconfig.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace OV {

DeviceDetectSpeakerWidget::DeviceDetectSpeakerWidget(QWidget *parent)
    : DeviceDetectSelectableWidget({kSpeakerBit, &RoomWire::IZoneFrame::speakerCount, &RoomWire::IZoneFrame::speakerName,
                                    &RoomWire::IZoneFrame::selectSpeaker, &GlobalConfig::GetSpeaker, &GlobalConfig::SetSpeaker},
                                   {"ID_SPEAKER_OK", "ID_SPEAKER_FAILED", "IDS_SPEAKER_ENSURE_MSG"}, parent)
{
    setObjectName(QStringLiteral("SpeakerDetectView"));
    m_startButton->setFixedSize(98, 36);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("SpeakerDetectViewVolumeSlider"));
    m_slider->setFixedSize(170, 20);
    // The room's volume scale, since values pass to and from it without conversion.
    m_slider->setRange(0, 255);
    auto *sliderTip = new QLabel(this);
    sliderTip->setObjectName(QStringLiteral("SpeakerDetectViewSliderTip"));

    auto *volumeRow = new QHBoxLayout();
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(0);
    volumeRow->addSpacing(40);
    volumeRow->addWidget(pictureLabel("SpeakerDetectViewSpeakerSmallIcon", QSize(20, 20)));
    volumeRow->addSpacing(20);
    volumeRow->addWidget(m_slider);
    volumeRow->addSpacing(5);
    volumeRow->addWidget(sliderTip);
    volumeRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(50);
    layout->addLayout(centredRow(pictureLabel("SpeakerDetectViewSpeakerIcon", QSize(51, 51))));
    layout->addSpacing(20);
    layout->addLayout(centredRow(titleLabel("IDS_SPEAKER")));
    layout->addSpacing(45);
    layout->addLayout(deviceRow(40));
    layout->addSpacing(45);
    layout->addLayout(volumeRow);
    layout->addStretch(1);
    layout->addLayout(centredRow(m_stateWidget));
    layout->addSpacing(20);
    layout->addLayout(m_buttonRow);
    layout->addSpacing(70);

    connectControls();
    connect(m_slider, &QSlider::valueChanged, this, &DeviceDetectSpeakerWidget::onVolumeChanged);
    updateButtons();
}

DeviceDetectSpeakerWidget::~DeviceDetectSpeakerWidget() = default;

QString DeviceDetectSpeakerWidget::testSoundPath()
{
    // Built from the program's own folder, so the current working directory does not matter.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/Test.wav");
}

void DeviceDetectSpeakerWidget::onDevicesRefreshed()
{
    DeviceDetectSelectableWidget::onDevicesRefreshed();
    RoomWire::IZoneFrame *room = frame();
    const int volume = room ? room->speakerVolume() : -1;
    // Covers both a missing room and a room that returns -1, and leaves the slider where it was. A
    // volume of 0 is a real value and is shown.
    if (volume == -1)
        return;
    // Showing the speaker's volume is no reason to write it back (a volume above the nominal
    // one, read as 255, would be lowered).
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(volume);
}

// With the slider's default tracking this runs at every step of a drag, so the volume changes
// while the user is still moving it.
void DeviceDetectSpeakerWidget::onVolumeChanged(int value)
{
    if (RoomWire::IZoneFrame *room = frame())
        room->setSpeakerVolume(value);
}

bool DeviceDetectSpeakerWidget::startDeviceTest()
{
    RoomWire::IZoneFrame *room = frame();
    // The room is checked first, so a missing one simply means the test did not start. The
    // temporary UTF-8 path lives until the end of this statement, long enough for the call but no
    // longer.
    return room && room->startSpeakerTest(testSoundPath().toUtf8().constData()) == 0;
}

void DeviceDetectSpeakerWidget::stopDeviceTest()
{
    if (RoomWire::IZoneFrame *room = frame())
        room->stopSpeakerTest();
}

} // namespace OV
