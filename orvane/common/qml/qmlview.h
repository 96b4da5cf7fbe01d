#pragma once

#include "orvane/common/qml/qmlhelper.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QUrl>
#include <QtDebug>

namespace OV {

namespace QmlViewDetail {

inline QByteArray sourceFileName(const QUrl &source)
{
    return source.fileName(QUrl::FullyDecoded).toLocal8Bit();
}

// Every "_tooltip_" object under the root gets its tooltip signals wired to the helper.
inline void wireTooltips(QObject *root, QmlHelper *helper)
{
    if (!root)
        return;
    const QList<QObject *> buttons = root->findChildren<QObject *>(QStringLiteral("_tooltip_"));
    for (QObject *button : buttons) {
        QObject::connect(button, SIGNAL(tooltipAboutToShow()), helper, SLOT(onTooltipAboutToShow()));
        QObject::connect(button, SIGNAL(tooltipAboutToHide()), helper, SLOT(onTooltipAboutToHide()));
    }
}

} // namespace QmlViewDetail

// A Quick view that loads its file from ":/Qml/", hands it the "helper" object and logs the
// engine's warnings with the file name. ViewBase is QQuickWidget in the program.
template <typename ViewBase, typename ParentType>
class QmlView : public ViewBase
{
public:
    explicit QmlView(ParentType *parent = nullptr)
        : ViewBase(parent)
        , m_helper(new QmlHelper(this))
    {
        QQmlEngine *engine = this->engine();
        if (!engine)
            return;
        engine->addImportPath(QStringLiteral(":/Qml/"));
        if (QQmlContext *context = engine->rootContext())
            context->setContextProperty(QStringLiteral("helper"), m_helper);
        QObject::connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &errors) {
            const QByteArray file = QmlViewDetail::sourceFileName(this->source());
            for (const QQmlError &error : errors)
                qInfo("[Qml] Warning '%s': %s", file.constData(), error.toString().toLocal8Bit().constData());
        });
    }

    // name is relative to ":/Qml/", e.g. "Score/ScoreCardListView.qml".
    void setSource(const QString &name)
    {
        QElapsedTimer clock;
        clock.start();
        ViewBase::setSource(QUrl(QStringLiteral("qrc:///Qml/") + name));
        qInfo("[Qml] Loading '%s': %lldms", QmlViewDetail::sourceFileName(this->source()).constData(),
              static_cast<long long>(clock.elapsed()));
        QmlViewDetail::wireTooltips(this->rootObject(), m_helper);
    }

    QmlHelper *helper() const { return m_helper; }

private:
    QmlHelper *m_helper;
};

} // namespace OV
