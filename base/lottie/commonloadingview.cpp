/*
 * Places the spinner; the offset of 25 is half its 50 pixel side, which centres it.
 */
#include "base/lottie/commonloadingview.h"

namespace OV {

CommonLoadingView::CommonLoadingView(QWidget *parent)
    : LottieView(QStringLiteral(":/Lottie/web_loading.json"), LottieView::AutoPlay, parent)
{
    setFixedSize(50, 50);
    if (parent)
        move(parent->width() / 2 - 25, parent->height() / 2 - 25);
}

} // namespace OV
