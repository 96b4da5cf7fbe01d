/*
 * Shows a mask frame over a parent widget when a dialog or widget is shown and hides it when that
 * one is hidden. Both classes build the mask with the same helper and hold it in a QPointer, which
 * becomes null when the parent deletes its children first.
 */
#include "base/widgets/masklayerdlg.h"

#include <QLayout>

namespace OV {

QFrame *createMaskFrame(QWidget *parent)
{
    if (!parent)
        return nullptr;
    auto *mask = new QFrame(parent);
    mask->setObjectName(QStringLiteral("MaskLayerFrame"));
    QRect rect = parent->rect();
    // A 400 x 300 parent with layout margins of 10 gets a 380 x 280 mask at (10, 10).
    if (QLayout *layout = parent->layout())
        rect = rect.marginsRemoved(layout->contentsMargins());
    mask->setGeometry(rect);
    mask->hide();
    return mask;
}

MaskLayerDlg::MaskLayerDlg(QWidget *parent)
    : ShadowDlg(parent)
    , m_maskFrame(createMaskFrame(parent))
{
}

MaskLayerDlg::~MaskLayerDlg()
{
    // Null if the parent has already deleted the mask, so it is not deleted twice.
    delete m_maskFrame;
}

void MaskLayerDlg::setMaskParent(QWidget *widget)
{
    // Without a parent the mask would become a window of its own.
    if (!widget) {
        // Deleting clears the QPointer, so a later call with a widget builds a new mask.
        delete m_maskFrame;
    } else if (m_maskFrame) {
        m_maskFrame->setParent(widget);
        // Covers the whole widget, while a newly created mask leaves out the layout's margins.
        m_maskFrame->resize(widget->size());
    } else {
        m_maskFrame = createMaskFrame(widget);
    }
    // setParent drops the window flags of a top-level; keep the dialog a window.
    setParent(widget, windowFlags());
}

void MaskLayerDlg::showEvent(QShowEvent *event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->show();
    ShadowDlg::showEvent(event);
}

void MaskLayerDlg::hideEvent(QHideEvent *event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->hide();
    QWidget::hideEvent(event);
}

MaskLayerWidget::MaskLayerWidget(QWidget *parent)
    : QFrame(parent)
    , m_maskFrame(createMaskFrame(parent))
{
}

MaskLayerWidget::~MaskLayerWidget()
{
    // The parent owns the mask; it only has to be hidden when this widget goes first.
    if (m_maskFrame)
        m_maskFrame->hide();
}

void MaskLayerWidget::setMaskGeometry(const QRect &rect)
{
    if (m_maskFrame)
        m_maskFrame->setGeometry(rect);
}

void MaskLayerWidget::setMaskParent(QWidget *widget)
{
    if (!widget) {
        delete m_maskFrame;
    } else if (m_maskFrame) {
        m_maskFrame->setParent(widget);
        m_maskFrame->resize(widget->size());
    } else {
        m_maskFrame = createMaskFrame(widget);
    }
    // Changing the parent hides a widget, so the caller has to show it again.
    setParent(widget);
}

void MaskLayerWidget::showEvent(QShowEvent *event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->show();
    QFrame::showEvent(event);
}

void MaskLayerWidget::hideEvent(QHideEvent *event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->hide();
    QWidget::hideEvent(event);
}

} // namespace OV
