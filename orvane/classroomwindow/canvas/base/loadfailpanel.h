#pragma once

#include <QFrame>

namespace OV {

// Says that a courseware page failed to load and offers a reload.
class LoadFailPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(LoadFailPanel)

public:
    explicit LoadFailPanel(QWidget *parent = nullptr);

signals:
    void signal_reload();
};

} // namespace OV
