/*
 * Shows one of a few fixed looks: a picture with an optional line of text or a button. setState is
 * the entry point: it asks lookFor for the look, fills or hides the text, passes the picture to
 * setTipImage and shows or hides the button. At most one movie exists at a time, and clicks leave
 * through signal_tryClicked.
 */
#include "orvane/mainwindow/schedule/tippanel.h"

#include "base/widgets/labels.h"
#include "orvane/mainwindow/mainwindowtext.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace OV {

namespace {

struct TipLook
{
    const char *textKey;
    const char *picture;
};

// A null text key hides the line and a null picture hides the image, so a number outside the enum
// gives an empty panel.
TipLook lookFor(int state)
{
    switch (state) {
    case TipPanel::Loading:
        return {"IDS_GETTING_COURSE_LIST", ":/Image/Content/schedule/loading.gif"};
    case TipPanel::NoClass:
        return {nullptr, ":/Image/Content/schedule/image_no_class.png"};
    case TipPanel::NoHistory:
        return {"IDS_NO_HISTORY_COURSE_TIP", ":/Image/Content/schedule/image_no_history.png"};
    case TipPanel::NoSearchResult:
        return {"IDS_NO_SEARCH_RESULT", ":/Image/Content/schedule/image_no_result.png"};
    case TipPanel::NetException:
        return {"IDS_NET_EXCEPTION", ":/Image/Content/schedule/image_no_network.png"};
    case TipPanel::Searching:
        return {nullptr, ":/Image/Content/schedule/image_searching.png"};
    default:
        return {nullptr, nullptr};
    }
}

} // namespace

TipPanel::TipPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("TipPanel"));
    m_picture = new MovieLabel(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("TipPanelText"));
    m_text->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_try = new QPushButton(mainWindowText("IDS_TRY"), this);
    m_try->setObjectName(QStringLiteral("TipPanel_try"));
    m_try->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_try->setFlat(true);
    m_try->setCursor(Qt::PointingHandCursor);
    m_try->hide();
    connect(m_try, &QPushButton::clicked, this, &TipPanel::signal_tryClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    layout->addSpacing(25);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_text);
    row->addWidget(m_try);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

TipPanel::~TipPanel() = default;

void TipPanel::setState(int state)
{
    m_state = state;
    const TipLook look = lookFor(state);
    if (!look.textKey) {
        m_text->clear();
        m_text->hide();
    } else {
        m_text->setText(mainWindowText(look.textKey));
        m_text->show();
    }
    setTipImage(look.picture ? QString::fromLatin1(look.picture) : QString());
    m_try->setVisible(state == NoClass);
}

// setState changes only the button's visibility, so a button disabled here is still disabled when
// NoClass comes round again.
void TipPanel::setTryDisabled(bool disabled)
{
    m_try->setDisabled(disabled);
}

void TipPanel::setTipImage(const QString &path)
{
    // Detach, delete, then null: the label is off the old movie before it goes, and movie()
    // returns null on the early exit below.
    m_picture->setMovie(nullptr);
    delete m_movie;
    m_movie = nullptr;
    m_picturePath = path;
    if (path.isEmpty()) {
        m_picture->clear();
        m_picture->hide();
        return;
    }
    if (path.contains(QLatin1String("gif"))) {
        // The size is read from the file itself because the new movie has no current frame yet; an
        // unreadable file ends up as 0 x 0.
        const QSize size = QImageReader(path).size();
        m_movie = new QMovie(path, QByteArray(), this);
        m_picture->setFixedSize(size.isValid() ? size : QSize(0, 0));
        m_picture->setMovie(m_movie);
    } else {
        const QPixmap pixmap(path);
        // Still pictures appear at half their pixel size, with halves rounded up: 201 x 120
        // becomes 101 x 60. Scaled contents shrink the full pixmap into that box.
        m_picture->setFixedSize(static_cast<int>(std::lround(pixmap.width() / 2.0)),
                                static_cast<int>(std::lround(pixmap.height() / 2.0)));
        m_picture->setScaledContents(true);
        m_picture->setPixmap(pixmap);
    }
    m_picture->show();
    // isVisible also needs every ancestor to be shown, so a panel set up while hidden does not
    // start its movie here.
    if (m_movie && m_picture->isVisible())
        m_picture->startMovie();
}

} // namespace OV
