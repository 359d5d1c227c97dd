#include "flash/DeviceIdentity.h"

#include <cctype>
#include <cstring>
#include <vector>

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
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The ':'-separated fields of an expectation, trimmed.
std::vector<std::string> ExpectedFields(const std::string& expected) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t colon = expected.find(':', begin);
    fields.push_back(Trimmed(
        expected.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin)));
    if (colon == std::string::npos) return fields;
    begin = colon + 1;
  }
}

constexpr scsi::InquiryTextField kInquiryFields[] = {scsi::kInquiryVendor, scsi::kInquiryProduct,
                                                     scsi::kInquiryRevision};

std::string TextField(const uint8_t* data, const scsi::InquiryTextField& field, int length) {
  return TextField(data, static_cast<int>(field.at), static_cast<int>(field.at + field.width),
                   length);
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
  if (length > 0) identity.peripheralType = data[0] & scsi::kPeripheralTypeMask;
  if (length > 1) identity.removable = (data[1] & scsi::kRemovableMediumBit) != 0;
  identity.vendor = TextField(data, scsi::kInquiryVendor, length);
  identity.product = TextField(data, scsi::kInquiryProduct, length);
  identity.revision = TextField(data, scsi::kInquiryRevision, length);
  return identity;
}

DeviceIdentity InquireIdentity(HANDLE device) {
  ScsiCommand command;  // some 64 KiB, like every command's record
  std::memset(&command, 0, sizeof command);
  command.device = device;
  command.cdb[0] = scsi::kOpcodeInquiry;  // standard data (EVPD 0, page 0)
  command.cdb[scsi::kInquiryAllocationLengthAt] = kInquiryLength;
  command.dataLength = kInquiryLength;
  command.direction = DirIn;
  PassThroughResult result;
  const bool good = ExecuteCommand(&command, nullptr, &result) == 1;
  DeviceIdentity identity;
  if (good) identity = DecodeInquiry(command.data, kInquiryLength);
  identity.result = result;
  return identity;
}

std::string ExpectationProblem(const std::string& expected) {
  const std::vector<std::string> fields = ExpectedFields(expected);
  if (fields.size() > 3)
    return "'" + expected + "' has " + std::to_string(fields.size()) +
           " fields: VENDOR[:PRODUCT[:REVISION]] has at most 3";
  bool someGiven = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    someGiven |= !fields[i].empty();
    if (fields[i].size() > kInquiryFields[i].width)
      return "'" + expected + "': the " + kInquiryFields[i].name + " '" + fields[i] +
             "' is longer than the " + std::to_string(kInquiryFields[i].width) +
             " characters of its INQUIRY field, so no device matches it";
  }
  if (!someGiven)
    return "'" + expected + "' names no vendor, product or revision, and would match every device";
  // An empty field would match any device's: "$VENDOR:$PRODUCT" with one variable unset
  // must not widen the check to other vendors' devices or other products.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty())
      return "'" + expected + "': the " + kInquiryFields[i].name +
             " is empty and would match every device's; give each field you write "
             "(VENDOR[:PRODUCT[:REVISION]])";
  }
  return "";
}

bool IdentityMatches(const DeviceIdentity& identity, const std::string& expected) {
  if (!identity.answered || !ExpectationProblem(expected).empty()) return false;
  const std::string* actual[] = {&identity.vendor, &identity.product, &identity.revision};
  const std::vector<std::string> fields = ExpectedFields(expected);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].empty() && !EqualNoCase(fields[i], *actual[i])) return false;
  }
  return true;
}
