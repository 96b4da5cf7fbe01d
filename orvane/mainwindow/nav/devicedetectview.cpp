#include "orvane/mainwindow/nav/devicedetectview.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"

namespace OV {

DeviceDetectView::DeviceDetectView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DeviceDetectView"));
}

DeviceDetectView::~DeviceDetectView()
{
    stopTests();
}

void DeviceDetectView::refreshDevices()
{
}

void DeviceDetectView::stopTests()
{
}

void DeviceDetectView::onBeautyOpenStateChanged(bool bopned)
{
    ToastWidget::showToast(this,
                           Locale::instance().GetStringFromID(bopned ? QStringLiteral("IDS_BEAUTY_FACE_OPENED")
                                                                     : QStringLiteral("IDS_BEAUTY_FACE_CLOSED")),
                           3000);
}

} // namespace OV
