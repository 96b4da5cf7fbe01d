#pragma once

#include <QByteArray>

namespace OV {

// What the render thread needs to know of an animation. The renderer reads these once, at
// registration, and never calls back into the animation from its own thread.
struct ILottie
{
    virtual int endFrame() const = 0;
    virtual int startFrame() const = 0;
    virtual QByteArray animationData() const = 0;

protected:
    ~ILottie() = default;
};

} // namespace OV
