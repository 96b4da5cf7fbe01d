#pragma once

// Counts every signal an object emits, by name, whatever its arguments: a test can assert
// that exactly one expected signal fired and no other.

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

namespace OV {
namespace Test {

class SignalLog final : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QObject *watched, QObject *parent = nullptr) : QObject(parent)
    {
        const QMetaObject *meta = watched->metaObject();
        const QMetaMethod hit = metaObject()->method(metaObject()->indexOfSlot("hit()"));
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                connect(watched, method, this, hit);
        }
    }

    QStringList names; // in emission order

public slots:
    void hit()
    {
        const int index = senderSignalIndex();
        if (index >= 0 && sender())
            names << QString::fromLatin1(sender()->metaObject()->method(index).name());
    }
};

} // namespace Test
} // namespace OV
