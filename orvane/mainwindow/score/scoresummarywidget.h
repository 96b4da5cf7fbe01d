#pragma once

#include "orvane/http/scorehttphelper.h"

#include <QFrame>

class QLabel;

namespace OV {

class AnimatedProgressBar;
class DownloadHelper;
class RoundImgLabel;

// The main window's small score pop-up: the user's score toward the target gift, or the
// target just reached. Its owner keeps the record and refreshes the pop-up.
class ScoreSummaryWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreSummaryWidget)

public:
    explicit ScoreSummaryWidget(const GetUserScoreInfoResponse &info, QWidget *parent = nullptr);
    ~ScoreSummaryWidget() override;

    void updateScoreInfo(const GetUserScoreInfoResponse &info);

    QLabel *titleLabel() const { return m_title; }
    QLabel *scoreLabel() const { return m_score; }
    QLabel *targetLabel() const { return m_target; }
    QLabel *missingLabel() const { return m_missing; }
    AnimatedProgressBar *progressBar() const { return m_progress; }
    RoundImgLabel *giftPicture() const { return m_picture; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeChildren();

    QLabel *m_title;
    QLabel *m_score;
    QLabel *m_target;
    QLabel *m_missing;
    AnimatedProgressBar *m_progress;
    RoundImgLabel *m_picture;
    DownloadHelper *m_downloader;
};

} // namespace OV
