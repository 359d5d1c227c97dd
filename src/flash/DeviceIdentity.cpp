/*
 * Asks a device for its standard INQUIRY data, cuts the text fields out of the answer and compares
 * them with what the operator expects. InquireIdentity runs the command and lets DecodeInquiry see
 * the data only if it succeeded, but keeps the transport result either way, so a caller can
 * explain a missing answer. IdentityMatches then works on the trimmed fields alone.
 */
#include "flash/DeviceIdentity.h"

#include <cctype>
#include <cstring>

#include "firmware/uCmd.h"

namespace {

// The casts matter: isspace is undefined for a negative char. Text made only of blanks comes back
// empty, as begin runs up to end.
std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// An INQUIRY text field: printable ASCII as it stands, anything else as '?', trimmed.
std::string TextField(const uint8_t* data, int begin, int end, int length) {
  std::string text;
  // Bounded by length as well as by the field: an answer of 20 bytes gives a product from bytes 16
  // to 19 and an empty revision.
  for (int i = begin; i < end && i < length; ++i) {
    const uint8_t c = data[i];
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return Trimmed(text);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string DeviceIdentity::Describe() const {
  if (!answered) return "(no answer)";
  std::string text = vendor;
  for (const std::string* part : {&product, &revision}) {
    // Empty parts are skipped, so a missing product leaves no double space and a missing vendor no
    // leading one.
    if (part->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *part;
  }
  return text;
}

DeviceIdentity DecodeInquiry(const uint8_t* data, int length) {
  DeviceIdentity identity;
  identity.answered = true;
  // The low five bits hold the device type; the upper three are a separate qualifier and are
  // masked off.
  if (length > 0) identity.peripheralType = data[0] & 0x1F;
  if (length > 1) identity.removable = (data[1] & 0x80) != 0;
  identity.vendor = TextField(data, 8, 16, length);
  identity.product = TextField(data, 16, 32, length);
  identity.revision = TextField(data, 32, 36, length);
  return identity;
}

DeviceIdentity InquireIdentity(HANDLE device) {
  ScsiCommand command;  // some 64 KiB, like every command's record
  std::memset(&command, 0, sizeof command);
  command.device = device;
  command.cdb[0] = 0x12;  // INQUIRY, standard data (EVPD 0, page 0)
  command.cdb[4] = kInquiryLength;
  command.dataLength = kInquiryLength;
  command.direction = DirIn;
  PassThroughResult result;
  const bool good = ExecuteCommand(&command, nullptr, &result) == 1;
  DeviceIdentity identity;
  if (good) identity = DecodeInquiry(command.data, kInquiryLength);
  // Stored after decoding, because DecodeInquiry returns a fresh identity whose assignment would
  // wipe a result set earlier.
  identity.result = result;
  return identity;
}

bool IdentityMatches(const DeviceIdentity& identity, const std::string& expected) {
  if (!identity.answered) return false;
  const std::string* actual[] = {&identity.vendor, &identity.product, &identity.revision};
  std::size_t begin = 0;
  for (int field = 0; field < 3; ++field) {
    const std::size_t colon = expected.find(':', begin);
    const std::string wanted =
        Trimmed(expected.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
    // With "ACME::1.0" the empty middle field accepts any product, while vendor and revision must
    // match. An empty expected text accepts any device that answered.
    if (!wanted.empty() && !EqualNoCase(wanted, *actual[field])) return false;
    if (colon == std::string::npos) return true;
    // After the third field a further colon ends the loop, so even "A:B:C:" is no match.
    begin = colon + 1;
  }
  // More than three fields: the text cannot describe an identity.
  return false;
}
