// The SCSI facts the tool relies on, written once: the status bytes a device answers
// with, the opcodes we send beside the vendor's, and the layout of sense data. The
// transport, the simulated machine, the identity check and the failure report all
// read them here (SAM-5 and SPC-4 define them; sg3_utils uses the same values).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scsi {

// ---- statuses (SAM-5 5.3) ----------------------------------------------------------
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusConditionMet = 0x04;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
constexpr uint8_t kStatusTaskSetFull = 0x28;
constexpr uint8_t kStatusAcaActive = 0x30;
constexpr uint8_t kStatusTaskAborted = 0x40;

// ---- opcodes -----------------------------------------------------------------------
constexpr uint8_t kOpcodeInquiry = 0x12;
constexpr std::size_t kInquiryAllocationLengthAt = 4;  // the low byte of the allocation length
constexpr std::size_t kStandardInquiryLength = 36;     // up to the revision field

// Standard INQUIRY data: the peripheral device type in the low 5 bits of byte 0, the
// removable medium bit (RMB) in byte 1, and three text fields padded with spaces.
constexpr uint8_t kPeripheralTypeMask = 0x1F;
constexpr uint8_t kRemovableMediumBit = 0x80;
struct InquiryTextField {
  const char* name;
  std::size_t at;
  std::size_t width;
};
constexpr InquiryTextField kInquiryVendor = {"vendor", 8, 8};
constexpr InquiryTextField kInquiryProduct = {"product", 16, 16};
constexpr InquiryTextField kInquiryRevision = {"revision", 32, 4};

// ---- sense data (SPC-4 4.5) --------------------------------------------------------
// The response code is byte 0 without bit 7, the fixed format's VALID bit.
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kSenseFixedCurrent = 0x70;
constexpr uint8_t kSenseFixedDeferred = 0x71;
constexpr uint8_t kSenseDescriptorCurrent = 0x72;
constexpr uint8_t kSenseDescriptorDeferred = 0x73;

// Fixed format: the key in the low nibble of byte 2, the additional length (the bytes
// after byte 7) in byte 7, ASC and ASCQ in bytes 12 and 13; 18 bytes in all.
constexpr std::size_t kFixedKeyAt = 2;
constexpr std::size_t kFixedAdditionalLengthAt = 7;
constexpr std::size_t kFixedAscAt = 12;
constexpr std::size_t kFixedLength = 18;
// Descriptor format: the key in byte 1, ASC and ASCQ in bytes 2 and 3; the additional
// length in byte 7 too.
constexpr std::size_t kDescriptorKeyAt = 1;
constexpr std::size_t kDescriptorAscAt = 2;
constexpr std::size_t kSenseHeaderLength =
    8;  // the bytes up to the additional length, in both formats
constexpr uint8_t kSenseKeyMask = 0x0F;

// ---- sense keys --------------------------------------------------------------------
constexpr uint8_t kKeyNoSense = 0x0;
constexpr uint8_t kKeyRecoveredError = 0x1;
constexpr uint8_t kKeyNotReady = 0x2;
constexpr uint8_t kKeyMediumError = 0x3;
constexpr uint8_t kKeyHardwareError = 0x4;
constexpr uint8_t kKeyIllegalRequest = 0x5;
constexpr uint8_t kKeyUnitAttention = 0x6;
constexpr uint8_t kKeyDataProtect = 0x7;
constexpr uint8_t kKeyBlankCheck = 0x8;
constexpr uint8_t kKeyCopyAborted = 0xA;
constexpr uint8_t kKeyAbortedCommand = 0xB;
constexpr uint8_t kKeyMiscompare = 0xE;

constexpr bool IsFixedFormat(uint8_t responseCode) {
  return responseCode == kSenseFixedCurrent || responseCode == kSenseFixedDeferred;
}
constexpr bool IsDescriptorFormat(uint8_t responseCode) {
  return responseCode == kSenseDescriptorCurrent || responseCode == kSenseDescriptorDeferred;
}

}  // namespace scsi
