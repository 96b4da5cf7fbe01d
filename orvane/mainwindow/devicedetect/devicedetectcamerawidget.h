#pragma once

#include "orvane/mainwindow/devicedetect/devicedetectbase.h"
#include "sdk/roomwire/roomwire.h"

class QLabel;
class QPushButton;

namespace OV {

class VideoDisplayGDIWidget;

// The camera card: the local camera in a 160 x 120 preview while the test runs (it passes as
// soon as the camera starts), with the face beauty and mirror switches.
class DeviceDetectCameraWidget : public DeviceDetectBase, public RoomWire::ILocalVideoFilter
{
    Q_OBJECT

public:
    explicit DeviceDetectCameraWidget(QWidget *parent = nullptr);
    ~DeviceDetectCameraWidget() override;

    void stopTest() override;

    // The room SDK's video thread: the frame goes to the preview, which copies it.
    void on_local_video_frame(unsigned char pic_id, RoomWire::VideoFrame *frame) override;

    QLabel *noDevicePicture() const { return m_noDevice; }
    VideoDisplayGDIWidget *videoSurface() const { return m_video; }
    QPushButton *mirrorButton() const { return m_mirrorButton; }
    QPushButton *beautyButton() const { return m_beautyButton; }

signals:
    void beautyOpenStateChanged(bool bopned);

public slots:
    void setCurrentDevice() override;
    void setBeautyEnabled();
    void setFaceMirror();

protected:
    void hideState() override;
    bool startDeviceTest() override;
    void connectControls() override;
    bool acceptDevice(const QString &name) const override;
    void stopDeviceTest() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the video (or the no-device picture) in the preview row.
    void showVideo(bool video);
    void placeMirrorButton();

    QHBoxLayout *m_previewRow = nullptr;
    QLabel *m_noDevice = nullptr;
    VideoDisplayGDIWidget *m_video = nullptr;
    QPushButton *m_beautyButton = nullptr;
    QPushButton *m_mirrorButton = nullptr;
};

} // namespace OV
