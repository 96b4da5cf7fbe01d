/*
 * Small variations on two Qt widgets: a popup calendar that announces focus changes and double
 * clicks by signal, each before the base class handles the event, and a button whose clicks can be
 * kept from changing its checked state.
 */
#include "base/widgets/smallwidgets.h"

#include <QDate>

namespace OV {

CustomCalendarWidget::CustomCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("CustomCalendarWidget"));
    setWindowFlags(Qt::Popup | Qt::NoDropShadowWindowHint);
    setMinimumDate(QDate::currentDate());
}

CustomCalendarWidget::~CustomCalendarWidget() = default;

void CustomCalendarWidget::focusInEvent(QFocusEvent *event)
{
    emit signal_focusInEvent();
    QCalendarWidget::focusInEvent(event);
}

void CustomCalendarWidget::focusOutEvent(QFocusEvent *event)
{
    emit signal_focusOutEvent();
    QCalendarWidget::focusOutEvent(event);
}

void CustomCalendarWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit signal_mouseDoubleClickEvent();
    QCalendarWidget::mouseDoubleClickEvent(event);
}

CustomCheckableBtn::CustomCheckableBtn(QWidget *parent)
    : QPushButton(parent)
{
    setCheckable(true);
}

CustomCheckableBtn::~CustomCheckableBtn() = default;

// Qt calls this when a click is about to toggle the button. Skipping it leaves the state alone,
// while setChecked still works.
void CustomCheckableBtn::nextCheckState()
{
    if (m_clickToggles)
        QPushButton::nextCheckState();
}

} // namespace OV
