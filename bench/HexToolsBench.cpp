// Speed of convert's own parts on the full image (all 32 banks, 16-byte records, about
// 131,000 lines, 5.9 MB), in process, beside the loader reading the same text
// (hex_loader_bench): the strict reading of the text, and the writing of the image as
// a HEX file the loader takes.
#include <benchmark/benchmark.h>

#include <string>

#include "HexGen.h"
#include "firmware/HexConvert.h"

namespace {

const std::string& FullText() {
  static const std::string text = hexgen::FullImage();
  return text;
}

void BM_ReadHexStrictly_Full(benchmark::State& state) {
  for (auto _ : state) {
    const StrictHexImage read = ReadHexStrictly(FullText());
    if (!read.ok) state.SkipWithError("refused");
    benchmark::DoNotOptimize(read.bytesSet);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FullText().size()));
}

void BM_WriteLoaderHex_Full(benchmark::State& state) {
  const StrictHexImage read = ReadHexStrictly(FullText());
  std::size_t written = 0;
  for (auto _ : state) {
    WriteLoaderHex(*read.image, 16, [&written](std::string_view piece) {
      written += piece.size();
      return true;
    });
  }
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FullText().size()));
}

BENCHMARK(BM_ReadHexStrictly_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLoaderHex_Full)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
