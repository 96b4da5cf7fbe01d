/*
 * Builds the timer gadget as a plain QWidget and registers it for QML under OV.TimerGadget 1.0,
 * before QML imports it.
 */
#include "orvane/classroomwindow/qmltypes.h"
#include "orvane/classroomwindow/timergadgetsview.h"

#include <QtQml/qqml.h>

namespace OV {

TimerGadgetsView::TimerGadgetsView(QWidget *parent)
    : QWidget(parent)
{
}

TimerGadgetsView::~TimerGadgetsView() = default;

void registerClassroomQmlTypes()
{
    qmlRegisterType<TimerGadgetsView>("OV.TimerGadget", 1, 0, "TimerGadget");
}

} // namespace OV
