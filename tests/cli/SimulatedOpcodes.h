// What a simulated device was sent, as the command-line tests compare it.
#pragma once

#include <string>
#include <vector>

#include "sim/SimMachine.h"

namespace clitest {

// The CDBs a device saw, as their first two bytes ("12 00" INQUIRY, "D1 0D" bank 13);
// the device by its letter or its name ("E:", "PhysicalDrive40").
inline std::vector<std::string> Opcodes(const std::string& name) {
  std::vector<std::string> opcodes;
  for (const std::string& line : sim::Machine::Instance().ConversationOn(name))
    opcodes.push_back(line.substr(0, 5));
  return opcodes;
}
inline std::vector<std::string> Opcodes(char letter) {
  return Opcodes(std::string(1, letter) + ":");
}

}  // namespace clitest
