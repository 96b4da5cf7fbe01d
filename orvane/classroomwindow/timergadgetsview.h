#pragma once

#include <QWidget>

namespace OV {

// The timer gadget view. Registered with QML so the timer QML files can read its states.
class TimerGadgetsView : public QWidget
{
    Q_OBJECT

public:
    enum TimerStatus { Default, Running, Finished };
    Q_ENUM(TimerStatus)

    explicit TimerGadgetsView(QWidget *parent = nullptr);
    ~TimerGadgetsView() override;

private:
    Q_DISABLE_COPY(TimerGadgetsView)
};

} // namespace OV
