/*
 * Runs the microphone card: a test has the room open the microphone, and a repeating timer copies
 * the input level to the bar. The base classes steer the test and call the hooks overridden here,
 * which start and stop the microphone and show or hide the card's own tip and error lines. The
 * answer buttons and the question also come from the base, which gets their string keys from the
 * constructor.
 */
#include "orvane/mainwindow/devicedetect/devicedetectmicwidget.h"

#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/common/globalconfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {

DeviceDetectMicWidget::DeviceDetectMicWidget(QWidget *parent)
    : DeviceDetectSelectableWidget({kMicBit, &RoomWire::IZoneFrame::micCount, &RoomWire::IZoneFrame::micName,
                                    &RoomWire::IZoneFrame::selectMic, &GlobalConfig::GetMic, &GlobalConfig::SetMic},
                                   {"IDS_HAS_SOUND", "IDS_NO_SOUND", "IDS_MIC_ENSURE_MSG"}, parent)
{
    setObjectName(QStringLiteral("MicDetectView"));
    m_startButton->setFixedSize(98, 36);

    m_levelBar = new CustomRoundedProgressBar(this);
    m_levelBar->setFixedSize(170, 20);
    m_levelBar->setRange(0, 100);
    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(kLevelIntervalMs);
    m_tipLabel = new QLabel(text("IDS_DETECT_MIC_TIP"), this);
    m_tipLabel->setWordWrap(true);
    m_tipLabel->setAlignment(Qt::AlignCenter);
    m_tipLabel->setFixedWidth(195);
    // Hidden until showRunningUi; the row it sits in is part of the layout from the start.
    m_tipLabel->hide();
    m_errorLabel = new QLabel(text("ID_MIC_DETECT_FAILED_MSG"), this);
    m_errorLabel->setObjectName(QStringLiteral("DeviceDetectViewErrTipLabel"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->hide();

    auto *levelRow = new QHBoxLayout();
    levelRow->setContentsMargins(0, 0, 0, 0);
    levelRow->setSpacing(0);
    levelRow->addStretch();
    levelRow->addWidget(pictureLabel("MicDetectViewMicSmallIcon", QSize(20, 20)));
    levelRow->addSpacing(20);
    levelRow->addWidget(m_levelBar);
    levelRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addLayout(centredRow(pictureLabel("MicDetectViewMicIcon", QSize(51, 51))));
    layout->addSpacing(20);
    layout->addLayout(centredRow(titleLabel("IDS_MIC")));
    layout->addSpacing(45);
    layout->addLayout(deviceRow(-1));
    layout->addSpacing(45);
    layout->addLayout(levelRow);
    layout->addSpacing(40);
    layout->addLayout(centredRow(m_tipLabel));
    layout->addSpacing(8);
    layout->addLayout(centredRow(m_errorLabel));
    layout->addStretch(1);
    layout->addLayout(centredRow(m_stateWidget));
    layout->addSpacing(20);
    layout->addLayout(m_buttonRow);
    layout->addSpacing(70);

    connectControls();
    connect(m_levelTimer, &QTimer::timeout, this, &DeviceDetectMicWidget::onDetectTimer);
    updateButtons();
}

DeviceDetectMicWidget::~DeviceDetectMicWidget()
{
    // The timer is a child of the card, so Qt deletes it and nothing else is freed here.
    m_levelTimer->stop();
}

bool DeviceDetectMicWidget::startDeviceTest()
{
    RoomWire::IZoneFrame *room = frame();
    // Anything but 0 counts as a failed start, and the timer is then not started.
    if (!room || room->startMicTest(1) != 0)
        return false;
    // Runs on until the card goes, also after the test.
    m_levelTimer->start();
    return true;
}

void DeviceDetectMicWidget::onDetectTimer()
{
    // Only the low 16 bits are taken as the level: 0x00030028 gives 0x28, which is 40. Without a
    // room the bar keeps its last value.
    if (RoomWire::IZoneFrame *room = frame())
        m_levelBar->setValue(int(uint(room->micLevel()) & 0xFFFFu));
}

// Adds a line of its own to the failure the base shows, so the base call must stay.
void DeviceDetectMicWidget::showFailed()
{
    DeviceDetectSelectableWidget::showFailed();
    m_errorLabel->show();
}

// Counterpart of showIdleUi: the tip shown here is taken away there, so a change to one usually
// needs the other.
void DeviceDetectMicWidget::showRunningUi()
{
    DeviceDetectSelectableWidget::showRunningUi();
    m_tipLabel->show();
}

void DeviceDetectMicWidget::showIdleUi()
{
    DeviceDetectSelectableWidget::showIdleUi();
    m_tipLabel->hide();
}

// Ends only the room's test. The level timer is left alone, so onDetectTimer goes on reading
// micLevel and moving the bar.
void DeviceDetectMicWidget::stopDeviceTest()
{
    if (RoomWire::IZoneFrame *room = frame())
        room->stopMicTest();
}

} // namespace OV
