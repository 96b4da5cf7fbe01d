#pragma once

#include "orvane/http/scorepayloads.h"

#include <QFrame>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;

namespace OV {

class DownloadHelper;
class RoundImgLabel;

// The banner at the top of the canvas when a student reached a gift: rises and fades in,
// stays 3 s from its show, fades out, then says `closed` and deletes itself.
class CongratulationWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CongratulationWidget)

public:
    static constexpr int kShowMs = 250;
    static constexpr int kStayMs = 3000;
    static constexpr int kFadeOutMs = 200;

    CongratulationWidget(const GetGiftItemNotifyResp &record, QWidget *parent);
    ~CongratulationWidget() override;

    QLabel *textLabel() const { return m_text; }
    RoundImgLabel *picture() const { return m_picture; }

signals:
    void closed();

public slots:
    void onImgDownloadDone(const QString &filePath);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fadeOut();

    RoundImgLabel *m_picture;
    QLabel *m_text;
    QGraphicsOpacityEffect *m_opacity;
    QParallelAnimationGroup *m_showAnimation;
    DownloadHelper *m_downloader;
    bool m_started = false;
};

} // namespace OV
