#pragma once

#include <QFrame>

class QLabel;

namespace OV {

class DeviceDetectCameraWidget;
class DeviceDetectMicWidget;
class DeviceDetectSpeakerWidget;

// The main window's device check page: the microphone, speaker and camera cards side by side.
// The content widget calls refreshDevices when the page is shown and stopTests when another
// page is.
class DeviceDetectView : public QFrame
{
    Q_OBJECT

public:
    explicit DeviceDetectView(QWidget *parent = nullptr);
    ~DeviceDetectView() override;

    void refreshDevices();
    void stopTests();

    DeviceDetectMicWidget *micWidget() const { return m_mic; }
    DeviceDetectSpeakerWidget *speakerWidget() const { return m_speaker; }
    DeviceDetectCameraWidget *cameraWidget() const { return m_camera; }

signals:
    void deviceDetectedFlagChanged();

public slots:
    void onBeautyOpenStateChanged(bool bopned);

private:
    DeviceDetectMicWidget *m_mic = nullptr;
    DeviceDetectSpeakerWidget *m_speaker = nullptr;
    DeviceDetectCameraWidget *m_camera = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace OV
