#pragma once

// The device check cards' common machinery: the device list, the start (or search) button, the
// state line under it, and the device-detected flag (one bit per kind of device) in the
// settings. DeviceDetectSelectableWidget adds the yes and no answers of the tests whose outcome
// the user confirms (microphone and speaker).

#include "sdk/roomwire/roomwire.h"

#include <QFrame>
#include <QString>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace OV {

class GlobalConfig;

// How a card reaches its kind of device: its bit of the device-detected flag, the room SDK
// frame's list and choice operations, and the setting that keeps the user's choice.
struct DeviceBinding {
    int bit;
    int (RoomWire::IZoneFrame::*count)();
    int (RoomWire::IZoneFrame::*name)(int index, char name[128]);
    void (RoomWire::IZoneFrame::*select)(const char *name, int length);
    QString (GlobalConfig::*saved)() const;
    void (GlobalConfig::*save)(const QString &name);
};

class DeviceDetectBase : public QFrame
{
    Q_OBJECT

public:
    // Bits of the device-detected flag; 7 means all three have passed.
    enum DetectedBit { kMicBit = 1, kSpeakerBit = 2, kCameraBit = 4 };
    static constexpr int kAllDetected = kMicBit | kSpeakerBit | kCameraBit;
    static constexpr int kCardDesignHeight = 540;

    // The line under a card's preview: an icon and a message, styled by their "state" property.
    class DetectStateWidget : public QFrame
    {
    public:
        enum class State { NoDevice, Searching, Pending, Failure, Pass, Question };

        explicit DetectStateWidget(QWidget *parent = nullptr);
        // Shows the line in that state; question is the text of the Question state.
        void showState(State state, const QString &question = QString());
        State state() const { return m_state; }
        QLabel *icon() const { return m_icon; }
        QLabel *message() const { return m_message; }

    private:
        State m_state = State::NoDevice;
        QLabel *m_icon = nullptr;
        QLabel *m_message = nullptr;
    };

    DeviceDetectBase(const DeviceBinding &binding, QWidget *parent);
    ~DeviceDetectBase() override;

    // Lists the devices again; an empty list turns into the no-device state after
    // searchIntervalMs (0: at the next turn of the event loop).
    virtual void refreshDevices(int searchIntervalMs);
    virtual void startTest();
    virtual void stopTest();
    // The card's bit is not set.
    virtual bool isUndetected() const;
    // The room SDK's frame, null before it was made.
    static RoomWire::IZoneFrame *frame();

    bool isRunning() const { return m_running; }
    QPushButton *startButton() const { return m_startButton; }
    QComboBox *deviceList() const { return m_deviceList; }
    DetectStateWidget *stateWidget() const { return m_stateWidget; }
    QTimer *searchTimer() const { return m_searchTimer; }

    static int detectedFlag();

signals:
    void detectedFlagChanged();

public slots:
    void onClickDetect();
    void onDeviceChange(const QString &devName);
    virtual void setCurrentDevice();
    void setNoneDeviceState();
    void setStateIfUnDetected();

protected:
    virtual void onDevicesRefreshed();
    virtual void hideState();
    // True when the device test started.
    virtual bool startDeviceTest() = 0;
    virtual void updateButtons();
    virtual void updateButtonsAfterStop();
    virtual void showFailed();
    virtual void showRunningUi();
    virtual void showSucceeded();
    virtual void showIdleUi();
    // The flag hooks: the card's bit cleared (signalled only when it was set), or set.
    virtual void onTestFailed();
    virtual void onTestSucceeded();
    virtual void connectControls();
    virtual bool acceptDevice(const QString &name) const;
    // The device operations, through the card's binding.
    virtual int deviceCount();
    // The UTF-8 name into a 128-byte buffer, 0 when written; index -1 is the device in use.
    virtual int deviceName(int index, char name[128]);
    virtual void selectDevice(const char *name, int length);
    virtual void stopDeviceTest() = 0;
    virtual QString savedDevice() const;
    virtual void saveDevice(const QString &name);

    // The device the room reports gone: a test of it stops and the card shows its failure.
    void onDeviceRemoved(const QString &name);
    // The list shows the device in use as the room SDK names it, without telling the SDK.
    void showDeviceInUse();
    // A row of the card's layout: stretch, widget, stretch.
    static QHBoxLayout *centredRow(QWidget *widget);
    // A label the style sheet gives its picture, by object name.
    QLabel *pictureLabel(const char *objectName, const QSize &size);
    // The card's title ("DeviceDetectViewIconLabel") from the string table.
    QLabel *titleLabel(const char *textKey);
    static QString text(const char *key);
    // The device row: lead (or a stretch when negative), the "设备" label, 15 px, the list,
    // stretch.
    QHBoxLayout *deviceRow(int lead);

    const DeviceBinding m_binding;
    bool m_running = false;
    bool m_filling = false;
    QLabel *m_tipLabel = nullptr;
    QPushButton *m_startButton = nullptr;
    QComboBox *m_deviceList = nullptr;
    DetectStateWidget *m_stateWidget = nullptr;
    QTimer *m_searchTimer = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;

private:
    void onSearchTimeout();
};

// A card whose test the user answers: "yes, I hear it" or "no".
class DeviceDetectSelectableWidget : public DeviceDetectBase
{
    Q_OBJECT

public:
    // String-table keys of the answers and of the question.
    struct AnswerKeys {
        const char *ok;
        const char *fail;
        const char *question;
    };

    DeviceDetectSelectableWidget(const DeviceBinding &binding, const AnswerKeys &answers,
                                 QWidget *parent);
    ~DeviceDetectSelectableWidget() override;

    // Made on first use.
    QWidget *okButton();
    QWidget *failButton();
    virtual QString okText() const;
    virtual QString failText() const;
    virtual QString questionText() const;
    virtual void showQuestion();

public slots:
    void slotOkBtnClicked();
    void slotFailedClicked();

protected:
    void updateButtonsAfterStop() override;
    void showSucceeded() override;

private:
    void clearButtonRow();
    QPushButton *answerButton(const char *objectName, const char *icon, const QString &text);

    const AnswerKeys m_answers;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_failButton = nullptr;
};

} // namespace OV
