/*
 * Builds the device check page from three cards in a row under a title label, and makes them act
 * as one. Refreshing and stopping are passed on to each card, and a card's detectedFlagChanged is
 * re-emitted as the page's own signal, so a listener connects once. The camera card also reports
 * its beauty switch, which ends in a short toast on the page.
 */
#include "orvane/mainwindow/nav/devicedetectview.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/mainwindow/devicedetect/devicedetectcamerawidget.h"
#include "orvane/mainwindow/devicedetect/devicedetectmicwidget.h"
#include "orvane/mainwindow/devicedetect/devicedetectspeakerwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace OV {

namespace {
constexpr int kToastMs = 3000;
}

DeviceDetectView::DeviceDetectView(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DeviceDetectView"));
    m_mic = new DeviceDetectMicWidget(this);
    m_speaker = new DeviceDetectSpeakerWidget(this);
    m_camera = new DeviceDetectCameraWidget(this);
    // The page's title picture, over the top margin.
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("DeviceDetectTitle"));
    m_title->setGeometry(14, 7, 80, 28);

    auto *cards = new QHBoxLayout();
    cards->setContentsMargins(14, 0, 13, 0);
    cards->setSpacing(0);
    cards->addWidget(m_mic, 0, Qt::AlignTop);
    cards->addSpacing(13);
    cards->addWidget(m_speaker, 0, Qt::AlignTop);
    cards->addSpacing(13);
    cards->addWidget(m_camera, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    // The title is placed by hand and ends at y = 7 + 28 = 35, so a top margin of 45 keeps the
    // cards 10 pixels below it.
    layout->setContentsMargins(0, 45, 0, 0);
    layout->addLayout(cards);

    // This first refresh comes before the connections below, so a flag change emitted during it is
    // not forwarded.
    refreshDevices();
    // The casts give the list one element type, which a braced list in a range-for needs.
    for (DeviceDetectBase *card : {static_cast<DeviceDetectBase *>(m_mic),
                                   static_cast<DeviceDetectBase *>(m_speaker),
                                   static_cast<DeviceDetectBase *>(m_camera)})
        connect(card, &DeviceDetectBase::detectedFlagChanged, this,
                &DeviceDetectView::deviceDetectedFlagChanged);
    connect(m_camera, &DeviceDetectCameraWidget::beautyOpenStateChanged, this,
            &DeviceDetectView::onBeautyOpenStateChanged);
}

DeviceDetectView::~DeviceDetectView()
{
    // The cards are child widgets, deleted only after this body by the QWidget destructor, so the
    // pointers still hold here.
    stopTests();
}

void DeviceDetectView::refreshDevices()
{
    m_mic->refreshDevices(0);
    m_speaker->refreshDevices(0);
    m_camera->refreshDevices(0);
}

void DeviceDetectView::stopTests()
{
    m_mic->stopTest();
    m_speaker->stopTest();
    m_camera->stopTest();
}

void DeviceDetectView::onBeautyOpenStateChanged(bool bopned)
{
    ToastWidget::showToast(this,
                           Locale::instance().GetStringFromID(bopned
                                                                  ? QStringLiteral("IDS_BEAUTY_FACE_OPENED")
                                                                  : QStringLiteral("IDS_BEAUTY_FACE_CLOSED")),
                           kToastMs);
}

} // namespace OV
