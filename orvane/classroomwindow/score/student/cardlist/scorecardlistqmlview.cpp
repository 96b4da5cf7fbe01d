/*
 * Fills the QML card list with one card per score, in list order, and passes the QML root's flip
 * and click signals on as Qt signals.
 */
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"

#include <QQuickItem>
#include <QVariant>

namespace OV {

ScoreCardListQmlView::ScoreCardListQmlView(const QVector<unsigned int> &scores, QWidget *parent)
    : QmlWidget(QStringLiteral("Score/ScoreCardListView.qml"), parent)
{
    QQuickItem *root = rootObject();
    // Without a root object the view has no cards and emits neither signal.
    if (!root)
        return;
    for (const unsigned int score : scores)
        QMetaObject::invokeMethod(root, "insertItem", Q_ARG(QVariant, QVariant(qint64(score))));
    connect(root, SIGNAL(signalCardFlipped(int)), this, SIGNAL(cardFlipped(int)));
    connect(root, SIGNAL(cardClicked()), this, SIGNAL(playMusic()));
}

ScoreCardListQmlView::~ScoreCardListQmlView() = default;

} // namespace OV
