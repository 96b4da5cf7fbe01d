#pragma once

#include "base/widgets/shadowdlg.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace OV {

// A shadowed dialog that fades in when shown and fades out before it closes.
class OpacityAniDlg : public ShadowDlg
{
    Q_OBJECT

public:
    explicit OpacityAniDlg(QWidget *parent = nullptr);
    ~OpacityAniDlg() override;

    static constexpr int kFadeMs = 50;

signals:
    void showAniFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QGraphicsOpacityEffect *m_effect = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    bool m_fadingOut = false;

    Q_DISABLE_COPY(OpacityAniDlg)
};

// A frameless dialog clipped to a rounded rectangle, rebuilt at every resize.
class RoundCornerDlg : public MovableFramelessDlg
{
public:
    explicit RoundCornerDlg(QWidget *parent = nullptr);
    ~RoundCornerDlg() override;

    void setCornerRadius(int radius);
    int cornerRadius() const { return m_radius; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMask();

    int m_radius = 4;

    Q_DISABLE_COPY(RoundCornerDlg)
};

} // namespace OV
