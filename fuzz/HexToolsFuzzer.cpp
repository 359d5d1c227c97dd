// libFuzzer target for the readings of a HEX file beside the loader: the input is a
// whole file. The loader (FetchFwCode) gives the verdict; then
//   - the analysis must agree: complete with the same image where the loader loads,
//     stopped at the same line where it refuses, and the explanation of that line
//     must be a refusal (a conversion error exactly where the loader raised one);
//     the same bank selected at the end; and the loader writes in no bank but those
//     the analysis stores in (and, where it refuses a data record, that record's);
//   - the strict reading of convert must not crash, and where it reads the file, the
//     file it writes must load with the loader to the image it read, which is the
//     loader's own image wherever the loader took the input too.
// A disagreement aborts (a finding); so does a crash or a sanitizer report.
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include "firmware/HexAnalysis.h"
#include "firmware/HexConvert.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#error \
    "hex_tools_fuzzer guards FwImage with AddressSanitizer's poisoning: build it with -fsanitize=address"
#endif
#endif

namespace {

int32_t gLineBeingParsed = 0;
void NoteLine(int32_t, int32_t, int32_t index) { gLineBeingParsed = index; }

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "hex_tools_fuzzer: %s\n", what);
  std::abort();
}

// The loader reads files: the input goes to one of this process's own, removed at
// exit, in a folder held in memory where there is one (on a disk, replacing a small
// file tens of thousands of times a second is mostly the file system's work).
struct ScratchFile {
  explicit ScratchFile(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr) folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(folder) + "/updatefw-fuzz-" + std::to_string(::getpid()) + "-" + name;
  }
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

void Write(const std::string& file, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0)
    Disagree("cannot write the scratch file");
}

// FwImage between loads: all 0x00, as the update procedure leaves it before a load.
// Below the download block (bank offsets 0 to 0xEFFF) every bank that the next load
// must not write is poisoned, so that a store there is an AddressSanitizer report at
// the store itself; the blocks stay readable, for the loader copies every bank's
// block into FwBlocks. So a load costs the banks it may write, not 2 MiB to compare
// and clear (which cost more than all the rest of an execution).
class GuardedImage {
 public:
  GuardedImage() {
    for (int b = 0; b < kBankCount; ++b) Poison(b);
  }

  // Opens the banks the next load may write.
  void Open(const std::bitset<kBankCount>& banks) {
    open_ = banks;
    for (int b = 0; b < kBankCount; ++b) {
      if (open_[b]) ASAN_UNPOISON_MEMORY_REGION(Bank(b), kBlockOffsetInBank);
    }
  }

  // After the load: whether FwImage holds `expected` (each bank it holds, 0x00 in every
  // other) or, with none, 0x00 outside the open banks; then all 0x00 again, closed.
  bool Take(const ImageMap* expected) {
    static const uint8_t zeros[kBlockSize] = {};
    bool same = true;
    for (int b = 0; b < kBankCount; ++b) {
      uint8_t* bank = Bank(b);
      if (open_[b]) {
        if (expected != nullptr && std::memcmp(bank, expected->BankBytes(b), kBankSize) != 0)
          same = false;
        std::memset(bank, 0, kBankSize);
        Poison(b);
      } else {
        if (expected != nullptr && expected->HoldsBank(b)) same = false;
        uint8_t* block = bank + kBlockOffsetInBank;
        if (std::memcmp(block, zeros, kBlockSize) != 0) {
          same = false;
          std::memset(block, 0, kBlockSize);
        }
      }
    }
    open_.reset();
    return same;
  }

 private:
  static uint8_t* Bank(int b) { return FwImage + static_cast<std::size_t>(b) * kBankSize; }
  static void Poison(int b) { ASAN_POISON_MEMORY_REGION(Bank(b), kBlockOffsetInBank); }

  std::bitset<kBankCount> open_;
};

// The banks an image holds.
std::bitset<kBankCount> BanksOf(const ImageMap& image) {
  std::bitset<kBankCount> banks;
  for (int b = 0; b < kBankCount; ++b) banks[static_cast<std::size_t>(b)] = image.HoldsBank(b);
  return banks;
}

// Result: 1 loaded, 0 refused, -1 raised (EConvertError).
int Load(const std::string& file, std::string& raised) {
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  gLineBeingParsed = 0;
  try {
    return FetchFwCode(file, NoteLine, 0);
  } catch (const EConvertError& error) {
    raised = error.Message();
    return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const ScratchFile inputFile("in.hex"), convertedFile("out.hex");
  static GuardedImage image;
  const std::string& input = inputFile.path;
  const std::string& converted = convertedFile.path;
  Write(input, data, size);

  // The analysis first: it tells which banks the load may write. Those it sets bytes
  // in, and where the loader stops at a data record, the bank that record selects and
  // the next (a record may run on into it).
  TStringList lines;
  lines.SetText(reinterpret_cast<const char*>(data), size);
  const HexAnalysis analysis(lines);
  std::bitset<kBankCount> mayWrite = BanksOf(analysis.Image());
  if (!analysis.Complete()) {
    for (const unsigned b : {analysis.SelectedBank(), analysis.SelectedBank() + 1}) {
      if (b < static_cast<unsigned>(kBankCount)) mayWrite[b] = true;
    }
  }
  image.Open(mayWrite);
  std::string raised;
  const int verdict = Load(input, raised);
  const bool sameImage = image.Take(verdict == 1 ? &analysis.Image() : nullptr);

  if (HexUpperAddress != analysis.SelectedBank()) Disagree("the analysis selects another bank");
  if (verdict == 1) {
    if (!analysis.Complete()) Disagree("the loader loads a file the analysis stops in");
    if (!sameImage) Disagree("the analysis has another image");
  } else {
    if (!sameImage) Disagree("the loader writes in a bank the analysis never stores in");
    if (analysis.StoppedAt() != gLineBeingParsed) Disagree("the analysis stops at another line");
    const HexRefusal refusal =
        ExplainRefusal(lines, gLineBeingParsed, verdict < 0 ? &raised : nullptr);
    if (refusal.kind == HexRefusal::Kind::Accepted) Disagree("the explanation finds nothing wrong");
    if ((refusal.kind == HexRefusal::Kind::NotHex) != (verdict < 0))
      Disagree("the explanation gets the kind wrong");
  }

  const StrictHexImage strict =
      ReadHexStrictly(std::string_view(reinterpret_cast<const char*>(data), size));
  if (strict.ok) {
    if (verdict == 1 && !strict.image->SameBytes(analysis.Image())) {
      Disagree("the strict reading places bytes elsewhere than the loader");
    }
    const std::string text = WriteLoaderHex(*strict.image, size % 2 ? 32 : 16);
    Write(converted, text.data(), text.size());
    image.Open(BanksOf(*strict.image));
    std::string convertedRaised;
    const int convertedVerdict = Load(converted, convertedRaised);
    const bool sameConverted = image.Take(strict.image.get());
    if (convertedVerdict != 1) Disagree("the loader refuses the converted file");
    if (!sameConverted) Disagree("the converted file loads to another image");
  }
  return 0;
}
