// Speed of the Intel HEX loader on generated files, beside the floor that any loader
// of the same file pays: reading it whole and finding its line ends.
//   full:   all 32 banks as 16-byte records (about 131,000 lines, 5.9 MB)
//   sparse: only the top 4 KiB of each bank
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "HexGen.h"
#include "firmware/uCmd.h"
#include "platform/rtl/FileSystem.h"

namespace {

// The generated files, written once into the temporary folder and removed at exit.
class InputFile {
 public:
  explicit InputFile(const char* name, const std::string& text)
      : path_((std::filesystem::temp_directory_path() / name).string()), bytes_(text.size()) {
    std::ofstream(path_, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~InputFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::string path_;
  std::size_t bytes_;
};

const InputFile& FullImage() {
  static const InputFile file("updatefw-bench-full.hex", hexgen::FullImage());
  return file;
}

const InputFile& SparseImage() {
  static const InputFile file("updatefw-bench-sparse.hex", hexgen::SparseImage());
  return file;
}

void Load(benchmark::State& state, const InputFile& file) {
  for (auto _ : state) {
    if (FetchFwCode(file.Path(), ProgressStub, 0) != 1) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(FwBlocks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
}

void ReadAndCountLines(benchmark::State& state, const InputFile& file) {
  for (auto _ : state) {
    rtl::TextBuffer text;  // a fresh buffer each time, as every load has
    if (rtl::ReadWholeFile(file.Path(), text) != rtl::ReadResult::Ok)
      state.SkipWithError("read failed");
    std::size_t lines = 0;
    for (const char *p = text.Data(), *end = p + text.Size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
         nullptr;
         ++p) {
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Bytes()));
}

void BM_FetchFwCode_Full(benchmark::State& state) { Load(state, FullImage()); }
void BM_FetchFwCode_Sparse(benchmark::State& state) { Load(state, SparseImage()); }
void BM_ReadAndCountLines_Full(benchmark::State& state) { ReadAndCountLines(state, FullImage()); }
void BM_ReadAndCountLines_Sparse(benchmark::State& state) {
  ReadAndCountLines(state, SparseImage());
}

BENCHMARK(BM_FetchFwCode_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCountLines_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchFwCode_Sparse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndCountLines_Sparse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
