#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace RoomWire {
class IZoneFrame;
}

namespace OV {

class CustomRoundedProgressBar;

// The device rows talk to the room SDK's frame directly; the frame comes through this
// function so a row never holds a frame that has gone.
RoomWire::IZoneFrame *deviceFrame();

// A microphone or speaker row: device list, volume, a test with a level meter. Lists and
// volumes are read again every time the row is shown; only the user's own choice is sent to
// the SDK and stored.
class DeviceSelectionBaseWidget : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kLevelIntervalMs = 200;
    static QSize iconSize() { return QSize(30, 30); }
    static QSize comboSize() { return QSize(140, 26); }

    explicit DeviceSelectionBaseWidget(QWidget *parent = nullptr);
    ~DeviceSelectionBaseWidget() override;

    virtual void updateLevel() = 0;
    virtual void refreshDevices() = 0;
    virtual void onVolumeChanged(int value) = 0;
    virtual void onDeviceChanged(const QString &name) = 0;
    virtual void startTest();
    virtual void stopTest();

    QComboBox *combo() const { return m_combo; }
    QSlider *slider() const { return m_slider; }
    QLabel *volumeLabel() const { return m_volumeLabel; }
    QPushButton *testButton() const { return m_testButton; }
    CustomRoundedProgressBar *levelBar() const { return m_levelBar; }
    QTimer *levelTimer() const { return m_levelTimer; }

    // value / 255 × 100 in single precision, truncated, with "%".
    static QString volumeText(int value);

    struct Ops;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void build(const char *iconName, const char *captionKey, bool centreLine1);
    void showVolume(int value);
    void refreshWith(const Ops &ops);
    void deviceChangedWith(const Ops &ops, const QString &name);
    void volumeChangedWith(const Ops &ops, int value);
    void startTestWith(const std::function<int(RoomWire::IZoneFrame *)> &start);
    void stopTestWith(const Ops &ops);
    void levelWith(const Ops &ops);

    QTimer *m_levelTimer = nullptr;
    QComboBox *m_combo = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QPushButton *m_testButton = nullptr;
    CustomRoundedProgressBar *m_levelBar = nullptr;
    bool m_refreshing = false;

private:
    Q_DISABLE_COPY(DeviceSelectionBaseWidget)
};

class MicSelectionWidget final : public DeviceSelectionBaseWidget
{
    Q_OBJECT

public:
    explicit MicSelectionWidget(QWidget *parent = nullptr);
    void updateLevel() override;
    void refreshDevices() override;
    void onVolumeChanged(int value) override;
    void onDeviceChanged(const QString &name) override;
    void startTest() override;
    void stopTest() override;
};

class SpeakerSelectionWidget final : public DeviceSelectionBaseWidget
{
    Q_OBJECT

public:
    explicit SpeakerSelectionWidget(QWidget *parent = nullptr);
    void updateLevel() override;
    void refreshDevices() override;
    void onVolumeChanged(int value) override;
    void onDeviceChanged(const QString &name) override;
    void startTest() override;
    void stopTest() override;

    // The program folder + "/Assets/Sound/Test.wav".
    static QString testSoundPath();
};

class CameraSelectionWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit CameraSelectionWidget(QWidget *parent = nullptr);
    QComboBox *combo() const { return m_combo; }
    void refreshDevices();
    void onDeviceChanged(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QComboBox *m_combo = nullptr;
    bool m_refreshing = false;
};

// The device pop-up under the title bar's device button: microphone, speaker and camera.
class DeviceSeletionWidget final : public QFrame
{
    Q_OBJECT

public:
    explicit DeviceSeletionWidget(QWidget *parent = nullptr);

    MicSelectionWidget *micRow() const { return m_mic; }
    SpeakerSelectionWidget *speakerRow() const { return m_speaker; }
    CameraSelectionWidget *cameraRow() const { return m_camera; }
    QLabel *arrow() const { return m_arrow; }
    QFrame *body() const { return m_body; }

private:
    MicSelectionWidget *m_mic = nullptr;
    SpeakerSelectionWidget *m_speaker = nullptr;
    CameraSelectionWidget *m_camera = nullptr;
    QLabel *m_arrow = nullptr;
    QFrame *m_body = nullptr;

    Q_DISABLE_COPY(DeviceSeletionWidget)
};

} // namespace OV
