#pragma once

#include "base/widgets/shadowdlg.h"

#include <QFrame>
#include <QPointer>
#include <QRect>

namespace OV {

// A shadowed dialog that darkens its parent with a mask while it is shown. The mask frame is
// a child of the parent, created at construction with the parent's rectangle less its
// layout's margins; the dialog owns and deletes it.
class MaskLayerDlg : public ShadowDlg
{
    Q_OBJECT

public:
    explicit MaskLayerDlg(QWidget *parent = nullptr);
    ~MaskLayerDlg() override;

    void setMaskEnabled(bool enabled) { m_maskEnabled = enabled; }
    bool isMaskEnabled() const { return m_maskEnabled; }
    // Kept for callers; the mask keeps its construction-time geometry.
    void setMaskRect(const QRect &rect) { m_maskRect = rect; }
    QRect maskRect() const { return m_maskRect; }
    void setMaskParent(QWidget *widget);
    QFrame *maskFrame() const { return m_maskFrame; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_maskEnabled = true;
    QPointer<QFrame> m_maskFrame;
    QRect m_maskRect;

    Q_DISABLE_COPY(MaskLayerDlg)
};

// A frame with the same mask over its parent. The parent deletes the mask frame.
class MaskLayerWidget : public QFrame
{
    Q_OBJECT

public:
    explicit MaskLayerWidget(QWidget *parent = nullptr);
    ~MaskLayerWidget() override;

    void setMaskEnabled(bool enabled) { m_maskEnabled = enabled; }
    bool isMaskEnabled() const { return m_maskEnabled; }
    void setMaskGeometry(const QRect &rect);
    void setMaskParent(QWidget *widget);
    QFrame *maskFrame() const { return m_maskFrame; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_maskEnabled = true;
    QPointer<QFrame> m_maskFrame;

    Q_DISABLE_COPY(MaskLayerWidget)
};

// The mask frame over parent, hidden; shared by the two mask classes.
QFrame *createMaskFrame(QWidget *parent);

} // namespace OV
