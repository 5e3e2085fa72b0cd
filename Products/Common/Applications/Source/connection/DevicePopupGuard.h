#pragma once

namespace Corvane::Common
{
class ApplicationContext;

// Lives on the stack of a device operation. The operation shows its popup on the
// instrument and sets popupShown; when the guard goes and the instrument is still
// connected, the popup is cleared and the instrument's activity allowed again.
class DevicePopupGuard
{
public:
    explicit DevicePopupGuard(ApplicationContext& context) : context(context) {}
    ~DevicePopupGuard();

    DevicePopupGuard(const DevicePopupGuard&) = delete;
    DevicePopupGuard& operator=(const DevicePopupGuard&) = delete;

    bool armed = true;
    bool popupShown = false;

private:
    ApplicationContext& context;
};
} // namespace Corvane::Common
