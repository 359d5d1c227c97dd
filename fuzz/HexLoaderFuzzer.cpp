// libFuzzer target for the Intel HEX loader: the input is a whole HEX file. It is
// split into lines as LoadFromFile splits a file and parsed line by line as
// FetchFwCode parses it, up to the first rejected line, then the blocks are cut.
//
// Normal outcomes: acceptance, rejection, and the conversion error of a field that is
// not hex. Anything else is a finding: another exception (std::terminate), a crash,
// or a sanitizer report, among them any store outside FwImage (a plain global, which
// AddressSanitizer guards with a redzone).
#include <cstddef>
#include <cstdint>

#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TStringList lines;
  lines.SetText(reinterpret_cast<const char*>(data), size);
  HexUpperAddress = 0;
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      if (ParseHexLine(lines.Line(i)) == 0) return 0;
    }
  } catch (const EConvertError&) {
    return 0;
  }
  ExtractBankBlocks(0);
  return 0;
}
