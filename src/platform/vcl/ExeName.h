// The application object's executable name, for the window layer's Application->ExeName().
#pragma once

#include <string>

// Full path of the running program's executable file.
// On Windows as the system reports it. On POSIX builds the path is given in the
// program's Windows form, with '\' between folders, so that ExtractFilePath finds
// its folder; the file layer reads '\' as '/' again.
std::string ApplicationExeName();
