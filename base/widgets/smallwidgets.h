#pragma once

#include <QCalendarWidget>
#include <QPushButton>

namespace OV {

// A popup calendar whose earliest date is the day it was created.
class CustomCalendarWidget : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit CustomCalendarWidget(QWidget *parent = nullptr);
    ~CustomCalendarWidget() override;

signals:
    void signal_focusInEvent();
    void signal_focusOutEvent();
    void signal_mouseDoubleClickEvent();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY(CustomCalendarWidget)
};

// A checkable button whose clicks may be kept from toggling it.
class CustomCheckableBtn : public QPushButton
{
    Q_OBJECT

public:
    explicit CustomCheckableBtn(QWidget *parent = nullptr);
    ~CustomCheckableBtn() override;

    void setClickTogglesEnabled(bool enabled) { m_clickToggles = enabled; }
    bool isClickTogglesEnabled() const { return m_clickToggles; }

protected:
    void nextCheckState() override;

private:
    bool m_clickToggles = true;

    Q_DISABLE_COPY(CustomCheckableBtn)
};

} // namespace OV
