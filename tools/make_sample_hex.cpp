// Writes a generated Intel HEX firmware file.
//   make_sample_hex [--sample | --full | --sparse] OUTPUT
// --sample (the default) is samples/sample.hex; --full fills all 32 banks, --sparse
// only the top 4 KiB of each (the benchmark inputs).
#include <cstdio>
#include <string>

#include "HexGen.h"

int main(int argc, char** argv) {
  std::string kind = "--sample";
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      kind = argv[i];
    } else {
      output = argv[i];
    }
  }
  std::string text;
  if (kind == "--sample") {
    text = hexgen::SampleFirmware();
  } else if (kind == "--full") {
    text = hexgen::FullImage();
  } else if (kind == "--sparse") {
    text = hexgen::SparseImage();
  }
  if (output == nullptr || text.empty()) {
    std::fprintf(stderr, "usage: %s [--sample | --full | --sparse] OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(output, "wb");  // binary: the CR LF line ends stay as they are
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot create %s\n", argv[0], output);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output);
    return 1;
  }
  return 0;
}
