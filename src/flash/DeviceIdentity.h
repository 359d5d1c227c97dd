// Who a device says it is: the answer to a standard INQUIRY, and the check of that
// answer against what the operator expects (--expect VENDOR[:PRODUCT[:REVISION]]).
#pragma once

#include <cstdint>
#include <string>

#include "firmware/uSCSI.h"
#include "platform/WinApi.h"
#include "scsi/Scsi.h"

struct DeviceIdentity {
  bool answered = false;       // the device completed the INQUIRY with GOOD status
  uint8_t peripheralType = 0;  // 0 direct access block device, 5 CD/DVD, ...
  bool removable = false;      // the RMB bit
  std::string vendor;          // trimmed of the padding spaces
  std::string product;
  std::string revision;
  PassThroughResult result;  // what the INQUIRY came back with

  // "VENDOR PRODUCT REVISION", or "(no answer)".
  std::string Describe() const;
};

constexpr int kInquiryLength = static_cast<int>(scsi::kStandardInquiryLength);

// Sends one standard INQUIRY (opcode 0x12, allocation length 36) through the command
// layer and decodes the answer. It changes nothing on the device.
DeviceIdentity InquireIdentity(HANDLE device);

// Decodes a standard INQUIRY answer of length bytes (at least 36 are read when there).
DeviceIdentity DecodeInquiry(const uint8_t* data, int length);

// What is wrong with expected as "VENDOR[:PRODUCT[:REVISION]]", or "" when nothing is:
// one to three fields, at least one of them not blank (a blank expectation would match
// every device), none longer than its INQUIRY field (8, 16 and 4 characters), which
// no device could match.
std::string ExpectationProblem(const std::string& expected);

// Whether identity matches expected, "VENDOR[:PRODUCT[:REVISION]]": each given field
// equal after trimming, ignoring case; a blank field matches anything. An expectation
// with a problem (above) matches no device.
bool IdentityMatches(const DeviceIdentity& identity, const std::string& expected);
