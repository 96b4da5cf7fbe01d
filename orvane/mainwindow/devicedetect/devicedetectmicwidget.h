/*
 * Declares the microphone card, which adds a timed level bar, a tip and an error line to the
 * question-and-answer flow of its base class.
 */
#pragma once

#include "orvane/mainwindow/devicedetect/devicedetectbase.h"

class QLabel;
class QTimer;

namespace OV {

class CustomRoundedProgressBar;

// The microphone card: the input level while the user speaks, then "did you hear it?".
class DeviceDetectMicWidget : public DeviceDetectSelectableWidget
{
    Q_OBJECT

public:
    // In milliseconds, so the bar is updated about five times a second.
    static constexpr int kLevelIntervalMs = 200;

    explicit DeviceDetectMicWidget(QWidget *parent = nullptr);
    ~DeviceDetectMicWidget() override;


    CustomRoundedProgressBar *levelBar() const { return m_levelBar; }
    QTimer *levelTimer() const { return m_levelTimer; }
    QLabel *tipLabel() const { return m_tipLabel; }
    QLabel *errorLabel() const { return m_errorLabel; }

public slots:
    // Needs no running test: it reads whatever level the room reports.
    void onDetectTimer();

protected:
    bool startDeviceTest() override;
    void showFailed() override;
    void showRunningUi() override;
    void showIdleUi() override;
    void stopDeviceTest() override;

private:
    // These three are made in the constructor as children of the card, which deletes them.
    CustomRoundedProgressBar *m_levelBar = nullptr;
    QTimer *m_levelTimer = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace OV
