#pragma once

#include "orvane/mainwindow/devicedetect/devicedetectbase.h"

class QSlider;

namespace OV {

// The speaker card: plays the test sound on the chosen speaker, with its volume, then "did you
// hear the music?".
class DeviceDetectSpeakerWidget : public DeviceDetectSelectableWidget
{
    Q_OBJECT

public:
    explicit DeviceDetectSpeakerWidget(QWidget *parent = nullptr);
    ~DeviceDetectSpeakerWidget() override;


    QSlider *volumeSlider() const { return m_slider; }
    // The program's test sound.
    static QString testSoundPath();

public slots:
    void onVolumeChanged(int value);

protected:
    void onDevicesRefreshed() override;
    bool startDeviceTest() override;
    void stopDeviceTest() override;

private:
    QSlider *m_slider = nullptr;
};

} // namespace OV
