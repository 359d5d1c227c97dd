// The SG_IO stand-in's checks and answers. The checks follow the sg driver's order
// (interface, command, then the data phase and the sense buffer), a little stricter
// where this program never needs the driver's leniency: no data phase without a
// buffer, no flags, a sense buffer and a time-out on every request.

#include "SgDriverStandIn.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sgtest {

namespace {

// 16 MiB, or 16777216 bytes; a transfer of exactly this size is still accepted.
constexpr unsigned kMaxTransfer = 16u * 1024 * 1024;
constexpr uint8_t kSgInfoCheck = 0x1;

// An empty prefix matches every text, which scripts use for "any request". The casts matter
// because toupper is undefined for negative char values.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The errno the driver answers a malformed header with, and why; 0 when it takes it.
int RejectionOf(int fd, const sg_io_hdr_t& h, std::string* why) {
  auto reject = [why](int error, const std::string& reason) {
    *why = reason;
    return error;
  };
  if (fcntl(fd, F_GETFD) == -1) return reject(EBADF, "fd " + std::to_string(fd) + " not open");
  if (h.interface_id != 'S')
    return reject(ENOSYS, "interface_id " + std::to_string(h.interface_id));
  if (h.cmdp == nullptr || h.cmd_len < 6 || h.cmd_len > 16)
    return reject(EMSGSIZE, "cmd_len " + std::to_string(h.cmd_len) +
                                (h.cmdp == nullptr ? " without cmdp" : ""));
  if (h.iovec_count != 0) return reject(EINVAL, "iovec_count " + std::to_string(h.iovec_count));
  if (h.flags != 0) return reject(EINVAL, "flags " + std::to_string(h.flags));
  switch (h.dxfer_direction) {
    case SG_DXFER_NONE:
      if (h.dxfer_len != 0 || h.dxferp != nullptr)
        return reject(EINVAL, "SG_DXFER_NONE with dxfer_len " + std::to_string(h.dxfer_len) +
                                  (h.dxferp != nullptr ? " and a buffer" : ""));
      break;
    case SG_DXFER_TO_DEV:
    case SG_DXFER_FROM_DEV:
      if (h.dxfer_len == 0) return reject(EINVAL, "data phase of 0 bytes");
      if (h.dxferp == nullptr) return reject(EFAULT, "data phase without dxferp");
      if (h.dxfer_len > kMaxTransfer)
        return reject(ENOMEM, "dxfer_len " + std::to_string(h.dxfer_len));
      break;
    default: return reject(EINVAL, "dxfer_direction " + std::to_string(h.dxfer_direction));
  }
  if (h.mx_sb_len == 0) return reject(EINVAL, "no sense buffer");
  if (h.sbp == nullptr) return reject(EFAULT, "mx_sb_len without sbp");
  if (h.timeout == 0) return reject(EINVAL, "time-out 0");
  return 0;
}

}  // namespace

// Sense data brings its driver status along, so Status(0x02, sense) yields driver 0x08, while a
// status without sense leaves the driver field at its default.
SgReply SgReply::Status(uint8_t status, std::vector<uint8_t> sense) {
  SgReply reply;
  reply.status = status;
  reply.sense = std::move(sense);
  if (!reply.sense.empty()) reply.driver = 0x08;  // DRIVER_SENSE, as the driver adds it
  return reply;
}

SgReply SgReply::Adapter(uint16_t host, uint16_t driver) {
  SgReply reply;
  reply.host = host;
  reply.driver = driver;
  return reply;
}

// A reply with an errno makes Answer return -1 before it writes to the caller's header, so its
// other fields have no effect.
SgReply SgReply::Errno(int error) {
  SgReply reply;
  reply.error = error;
  return reply;
}

// The data may be shorter or longer than what the request asks for; Answer copies what fits and
// reports the shortfall.
SgReply SgReply::Read(std::vector<uint8_t> data) {
  SgReply reply;
  reply.readData = std::move(data);
  return reply;
}

// Builds the text that script prefixes are compared with: the command bytes in hex, then direction
// and length. A six-byte INQUIRY for 36 bytes reads "12 00 00 00 24 00 in 36".
std::string SgRequest::Describe() const {
  std::string text;
  char hex[4];
  for (uint8_t byte : cdb) {
    std::snprintf(hex, sizeof hex, "%02X", byte);
    text += (text.empty() ? "" : " ") + std::string(hex);
  }
  switch (header.dxfer_direction) {
    case SG_DXFER_TO_DEV: return text + " out " + std::to_string(header.dxfer_len);
    case SG_DXFER_FROM_DEV: return text + " in " + std::to_string(header.dxfer_len);
    case SG_DXFER_NONE: return text + " none";
    default: return text + " direction " + std::to_string(header.dxfer_direction);
  }
}

SgDriverStandIn& SgDriverStandIn::Instance() {
  static SgDriverStandIn standIn;
  return standIn;
}

// Assigning a fresh object drops the script, the recorded requests and the complaints together,
// and returns to unscripted answering.
void SgDriverStandIn::Reset() { *this = SgDriverStandIn(); }

// Replaces the script and starts at its first row, but keeps earlier complaints and requests; call
// Reset first for a clean start.
void SgDriverStandIn::Expect(std::vector<SgScriptRow> rows) {
  scripted_ = true;
  script_ = std::move(rows);
  next_ = 0;
}

// Complaints come first, then the rows not yet reached. It works on a copy, so asking twice gives
// the same answer.
std::vector<std::string> SgDriverStandIn::Unmet() const {
  std::vector<std::string> unmet = unmet_;
  for (std::size_t i = next_; i < script_.size(); ++i)
    unmet.push_back("expected but not sent: " + script_[i].first);
  return unmet;
}

int SgDriverStandIn::Ioctl(int fd, sg_io_hdr_t* header) { return Instance().Answer(fd, header); }

int SgDriverStandIn::Answer(int fd, sg_io_hdr_t* header) {
  if (header == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::string why;
  if (const int error = RejectionOf(fd, *header, &why); error != 0) {
    unmet_.push_back("rejected: " + why);
    errno = error;
    return -1;
  }
  SgRequest request;
  request.fd = fd;
  request.header = *header;
  const uint8_t* cdb = static_cast<const uint8_t*>(header->cmdp);
  request.cdb.assign(cdb, cdb + header->cmd_len);
  if (header->dxfer_direction == SG_DXFER_TO_DEV) {
    const uint8_t* data = static_cast<const uint8_t*>(header->dxferp);
    request.data.assign(data, data + header->dxfer_len);
  }
  const std::string described = request.Describe();
  requests_.push_back(request);

  SgReply reply;
  if (scripted_) {
    if (next_ >= script_.size()) {
      unmet_.push_back("unexpected request: " + described + " (script used up)");
      reply = SgReply::Errno(EIO);
    } else if (!StartsWithNoCase(described, script_[next_].first)) {
      unmet_.push_back("unexpected request: " + described + " (expected " + script_[next_].first +
                       ")");
      reply = SgReply::Errno(EIO);
    } else {
      reply = script_[next_++].second;
    }
  }
  if (reply.error != 0) {
    errno = reply.error;
    return -1;
  }

  const std::size_t senseLength =
      reply.sense.size() < header->mx_sb_len ? reply.sense.size() : header->mx_sb_len;
  if (senseLength > 0) std::memcpy(header->sbp, reply.sense.data(), senseLength);
  header->sb_len_wr = static_cast<unsigned char>(senseLength);
  header->status = reply.status;
  header->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
  header->host_status = reply.host;
  header->driver_status = reply.driver;
  header->resid = 0;
  if (header->dxfer_direction == SG_DXFER_FROM_DEV) {
    const std::size_t moved =
        reply.readData.size() < header->dxfer_len ? reply.readData.size() : header->dxfer_len;
    if (moved > 0) std::memcpy(header->dxferp, reply.readData.data(), moved);
    header->resid = static_cast<int>(header->dxfer_len - moved);
  }
  header->duration = 1;
  header->info = reply.status != 0 || reply.host != 0 || reply.driver != 0 ? kSgInfoCheck : 0;
  return 0;
}

}  // namespace sgtest
