#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QPointer>

namespace OV {

class ClickableLabel;

// The about box: icon, program name, version and rights notice. Clicking the icon shakes
// it, the third click drops it out of the box; three Space presses in a row open the credits.
class AboutDlg final : public MaskLayerDlg
{
    Q_OBJECT

public:
    // creditsParent: the window the credits dialog opens over (the main window); the about
    // box's own parent when null.
    explicit AboutDlg(QWidget *parent = nullptr, QWidget *creditsParent = nullptr);
    ~AboutDlg() override;

    // How long a pause between Space presses may last before the count starts again.
    static void setSpaceResetIntervalMs(int intervalMs);
    // Icon clicks left in this showing, shared by every about box of the process.
    static int clickBudget();

    ClickableLabel *iconLabel() const { return m_iconLabel; }
    int spaceCount() const { return m_spaceCount; }

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onIconClicked();

    ClickableLabel *m_iconLabel = nullptr;
    int m_spaceCount = 0;
    QPointer<QWidget> m_creditsParent;

    Q_DISABLE_COPY(AboutDlg)
};

} // namespace OV
