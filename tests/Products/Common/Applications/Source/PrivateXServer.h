#pragma once

namespace WidgetTest
{
// An X server of the test program's own (Xvfb). Tests that type into a window need the
// keyboard's focus to stay with it; on a display shared with other test programs their
// windows take the focus at any moment. Starts the server and points DISPLAY at it; false
// when it cannot start, and DISPLAY stays as it was.
bool StartPrivateXServer();
void StopPrivateXServer();
} // namespace WidgetTest
