#pragma once

#include "orvane/common/qml/qmlwidget.h"

namespace OV {

// The emoticon pop-up over the message list: a QML grid of the 48 emoticons. While shown it
// holds the mouse, so a press anywhere outside it reports -1 (closed without a choice).
class ChatEmotionView final : public QmlWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatEmotionView)

public:
    explicit ChatEmotionView(QWidget *parent = nullptr);
    ~ChatEmotionView() override;

    // The QML root's animations, invoked by name.
    void playShow();
    void playHide();

signals:
    // 1 to 48 for a chosen emoticon, -1 for a press outside the pop-up.
    void emotionChosen(int id);

public slots:
    void onShowAnimationBegun();
    void onHideAnimationFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace OV
