#pragma once

#include "orvane/common/qml/qmlview.h"

#include <QQuickWidget>

namespace OV {

// Base of every QML-backed widget. A widget with a parent is transparent and stacks on top
// of its siblings; one without a parent is a window of its own and keeps an opaque background.
// A scene graph that finds no OpenGL context switches the next start to software rendering.
class QmlWidget : public QmlView<QQuickWidget, QWidget>
{
    Q_OBJECT

public:
    explicit QmlWidget(const QString &qmlFile, QWidget *parent = nullptr);
    ~QmlWidget() override;

    // All objects under the root object, at any depth, with that object name.
    QList<QObject *> findChildrenByName(const QString &name) const;

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message);

    Q_DISABLE_COPY(QmlWidget)
};

} // namespace OV
