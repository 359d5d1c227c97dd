#include "cli/Interruption.h"

namespace cli {

std::string FirstInterruptionNotice(const std::string& what) {
  return "interrupted (" + what +
         "): the command in flight on each device is being finished; no device gets another "
         "command";
}

std::string RepeatedInterruptionNotice(const std::string& what) {
  // Ending the process now would cut a device off in the middle of a command.
  return "still finishing the commands in flight (" + what +
         " again): each ends when its device answers, at the latest at its time-out of 4000 s "
         "(66 min 40 s); updatefw does not end before, so that no device is cut off mid-command";
}

}  // namespace cli
