#pragma once

#include <QFrame>

class QLabel;
class QMovie;

namespace OV {

class MovieLabel;

// Laid over a courseware window while the server converts its file; its failed look lists
// why a conversion may fail. It starts in the converting look; the state is not kept.
class ConvertingPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ConvertingPanel)

public:
    explicit ConvertingPanel(QWidget *parent = nullptr);

    // 0 converting, anything else failed.
    void setState(int state);

private:
    MovieLabel *m_animation = nullptr;
    QMovie *m_movie = nullptr;
    QLabel *m_tip = nullptr;
    QLabel *m_detail = nullptr;
};

} // namespace OV
