/*
 * Shows the won cards and, below them, a summary that starts at the score before these cards and
 * moves by each card's points as it is flipped. The QML view reports flips to onCardFlipped, which
 * updates the labels and bar and calls finish() once as many flips as cards were counted. finish()
 * reveals the close button and emits exactly one of two signals, depending on whether the record
 * reaches the target. Both the numbers and the end of the list derive from the record copied at
 * construction.
 */
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistwidget.h"

#include "base/player/avplayer.h"
#include "base/player/shortsound.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customprogressbar.h"
#include "base/widgets/labels.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/mainwindow/score/scoretext.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <limits>

namespace OV {

const char *const ScoreCardListWidget::kSoundSource = "qrc:/sound/score_card.wav";

namespace {

// Totals are formed in qint64 and brought back here, so a value beyond the int range stops at the
// limit instead of wrapping.
int clampToInt(qint64 value)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

QLabel *summaryLabel(const QString &objectName, const QString &content, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Plain text keeps a gift name containing markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    label->adjustSize();
    return label;
}

} // namespace

// The picture, the bar and both number labels take m_summary as parent while members are
// initialised. Members initialise in declaration order, so m_summary must stay declared before
// them.
ScoreCardListWidget::ScoreCardListWidget(const GetScoreCardNotifyResp &record, QWidget *parent)
    : ShadowDlg(parent)
    , m_record(record)
    , m_titleBar(new CommonTitleBar(contentFrame()))
    , m_cardView(new ScoreCardListQmlView(record.score_list, contentFrame()))
    , m_summary(new QFrame(contentFrame()))
    , m_picture(new RoundImgLabel(m_summary))
    , m_progress(new AnimatedProgressBar(m_summary))
    , m_scoreLabel(summaryLabel(QStringLiteral("ScoreCardListWidget_number"), QString(), m_summary))
    , m_differenceLabel(summaryLabel(QStringLiteral("ScoreCardListWidget_number"), QString(), m_summary))
    , m_downloader(new DownloadHelper(this))
{
    initWindowButtons(MovableFramelessDlg::CloseButton);
    // The close button stays hidden until finish(), so the student turns the cards before closing
    // the dialog with it.
    setWindowButtonsVisible(false);
    setFixedSize(620, 420);
    setAttribute(Qt::WA_DeleteOnClose);

    m_titleBar->setTitle(scoreText("IDS_SCORE_REWARD"));
    m_cardView->setFixedSize(571, 220);

    m_summary->setObjectName(QStringLiteral("ScoreCardListWidget_summary"));
    m_summary->setFixedSize(571, 110);
    m_picture->setFixedSize(82, 82);
    m_picture->setRadius(6, 6);
    m_progress->setObjectName(QStringLiteral("ScoreProgressBar"));
    m_progress->setFixedSize(430, 10);
    m_progress->setTextVisible(false);
    // A negative max_score would give an inverted range, so the upper end is held at 0 or more.
    m_progress->setRange(0, qMax(0, record.max_score));
    summaryLabel(QStringLiteral("ScoreCardListWidget_msg"), scoreText("IDS_CURRENT_SCORE"), m_summary)->move(16, 21);
    summaryLabel(QStringLiteral("ScoreCardListWidget_msg"), scoreText("IDS_DIFF"), m_summary)->move(16, 67);
    summaryLabel(QStringLiteral("ScoreCardListWidget_msg"), scoreText("IDS_SCORE"), m_summary)->move(92, 67);
    summaryLabel(QStringLiteral("ScoreCardListWidget_msg"), scoreText("IDS_NEED_SCORE").arg(record.max_score), m_summary)
        ->move(355, 21);
    PictureCache::show(m_picture, m_downloader, record.item_url);

    // curr_score is taken as already including these cards, so their sum is subtracted to get the
    // starting score. With curr_score 80, max_score 100 and cards of 10 and 20, the score starts
    // at 80 - 30 = 50 and the difference at 30 + 100 - 80 = 50; after both flips they read 80 and
    // 20.
    qint64 sum = 0;
    for (const unsigned int points : record.score_list)
        sum += points;
    m_score = clampToInt(qint64(record.curr_score) - sum);
    m_difference = clampToInt(sum + record.max_score - record.curr_score);
    m_scoreLabel->setText(QString::number(m_score));
    m_scoreLabel->adjustSize();
    m_differenceLabel->setText(QString::number(m_difference));
    m_differenceLabel->adjustSize();
    m_progress->setValueAnimated(m_score);

    m_layout = new QVBoxLayout(contentFrame());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar);
    m_layout->addSpacing(8);
    m_layout->addWidget(m_cardView, 0, Qt::AlignHCenter);
    m_layout->addSpacing(20);
    m_layout->addWidget(m_summary, 0, Qt::AlignHCenter);
    m_layout->addStretch();

    connect(m_cardView, &ScoreCardListQmlView::cardFlipped, this, &ScoreCardListWidget::onCardFlipped);
    connect(m_cardView, &ScoreCardListQmlView::playMusic, this, &ScoreCardListWidget::onPlayMusic);

    // No card to turn: the list is done at once, or its close button would never appear.
    if (record.score_list.isEmpty())
        QTimer::singleShot(0, this, &ScoreCardListWidget::finish);
}

ScoreCardListWidget::~ScoreCardListWidget() = default;

void ScoreCardListWidget::onCardFlipped(int score)
{
    // A flip reported after the end must not move the numbers past the record's totals.
    if (m_finished)
        return;
    ++m_flipped;
    m_score = clampToInt(qint64(m_score) + score);
    m_difference = clampToInt(qint64(m_difference) - score);
    m_progress->setValueAnimated(m_score);
    m_scoreLabel->setText(QString::number(m_score));
    m_scoreLabel->adjustSize();
    m_differenceLabel->setText(QString::number(m_difference));
    m_differenceLabel->adjustSize();
    qInfo().nospace() << "ScoreCardListWidget::onCardFlipped currentScore :" << m_score << " diffScore :" << m_difference
                      << " flippedCount :" << m_flipped << " totalCount: " << m_record.score_list.size();
    // The end is decided by the number of flips, not by the score, so cards worth 0 points count
    // too.
    if (m_flipped < m_record.score_list.size())
        return;
    finish();
}

// Runs its body once. For an empty list it is called from the event loop, after the constructor
// has returned, so the creator has had time to connect to the signals emitted here.
void ScoreCardListWidget::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    setWindowButtonsVisible(true);
    // Only an exact match counts as reached: 100 of 100 shows the gift page, while 99 or 101 of
    // 100 ends with allCardFlipped.
    if (m_record.curr_score == m_record.max_score) {
        showGiftPage();
        emit targetScoreReached();
    } else {
        emit allCardFlipped();
    }
}

// Builds the congratulation page and puts it in the card view's place in the layout; the summary
// below stays. It needs m_layout and m_cardView, which the constructor has set up by the time
// finish() can run.
void ScoreCardListWidget::showGiftPage()
{
    m_giftPage = new QFrame(contentFrame());
    m_giftPage->setObjectName(QStringLiteral("ScoreCardListWidget_cgra"));
    m_giftPage->setFixedSize(571, 220);
    auto *picture = new RoundImgLabel(m_giftPage);
    picture->setFixedSize(130, 130);
    picture->setRadius(6, 6);
    picture->setImage(PictureCache::localOr(m_record.item_url, QString::fromLatin1(PictureCache::kDefaultScorePicture)));
    QLabel *name = summaryLabel(QStringLiteral("ScoreCardListWidget_msg1"), m_record.item_name, m_giftPage);
    QLabel *message = summaryLabel(QStringLiteral("ScoreCardListWidget_msg2"), scoreText("IDS_CONGRATULATION_U_GET_GIFT"),
                                   m_giftPage);
    auto *layout = new QVBoxLayout(m_giftPage);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(13);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addStretch();

    m_layout->replaceWidget(m_cardView, m_giftPage, Qt::FindDirectChildrenOnly);
    m_layout->setAlignment(m_giftPage, Qt::AlignHCenter);
    // Leaving the layout does not hide the card view: it is still a child of the content frame and
    // would be painted along with the gift page.
    m_cardView->hide();
    m_giftPage->show();
}

void ScoreCardListWidget::onPlayMusic()
{
    ++m_soundsStarted;
    auto *sound = new Media::ShortSound(QString::fromLatin1(kSoundSource), this);
    // Each click has its own sound, so quick clicks overlap; each goes when it has played.
    connect(sound->player(), &Media::AVPlayer::stopped, sound, &QObject::deleteLater);
    // A sound that fails may never report stopped, so it is released here as well; otherwise it
    // would stay until the dialog, its parent, is destroyed.
    connect(sound, &Media::ShortSound::failed, sound, &QObject::deleteLater);
    sound->play();
}

// The summary has no layout, so its number labels, picture and bar get their positions here.
// adjustSize() changes only a label's size, so the left edge stays put while the number grows.
void ScoreCardListWidget::paintEvent(QPaintEvent *event)
{
    m_scoreLabel->move(86, 20);
    m_differenceLabel->move(50, 66);
    m_picture->move(473, 15);
    m_progress->move(16, 50);
    ShadowDlg::paintEvent(event);
}

} // namespace OV
