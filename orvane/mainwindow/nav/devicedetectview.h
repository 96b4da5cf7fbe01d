#pragma once

#include <QFrame>

namespace OV {

// The main window's device check page. Until the check cards are in, an empty page of the
// page's name; the content widget calls refreshDevices when the page is shown and stopTests
// when another page is.
class DeviceDetectView : public QFrame
{
    Q_OBJECT

public:
    explicit DeviceDetectView(QWidget *parent = nullptr);
    ~DeviceDetectView() override;

    void refreshDevices();
    void stopTests();

signals:
    void deviceDetectedFlagChanged();

public slots:
    void onBeautyOpenStateChanged(bool bopned);
};

} // namespace OV
