#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QStringList>

namespace OV {

class FlowLayout;

namespace Media {
class AVPlayer;
}

// The credits: music on a loop and the team's names fading in one after another.
class OurPelora final : public MaskLayerDlg
{
    Q_OBJECT

public:
    explicit OurPelora(QWidget *parent = nullptr);
    ~OurPelora() override;

    // How long each name takes to fade in.
    static void setNameFadeMs(int fadeMs);

    QStringList namesLeft() const { return m_names; }
    FlowLayout *namesLayout() const { return m_namesLayout; }
    Media::AVPlayer *music() const { return m_music; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showNextName();

    QStringList m_names;
    FlowLayout *m_namesLayout = nullptr;
    Media::AVPlayer *m_music = nullptr;
    bool m_fading = false;

    Q_DISABLE_COPY(OurPelora)
};

} // namespace OV
