#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/http/scorepayloads.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace OV {

class AnimatedProgressBar;
class CommonTitleBar;
class DownloadHelper;
class RoundImgLabel;
class ScoreCardListQmlView;

// The dialog in which a student turns newly won score cards over, one by one, while the
// summary counts the score up toward the gift. Deletes itself when closed.
class ScoreCardListWidget final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreCardListWidget)

public:
    static const char *const kSoundSource;

    ScoreCardListWidget(const GetScoreCardNotifyResp &record, QWidget *parent);
    ~ScoreCardListWidget() override;

    QString itemUrl() const { return m_record.item_url; }
    const GetScoreCardNotifyResp &record() const { return m_record; }

    ScoreCardListQmlView *cardView() const { return m_cardView; }
    QFrame *giftPage() const { return m_giftPage; }
    AnimatedProgressBar *progressBar() const { return m_progress; }
    RoundImgLabel *giftPicture() const { return m_picture; }
    int shownScore() const { return m_score; }
    int shownDifference() const { return m_difference; }
    QLabel *scoreLabel() const { return m_scoreLabel; }
    QLabel *differenceLabel() const { return m_differenceLabel; }
    int flippedCount() const { return m_flipped; }
    // Card sounds started so far, one per click on a card face down.
    int soundsStarted() const { return m_soundsStarted; }

signals:
    void targetScoreReached();
    void allCardFlipped();

public slots:
    void onCardFlipped(int score);
    void onPlayMusic();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showGiftPage();
    void finish();

    GetScoreCardNotifyResp m_record;
    CommonTitleBar *m_titleBar;
    ScoreCardListQmlView *m_cardView;
    QFrame *m_summary;
    RoundImgLabel *m_picture;
    AnimatedProgressBar *m_progress;
    QLabel *m_scoreLabel;
    QLabel *m_differenceLabel;
    DownloadHelper *m_downloader;
    QVBoxLayout *m_layout = nullptr;
    QFrame *m_giftPage = nullptr;
    int m_score = 0;
    int m_difference = 0;
    int m_flipped = 0;
    int m_soundsStarted = 0;
    bool m_finished = false;
};

} // namespace OV
