// What a simulated device was sent, as the command-line tests compare it.
#pragma once

#include <string>
#include <vector>

#include "sim/SimMachine.h"

namespace clitest {

// The CDBs a device saw, as their first two bytes ("12 00" INQUIRY, "D1 0D" bank 13).
inline std::vector<std::string> Opcodes(char letter) {
  std::vector<std::string> opcodes;
  for (const std::string& line : sim::Machine::Instance().ConversationOn(letter))
    opcodes.push_back(line.substr(0, 5));
  return opcodes;
}

}  // namespace clitest
