#pragma once

#include <QProgressBar>

// A flat progress bar: the track in #152535 and the done part, from the left, in #1AA5FF.
class MyProgress final : public QProgressBar
{
    Q_OBJECT

public:
    explicit MyProgress(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
