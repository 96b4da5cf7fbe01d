#pragma once

#include "orvane/common/qml/qmlwidget.h"

#include <QVector>

namespace OV {

// The cards of one card list, face down, in QML; a click flips one.
class ScoreCardListQmlView final : public QmlWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreCardListQmlView)

public:
    explicit ScoreCardListQmlView(const QVector<unsigned int> &scores, QWidget *parent = nullptr);
    ~ScoreCardListQmlView() override;

signals:
    // A card's flip ended; its points count now.
    void cardFlipped(int score);
    // A card was clicked (its flip starts).
    void playMusic();
};

} // namespace OV
