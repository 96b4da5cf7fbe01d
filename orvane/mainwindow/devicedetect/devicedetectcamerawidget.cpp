/*
 * Runs the camera card: the local camera plays in a small preview during a test, and a still
 * picture takes its place when the test ends. Starting a test registers the card itself as the
 * room's local video filter, so frames come in through on_local_video_frame and go straight to the
 * video surface until the filter is removed. One layout row holds either the picture or the
 * surface, and the mirror button, made when the video is first shown, appears and disappears with
 * the surface. The beauty and mirror choices are stored in GlobalConfig and also passed to the
 * room when there is one.
 */
#include "orvane/mainwindow/devicedetect/devicedetectcamerawidget.h"

#include "base/video/videodisplaywidget.h"
#include "orvane/common/globalconfig.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

DeviceDetectCameraWidget::DeviceDetectCameraWidget(QWidget *parent)
    : DeviceDetectBase({kCameraBit, &RoomWire::IZoneFrame::cameraCount, &RoomWire::IZoneFrame::cameraName,
                        &RoomWire::IZoneFrame::selectCamera, &GlobalConfig::GetCamera, &GlobalConfig::SetCamera},
                       parent)
{
    setObjectName(QStringLiteral("CameraDetectView"));

    m_noDevice = pictureLabel("DeviceDetectCameraWidget_noneDev", QSize(160, 120));
    m_video = new VideoDisplayGDIWidget(this);
    m_video->setFixedSize(160, 120);
    m_video->SetBackgroundColor(QColor(0xD8, 0xD8, 0xD8));
    m_video->hide();
    // The surface's moves and resizes arrive in eventFilter, which keeps the mirror button on its
    // corner.
    m_video->installEventFilter(this);
    m_beautyButton = new QPushButton(this);
    m_beautyButton->setObjectName(QStringLiteral("DeviceDetectCameraWidget_openBeautyBtn"));
    m_beautyButton->setFixedSize(64, 24);
    m_beautyButton->setCheckable(true);
    // setChecked does not emit clicked, so restoring the stored choice neither writes it back nor
    // signals a change.
    m_beautyButton->setChecked(GlobalConfig::instance().GetFaceBeautyEnabled());
    m_beautyButton->setCursor(Qt::PointingHandCursor);
    m_startButton->setFixedSize(98, 36);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(50);
    layout->addLayout(centredRow(pictureLabel("CameraDetectViewCameraIcon", QSize(51, 51))));
    layout->addSpacing(20);
    layout->addLayout(centredRow(titleLabel("IDS_CAMERA")));
    layout->addSpacing(45);
    layout->addLayout(deviceRow(40));
    layout->addSpacing(30);
    // Only the picture starts in the row. The surface is a hidden child outside any layout until
    // showVideo swaps it in.
    m_previewRow = centredRow(m_noDevice);
    layout->addLayout(m_previewRow);
    layout->addSpacing(15);
    layout->addLayout(centredRow(m_beautyButton));
    layout->addStretch(1);
    layout->addLayout(centredRow(m_stateWidget));
    layout->addSpacing(14);
    layout->addLayout(m_buttonRow);
    layout->addSpacing(70);

    // Called here because a virtual call made while the base is being constructed would not reach
    // this class's override, which also needs m_beautyButton to exist.
    connectControls();
    m_startButton->setText(text("IDS_START_DETECT"));
}

DeviceDetectCameraWidget::~DeviceDetectCameraWidget()
{
    // Whether or not it was added: no frame reaches the preview once this returns.
    if (RoomWire::IZoneFrame *room = frame())
        room->removeLocalVideoFilter(this);
}

void DeviceDetectCameraWidget::connectControls()
{
    DeviceDetectBase::connectControls();
    connect(m_beautyButton, &QPushButton::clicked, this, &DeviceDetectCameraWidget::setBeautyEnabled);
}

void DeviceDetectCameraWidget::setCurrentDevice()
{
    // No device-in-use fallback here: the list stays as it was filled.
    const QString saved = savedDevice();
    // The whole name must match, case included. A saved camera that is no longer listed changes
    // neither the list nor the room's choice.
    if (saved.isEmpty() || m_deviceList->findText(saved, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        return;
    m_deviceList->setCurrentText(saved);
    const QByteArray utf8 = saved.toUtf8();
    // The room is told directly, even if the list already showed this camera and setCurrentText
    // changed nothing. The length is in bytes: three Chinese characters count as 9.
    selectDevice(utf8.constData(), utf8.size());
}

// Can be called again with the same value: the swap happens only while the other widget is still
// in the row, and the rest just repeats the current visibility.
void DeviceDetectCameraWidget::showVideo(bool video)
{
    QWidget *from = video ? static_cast<QWidget *>(m_noDevice) : m_video;
    QWidget *to = video ? static_cast<QWidget *>(m_video) : m_noDevice;
    // The row hands back the old widget's item, which is ours to delete.
    if (m_previewRow->indexOf(from) >= 0)
        delete m_previewRow->replaceWidget(from, to);
    from->hide();
    to->show();
    // The video takes its place now, so the mirror button can be put on its corner.
    layout()->activate();
    if (m_mirrorButton)
        m_mirrorButton->setVisible(video);
    if (video)
        placeMirrorButton();
}

void DeviceDetectCameraWidget::placeMirrorButton()
{
    if (!m_mirrorButton)
        return;
    const QRect video = m_video->geometry();
    // QRect::right() is x + width - 1, hence the + 1. With the video at x 100 and 160 wide,
    // right() is 259 and an 18 px button goes to 242, covering pixels 242 to 259. Both widgets are
    // children of the card, so they share its coordinates.
    m_mirrorButton->move(video.right() + 1 - m_mirrorButton->width(),
                         video.bottom() + 1 - m_mirrorButton->height());
    m_mirrorButton->raise();
}

bool DeviceDetectCameraWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The mirror button follows the video wherever the layout puts it.
    if (watched == m_video && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeMirrorButton();
    // The event is only observed, so the surface still handles its own move or resize.
    return DeviceDetectBase::eventFilter(watched, event);
}

void DeviceDetectCameraWidget::hideState()
{
    m_stateWidget->hide();
    if (m_deviceList->count() > 0) {
        // The picture in the row means the video is not showing yet. If it is, nothing is redone.
        if (m_previewRow->indexOf(m_noDevice) >= 0) {
            // Made once and before showVideo, which shows and places the button only if it already
            // exists.
            if (!m_mirrorButton) {
                m_mirrorButton = new QPushButton(this);
                m_mirrorButton->setObjectName(QStringLiteral("DeviceDetectCameraFaceMirrorBtn"));
                m_mirrorButton->setFixedSize(18, 18);
                m_mirrorButton->setToolTip(text("IDS_FACE_MIRROR"));
                m_mirrorButton->setCursor(Qt::PointingHandCursor);
                connect(m_mirrorButton, &QPushButton::clicked, this,
                        &DeviceDetectCameraWidget::setFaceMirror);
            }
            showVideo(true);
        }
    } else {
        showVideo(false);
    }
}

bool DeviceDetectCameraWidget::startDeviceTest()
{
    RoomWire::IZoneFrame *room = frame();
    if (!room || room->startCameraTest() != 0)
        return false;
    // Added only once the camera has started, so a failed start leaves no filter to remove.
    room->addLocalVideoFilter(this);
    return true;
}

void DeviceDetectCameraWidget::stopTest()
{
    // Only a running test has a filter and a camera to stop. The buttons and the picture below are
    // reset either way.
    if (m_running) {
        if (RoomWire::IZoneFrame *room = frame()) {
            // The filter goes first, so that no late frame is drawn after ClearFrame has emptied
            // the surface.
            room->removeLocalVideoFilter(this);
            room->stopCameraTest();
        }
        m_video->ClearFrame();
        m_running = false;
    }
    updateButtons();
    showVideo(false);
}

void DeviceDetectCameraWidget::stopDeviceTest()
{
    // stopTest does the camera's part itself.
}

void DeviceDetectCameraWidget::on_local_video_frame(unsigned char, RoomWire::VideoFrame *frame)
{
    if (!frame)
        return;
    // Each plane has its own stride, passed apart from the width because rows may be longer than
    // the visible picture.
    m_video->SetFrame(frame->y, frame->u, frame->v, frame->y_stride, frame->u_stride,
                      frame->v_stride, frame->width, frame->height);
}

void DeviceDetectCameraWidget::setBeautyEnabled()
{
    // The button is checkable and has already toggled when clicked arrives, so this is the new
    // state. It is stored even without a room.
    const bool on = m_beautyButton->isChecked();
    GlobalConfig::instance().SetFaceBeautyEnabled(on);
    if (RoomWire::IZoneFrame *room = frame())
        room->setBeautyEnabled(on);
    emit beautyOpenStateChanged(on);
}

void DeviceDetectCameraWidget::setFaceMirror()
{
    // Unlike the beauty button, this one holds no checked state, so the new value is the opposite
    // of the stored one.
    const bool mirrored = !GlobalConfig::instance().GetFaceMirror();
    if (RoomWire::IZoneFrame *room = frame())
        room->setMirror(mirrored);
    GlobalConfig::instance().SetFaceMirror(mirrored);
}

bool DeviceDetectCameraWidget::acceptDevice(const QString &name) const
{
    // The virtual camera of a beauty program shows nothing of its own.
    return name != text("IDS_MOLIXIU");
}

} // namespace OV
