#include "app/uUpdate.h"

#include <cstring>

#include "firmware/uCmd.h"

namespace {

const char kDownloadFailed[] = "Download Bank fail!!! Exit update process...";

}  // namespace

void RunFirmwareUpdate(const std::string& fileName, HANDLE device, TStrings& log) {
  log.Clear();
  // Whatever this file does not set goes to the device as 0x00, also where an
  // earlier run in this process loaded data.
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  std::memset(FwImage, 0, sizeof FwImage);

  log.Add("Start to Update FW Code :");
  log.Add(fileName);
  log.Add("");
  log.Add("Fetch the fw code...");

  if (FetchFwCode(fileName, ProgressStub, 0) == 0) {
    log.Add("Fetch the fw code fail!!!");
    return;
  }
  log.Add("Fetch the fw code success!");
  log.Add("");

  // The commands return a failed flag: nonzero means the device did not accept it.
  if (SendInitialCmd(device, 0xDF) != 0) {
    log.Add("Initial Cmd (0xdf) fail!!!");
    return;
  }
  if (SendInitialCmd(device, 0xDA) != 0) {
    log.Add("Initial Cmd (0xda) fail!!!");
    return;
  }
  if (DownloadFirstBlock(device, FwBlocks[0]) != 0) {
    log.Add(kDownloadFailed);
    return;
  }
  // Block 0 goes out a second time here, as bank 0.
  for (int bank = 0; bank < kBankCount; ++bank) {
    log.Add("Download Bank " + IntToStr(bank) + "...");
    if (DownloadBank(device, static_cast<uint8_t>(bank), FwBlocks[bank]) != 0) {
      log.Add(kDownloadFailed);
      return;
    }
  }
  log.Add("");
  log.Add("Download Firmware Code success!!!");
}
