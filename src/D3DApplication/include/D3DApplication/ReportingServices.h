#pragma once
// What the frame uses of usage and crash reporting. The reporting library provides these; the
// frame only calls them.
#include <memory>
#include <string>

#include "platform/Direct3D9.h"

class CD3DApplication;

// The usage-reporting client: hits are sent in the background and the calls return at once.
class GoogleAnalytics4 {
public:
    virtual ~GoogleAnalytics4() = default;
    virtual void SendEvent(const std::string& eventName) = 0;
    virtual void SendScreenView(const std::string& screenName) = 0;
};

// True when usage reporting is switched off.
bool IsAnalyticsDisabled();
// Creates the client the application holds and sends the start-up hits.
std::shared_ptr<GoogleAnalytics4> InitAnalytics(CD3DApplication* application);
// Saves the front buffer of an adapter as a JPEG file: at fileName, or when that is empty in the
// user's picture folder under the next free "<prefix> Screenshot NN.jpg". Throws
// std::runtime_error or std::invalid_argument when it cannot.
void TakeScreenshot(UINT adapter, bool multiMonitor, int unused, IDirect3DDevice9* device, const char* prefix,
                    const std::string& fileName);
