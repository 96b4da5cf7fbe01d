#pragma once

#include "orvane/common/pen/robotpen.h"

namespace OV {

// Receives what the digital-pen engine reports, on the engine's own thread. Nothing starts
// that engine yet; this is the contract its listener keeps for when something does.
class ISPCDPenEngineListener
{
public:
    virtual ~ISPCDPenEngineListener() = default;
    virtual void onPenConnected() = 0;
    virtual void onPenDisconnected() = 0;
    // Valid during the call.
    virtual void onPenPoint(const PenSample *sample) = 0;
    virtual void onPenUp() = 0;
    virtual void onPenDown() = 0;
};

} // namespace OV
