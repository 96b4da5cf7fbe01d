/*
 * Lays out a fixed-size card with score texts, a progress bar and a gift picture, all at fixed
 * coordinates without a layout. updateScoreInfo rewrites everything from one record and can be
 * called again at will; the constructor uses it for the first fill. The record itself is not kept,
 * so nothing changes between calls except a picture still being downloaded.
 */
#include "orvane/mainwindow/score/scoresummarywidget.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/customprogressbar.h"
#include "base/widgets/labels.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/mainwindow/score/scoretext.h"

#include <QLabel>

namespace OV {

namespace {

QLabel *plainLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ScoreSummaryWidget::ScoreSummaryWidget(const GetUserScoreInfoResponse &info, QWidget *parent)
    : QFrame(parent)
    , m_title(plainLabel(QStringLiteral("ScoreSummary14px"), this))
    , m_score(plainLabel(QStringLiteral("ScoreSummary12px"), this))
    , m_target(plainLabel(QStringLiteral("ScoreSummary12px"), this))
    , m_missing(plainLabel(QStringLiteral("ScoreSummary12px"), this))
    , m_progress(new AnimatedProgressBar(this))
    , m_picture(new RoundImgLabel(this))
    , m_downloader(new DownloadHelper(this))
{
    setObjectName(QStringLiteral("ScoreSummaryWidget"));
    setFixedSize(294, 126);
    auto *shadow = new CustomAroundShadowEffect(this);
    shadow->setColor(QColor(72, 72, 72, 255));
    shadow->setBlurRadius(10.0);
    shadow->setDistance(0.1);
    setGraphicsEffect(shadow);

    m_title->setText(scoreText("IDS_MY_SCORE"));
    m_title->adjustSize();
    // With x fixed at 145, a width of 60 puts the right-aligned text's edge at 205, just inside
    // the bar's end at 20 + 187 = 207. Longer text grows to the right.
    m_target->setMinimumWidth(60);
    m_target->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progress->setObjectName(QStringLiteral("ScoreProgressBar"));
    m_progress->setFixedSize(187, 6);
    m_progress->setTextVisible(false);
    m_picture->setFixedSize(50, 50);
    m_picture->setRadius(6, 6);
    m_picture->setImage(QStringLiteral(":/Icon/logo.ico"));
    placeChildren();

    // Without a reward the card keeps only its title, logo and unfilled widgets until the owner
    // calls updateScoreInfo.
    if (info.hasRewardToShow())
        updateScoreInfo(info);
}

ScoreSummaryWidget::~ScoreSummaryWidget() = default;

void ScoreSummaryWidget::updateScoreInfo(const GetUserScoreInfoResponse &info)
{
    const bool visible = info.hasRewardToShow();
    // This runs before the target-reached branch below, which hides two labels again; the other
    // way round the loop would bring them back. Only direct children are touched, since deeper
    // widgets follow their parents.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->setVisible(visible);

    m_score->setText(scoreText("IDS_SOME_SCORE").arg(info.displayScore()));
    m_score->adjustSize();
    m_target->setText(scoreText("IDS_SOME_SCORE").arg(info.displayMaxScore()));
    m_target->adjustSize();
    m_missing->setText(scoreText("IDS_DIFF_SOME_SCORE").arg(info.missingScore()));
    m_missing->adjustSize();

    // The range is set before the value, so that the value is measured against the new maximum; a
    // negative maximum counts as 0.
    m_progress->setMaximum(qMax(0, info.displayMaxScore()));
    m_progress->setValueAnimated(info.displayScore());

    // Nothing missing means the target is reached: a fixed message replaces the number written
    // above, and the two labels about the remaining distance go.
    if (info.missingScore() == 0) {
        m_score->setText(scoreText("IDS_DID_GET_SCORE_GIFT"));
        m_score->adjustSize();
        m_missing->hide();
        m_target->hide();
    }
    PictureCache::show(m_picture, m_downloader, info.displayItemUrl());
}

void ScoreSummaryWidget::showEvent(QShowEvent *event)
{
    placeChildren();
    QFrame::showEvent(event);
}

void ScoreSummaryWidget::placeChildren()
{
    m_title->move(20, 20);
    m_score->move(20, 55);
    m_target->move(145, 56);
    m_missing->move(20, 86);
    m_progress->move(20, 77);
    m_picture->move(224, 54);
}

} // namespace OV
