// A read-only second reading of an Intel HEX file, record by record through the
// loader's own line reader (LoaderLineReader.h): which bytes it sets in each bank and
// download block, what in it is likely a mistake although the loader takes it, and in
// words why the loader refused a line. It fills an image of its own and never touches FwImage; the
// verdict is always the loader's (FetchFwCode), never this reading's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/HexFileText.h"
#include "firmware/ImageMap.h"
#include "firmware/LoaderLineReader.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"

// Bytes of the file that land in one bank: all of them, and those in its download
// block (bank offsets 0xF000 to 0xFFFF).
struct BankUsage {
  std::size_t bytesSet = 0;
  std::size_t blockBytesSet = 0;
};

// Something the loader accepts that the user most likely did not mean.
struct HexWarning {
  enum class Kind {
    BinaryFile,          // the file is binary, not text: how to make HEX of it
    TextEndsAtNul,       // a NUL byte ends the text; line, column of it, count = bytes after it
    LinesSkipped,        // non-empty lines not beginning with ':'; count, line = the first
    BankSelectCutShort,  // type-04 records with fewer than 4 digits; count, line, value, bank of
                         // the first
    BankSelectHighBits,  // type-04 values above 31; count, line, value, bank of the first
    ByteWrittenTwice,  // bytes set again with another value; count, offset, firstLine, line of the
                       // first
    RecordsAfterEndOfFile,  // count, line = the first, firstLine = the end-of-file record
    NoEndOfFile,
    DataBelowBlock,  // bank, count = its bytes below 0xF000
    NoDataInBlocks,
    LinkedForAnotherBase,  // all data above 2 MiB at a common base; value = the base
  };
  Kind kind = Kind::NoEndOfFile;
  std::string message;
  std::size_t count = 0;
  int32_t line = 0;  // 1-based line numbers; 0 when none
  int32_t firstLine = 0;
  int column = 0;  // TextEndsAtNul: 1-based
  int bank = -1;
  uint32_t value = 0;   // BankSelect*: the value read
  uint32_t offset = 0;  // ByteWrittenTwice: the image offset
};

// Names of the warning kinds in the tool's JSON: "lines-skipped", ...
const char* WarningKindName(HexWarning::Kind kind);

// The warnings of the file as a whole, from what its bytes tell: binary-file and
// text-ends-at-nul. HexAnalysis begins with them; plan and flash give them alone.
std::vector<HexWarning> HexTextWarnings(const HexFileText& text);

class HexAnalysis {
 public:
  // Reads every line as the loader would, up to the first line it would refuse.
  // `text`, what the file's bytes tell, gives warnings of its own (binary, a NUL).
  explicit HexAnalysis(const TStringList& lines, const HexFileText& text = HexFileText());

  // True when the loader would take every line; false with the index of the line
  // where it would stop. A file that FetchFwCode loaded is always complete.
  bool Complete() const { return stoppedAt_ < 0; }
  int32_t StoppedAt() const { return stoppedAt_; }
  // The bank selected after the lines read, as the loader's HexUpperAddress is then:
  // for a file it refuses, the bank of the line it stops at. 0 to 255.
  unsigned SelectedBank() const { return selectedBank_; }

  const std::array<BankUsage, kBankCount>& Banks() const { return banks_; }
  const std::vector<HexWarning>& Warnings() const { return warnings_; }

  // The image as the lines read so far leave it, unset bytes 0x00: for a complete
  // file, FwImage after FetchFwCode on a cleared image.
  const ImageMap& Image() const { return *image_; }
  Sha256Digest ImageDigest() const { return image_->Digest(); }

 private:
  std::unique_ptr<ImageMap> image_;
  std::array<BankUsage, kBankCount> banks_{};
  std::vector<HexWarning> warnings_;
  int32_t stoppedAt_ = -1;
  unsigned selectedBank_ = 0;
};

// Why the loader refused line `index` (from 0) of these lines, the lines before it
// having been accepted. `raised` is the message of the conversion error the loader
// raised on that line, or null when it returned 0.
struct HexRefusal {
  using Kind = loaderline::Refusal;  // the loader's own reasons
  Kind kind = Kind::Accepted;
  int32_t line = 0;     // 1-based
  int column = 0;       // NotHex: 1-based column where the field that is not hex starts
  int recordType = -1;  // when read
  // "line 3: checksum 0x64, expected 0x00", "line 2, column 10: '0xG1' is not a valid integer
  // value"
  std::string reason;
  // A refusal of a kind that `convert` is made to mend: record types 02, 03 and 05,
  // and records longer than the loader's lines. Whether it mends this file is its
  // strict reading's to say.
  bool convertible = false;
};
HexRefusal ExplainRefusal(const TStringList& lines, int32_t index, const std::string* raised);

// JSON names: "line-too-long", "record-type", "byte-count-zero", "checksum", "past-image",
// "not-hex".
const char* RefusalKindName(HexRefusal::Kind kind);
