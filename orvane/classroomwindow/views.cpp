#include "orvane/classroomwindow/chatdisplayview.h"
#include "orvane/classroomwindow/qmltypes.h"
#include "orvane/classroomwindow/timergadgetsview.h"

#include <QtQml/qqml.h>

namespace OV {

ChatDisplayView::ChatDisplayView(QWidget *parent)
    : QWidget(parent)
{
}

ChatDisplayView::~ChatDisplayView() = default;

TimerGadgetsView::TimerGadgetsView(QWidget *parent)
    : QWidget(parent)
{
}

TimerGadgetsView::~TimerGadgetsView() = default;

void registerClassroomQmlTypes()
{
    qmlRegisterType<ChatDisplayView>("Classroom", 1, 0, "ChatDisplayView");
    qmlRegisterType<TimerGadgetsView>("OV.TimerGadget", 1, 0, "TimerGadget");
}

} // namespace OV
