#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

namespace OV {

// The object a window publishes to its web page as "context" on a QWebChannel: the page
// calls onMsg, the window listens to the two signals. Holds nothing. GUI thread only.
class WebEngineJsContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(WebEngineJsContext)

public:
    explicit WebEngineJsContext(QObject *parent = nullptr);

signals:
    void recvdMsg(const QString &msg);
    void recvdJsonMsg(const QJsonValue &jsonMsg);

public slots:
    // A text (or anything that reads as one, a number included) goes to recvdMsg, else a
    // JSON value to recvdJsonMsg; anything else is dropped.
    void onMsg(const QVariant &msg);
};

} // namespace OV
