// The application object's executable name.
#include "platform/vcl/ExeName.h"

#include "platform/rtl/FileSystem.h"

std::string ApplicationExeName() { return rtl::ExecutablePath(); }
