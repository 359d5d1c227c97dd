// libFuzzer target for the readings of a HEX file beside the loader: the input is a
// whole file. The loader (FetchFwCode) gives the verdict; then
//   - the analysis must agree: complete with the same image where the loader loads,
//     stopped at the same line where it refuses, and the explanation of that line
//     must be a refusal (a conversion error exactly where the loader raised one);
//   - the strict reading of convert must not crash, and where it reads the file, the
//     file it writes must load with the loader to the image it read, which is the
//     loader's own image wherever the loader took the input too.
// A disagreement aborts (a finding); so does a crash or a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "firmware/HexAnalysis.h"
#include "firmware/HexConvert.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

namespace {

int32_t gLineBeingParsed = 0;
void NoteLine(int32_t, int32_t, int32_t index) { gLineBeingParsed = index; }

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "hex_tools_fuzzer: %s\n", what);
  std::abort();
}

// The loader reads files: the input goes to one of this process's own, removed at exit.
struct ScratchFile {
  explicit ScratchFile(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    path = std::string(folder ? folder : "/tmp") + "/updatefw-fuzz-" + std::to_string(::getpid()) + "-" + name;
  }
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

void Write(const std::string& file, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) Disagree("cannot write the scratch file");
}

// Result: 1 loaded, 0 refused, -1 raised (EConvertError).
int Load(const std::string& file, std::string& raised) {
  std::memset(FwImage, 0, sizeof FwImage);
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
  const std::string& input = inputFile.path;
  const std::string& converted = convertedFile.path;
  Write(input, data, size);
  std::string raised;
  const int verdict = Load(input, raised);

  TStringList lines;
  lines.SetText(reinterpret_cast<const char*>(data), size);
  const HexAnalysis analysis(lines);
  if (verdict == 1) {
    if (!analysis.Complete()) Disagree("the loader loads a file the analysis stops in");
    if (std::memcmp(analysis.Image(), FwImage, kImageSize) != 0) Disagree("the analysis has another image");
  } else {
    if (analysis.StoppedAt() != gLineBeingParsed) Disagree("the analysis stops at another line");
    const HexRefusal refusal = ExplainRefusal(lines, gLineBeingParsed, verdict < 0 ? &raised : nullptr);
    if (refusal.kind == HexRefusal::Kind::Accepted) Disagree("the explanation finds nothing wrong");
    if ((refusal.kind == HexRefusal::Kind::NotHex) != (verdict < 0)) Disagree("the explanation gets the kind wrong");
  }

  const StrictHexImage strict = ReadHexStrictly(std::string_view(reinterpret_cast<const char*>(data), size));
  if (strict.ok) {
    if (verdict == 1 && std::memcmp(strict.image->Bytes(), analysis.Image(), kImageSize) != 0) {
      Disagree("the strict reading places bytes elsewhere than the loader");
    }
    const std::string text = WriteLoaderHex(*strict.image, size % 2 ? 32 : 16);
    Write(converted, text.data(), text.size());
    std::string convertedRaised;
    if (Load(converted, convertedRaised) != 1) Disagree("the loader refuses the converted file");
    if (std::memcmp(FwImage, strict.image->Bytes(), kImageSize) != 0) Disagree("the converted file loads to another image");
  }
  return 0;
}
