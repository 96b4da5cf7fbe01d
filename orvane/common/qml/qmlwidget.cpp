/*
 * Hosts a QML scene inside a widget: the constructor loads the scene and sets up embedding, mouse
 * crossings are passed on to the Quick window, and a scene graph that cannot get a context ends in
 * a notice that quits the application.
 */
#include "orvane/common/qml/qmlwidget.h"

#include "base/locale.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/common/globalconfig.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace OV {

QmlWidget::QmlWidget(const QString &qmlFile, QWidget *parent)
    : QmlView<QQuickWidget, QWidget>(parent)
{
    setSource(qmlFile);
    if (parent) {
        setClearColor(Qt::transparent);
        setAttribute(Qt::WA_AlwaysStackOnTop);
        setResizeMode(QQuickWidget::SizeViewToRootObject);
    }
    // With a slot connected, Qt leaves the failure to it; with none it reports the error and
    // terminates the application by itself.
    connect(this, &QQuickWidget::sceneGraphError, this, &QmlWidget::onSceneGraphError);
}

QmlWidget::~QmlWidget() = default;

QList<QObject *> QmlWidget::findChildrenByName(const QString &name) const
{
    QQuickItem *root = rootObject();
    if (!root)
        return {};
    // The search covers the descendants of the root object; the root itself is not in the result,
    // even if its name matches.
    return root->findChildren<QObject *>(name);
}

bool QmlWidget::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        enterEvent(event);
    else if (event->type() == QEvent::Leave)
        leaveEvent(event);
    return QQuickWidget::event(event);
}

// Hover inside the QML follows the mouse only if the Quick window sees the crossing too.
void QmlWidget::enterEvent(QEvent *event)
{
    if (QQuickWindow *window = quickWindow())
        QCoreApplication::sendEvent(window, event);
}

void QmlWidget::leaveEvent(QEvent *event)
{
    if (QQuickWindow *window = quickWindow())
        QCoreApplication::sendEvent(window, event);
}

void QmlWidget::onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message)
{
    qInfo().noquote() << "QtQuick Error:" << message;
    // Other scene graph errors end here with the log line, since the OpenGL switch answers a
    // missing context and nothing else.
    if (error != QQuickWindow::ContextNotAvailable)
        return;
    // Written before the box is shown, so the switch holds even if the box is never confirmed.
    GlobalConfig::instance().SetAutoOpenGL(true);
    const Locale &strings = Locale::instance();
    // Confirming is the one choice offered, and it quits: the switch set above takes effect at the
    // next start.
    CustomMsgBox::showMessage(window(), strings.GetStringFromID(QStringLiteral("IDS_TIP")),
                              strings.GetStringFromID(QStringLiteral("IDS_OPENGL_TIP")),
                              [] { QCoreApplication::quit(); }, {}, CustomMsgBox::ConfirmOnly,
                              QString(), QString(), QRect());
}

} // namespace OV
