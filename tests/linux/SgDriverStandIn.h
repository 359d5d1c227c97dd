// A stand-in for the SG_IO ioctl: checks each sg_io_hdr as the sg driver does and
// answers from a script, so the kernel table and everything above it run for real.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sgtest {

// How the stand-in answers one request.
struct SgReply {
  int error = 0;                  // nonzero: the ioctl fails with this errno, nothing is written
  uint8_t status = 0;             // the SCSI status byte
  uint16_t host = 0;              // host_status (DID_*)
  uint16_t driver = 0;            // driver_status (DRIVER_* | SUGGEST_*)
  std::vector<uint8_t> sense;     // into sbp, at most mx_sb_len bytes
  std::vector<uint8_t> readData;  // into dxferp for a read, at most dxfer_len bytes

  static SgReply Good() { return {}; }
  static SgReply Status(uint8_t status, std::vector<uint8_t> sense = {});
  static SgReply Adapter(uint16_t host, uint16_t driver);
  static SgReply Errno(int error);
  static SgReply Read(std::vector<uint8_t> data);
};

// One request the stand-in accepted, as it arrived.
struct SgRequest {
  int fd = -1;
  sg_io_hdr_t header{};       // as handed to the ioctl, before the answer was written
  std::vector<uint8_t> cdb;   // cmd_len bytes at cmdp
  std::vector<uint8_t> data;  // a copy of a write's data

  // "D1 1F 00 .. 00 out 4096", "12 00 00 00 24 .. in 36", "DF 00 .. none"
  std::string Describe() const;
};

// A script row: the start of the expected request's Describe() and the answer.
using SgScriptRow = std::pair<std::string, SgReply>;

class SgDriverStandIn {
 public:
  static SgDriverStandIn& Instance();

  // No script (every request answered GOOD), nothing recorded.
  void Reset();
  // Each request must match the next row; a request that does not, or comes after
  // the last, is noted in Unmet() and fails with EIO.
  void Expect(std::vector<SgScriptRow> rows);

  const std::vector<SgRequest>& Requests() const { return requests_; }
  // Rejected and unexpected requests, and rows not used.
  std::vector<std::string> Unmet() const;

  // The ioctl, for linuxsg::SetIoctlForTesting.
  static int Ioctl(int fd, sg_io_hdr_t* header);

 private:
  int Answer(int fd, sg_io_hdr_t* header);

  bool scripted_ = false;
  std::vector<SgScriptRow> script_;
  std::size_t next_ = 0;
  std::vector<SgRequest> requests_;
  std::vector<std::string> unmet_;
};

}  // namespace sgtest
