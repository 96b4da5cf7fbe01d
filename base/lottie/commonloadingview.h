#pragma once

#include "base/lottie/lottieview.h"

namespace OV {

// The program's loading spinner: a 50 x 50 auto-playing view centred on its parent as the
// parent is at construction. Owners show, hide and delete it themselves.
class CommonLoadingView : public LottieView
{
public:
    explicit CommonLoadingView(QWidget *parent = nullptr);
};

} // namespace OV
