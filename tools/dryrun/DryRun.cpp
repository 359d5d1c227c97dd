// Runs one whole firmware update of a HEX file against the simulated device and
// prints the log, then every command the device received, one line per command.
//
//   updatefw_dryrun FILE.hex
#include <cstdio>
#include <exception>

#include "engine/uUpdate.h"
#include "platform/vcl/SysUtils.h"
#include "sim/SimMachine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.hex\n", argv[0]);
    return 2;
  }
  sim::Machine& machine = sim::Machine::Instance();
  machine.ResetToDemo();
  const HANDLE device = machine.OpenDevice('E');

  TStringList log;
  int status = 0;
  try {
    RunFirmwareUpdate(argv[1], device, log);
  } catch (const Exception& error) {
    std::fprintf(stderr, "error: %s\n", error.Message().c_str());
    status = 1;
  }

  std::printf("--- log (%d lines)\n", log.Count());
  for (int i = 0; i < log.Count(); ++i) std::printf("%s\n", log[i].c_str());
  std::printf("--- device E: received %zu commands\n", machine.Requests().size());
  for (const std::string& line : machine.Conversation()) std::printf("%s\n", line.c_str());
  const bool complete =
      log.Count() > 0 && log[log.Count() - 1] == "Download Firmware Code success!!!";
  return complete ? status : 1;
}
