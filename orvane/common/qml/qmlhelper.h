#pragma once

#include <QObject>

namespace OV {

// The object every QML file of the program sees as "helper".
class QmlHelper final : public QObject
{
    Q_OBJECT
    // True when the program renders with software OpenGL. Fixed for the process's life, so the
    // notify signal is never emitted.
    Q_PROPERTY(bool sw READ isSoftwareRendering NOTIFY softwareRenderingChanged)

public:
    explicit QmlHelper(QObject *parent = nullptr);

    bool isSoftwareRendering() const;

public slots:
    // Connected to the tooltipAboutToShow/Hide signals of every "_tooltip_" button.
    void onTooltipAboutToShow();
    void onTooltipAboutToHide();

signals:
    void softwareRenderingChanged();

private:
    Q_DISABLE_COPY(QmlHelper)
};

} // namespace OV
