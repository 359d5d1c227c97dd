// How the window layer raises an event for the operator: inside the message loop, so
// an exception of the handler is shown and goes no further.
#pragma once

#include "platform/vcl/Controls.h"

namespace ui {

// Raises event for sender. An exception of the Exception family is shown by
// Application->ShowException; any other thrown object as an Exception with an empty
// message. Never lets an exception out (it runs under Win32 callbacks).
void DispatchEvent(const TNotifyEvent& event, TObject* sender) noexcept;

}  // namespace ui
