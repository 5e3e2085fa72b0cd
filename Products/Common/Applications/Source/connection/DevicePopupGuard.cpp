/*
 * Ends a device operation on scope exit, doing nothing if armed was reset or the client has
 * disconnected.
 */
#include "DevicePopupGuard.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
DevicePopupGuard::~DevicePopupGuard()
{
    if (!armed || !context.IsClientConnected())
        return;
    if (popupShown)
        context.ShowDevicePopup({}, -1);
    context.PreventDeviceActivity(false, false);
}
} // namespace Corvane::Common
