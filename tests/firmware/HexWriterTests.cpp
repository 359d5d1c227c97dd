// convert's writing of an image as a HEX file the loader takes, on whole images, whose
// text is handed over in many pieces: the text of the generator's full image, record
// for record, and at the smallest and largest record sizes a text the loader loads back
// to the same image.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "HexGen.h"
#include "TestFiles.h"
#include "firmware/HexConvert.h"
#include "firmware/uCmd.h"

namespace {

TEST(HexWriter, AFullImageIsWrittenRecordForRecordInPieces) {
  const std::string full = hexgen::FullImage();
  const StrictHexImage read = ReadHexStrictly(full);
  ASSERT_TRUE(read.ok) << read.error.reason;
  std::size_t pieces = 0;
  std::string joined;
  ASSERT_TRUE(WriteLoaderHex(*read.image, 16, [&](std::string_view piece) {
    ++pieces;
    joined.append(piece);
    return true;
  }));
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(joined == full);

  testfiles::TempDir dir;
  for (std::size_t recordSize : {std::size_t{1}, std::size_t{94}}) {
    SCOPED_TRACE(recordSize);
    const std::string file = dir.File("out.hex");
    testfiles::WriteBytes(file, WriteLoaderHex(*read.image, recordSize));
    std::memset(FwImage, 0, sizeof FwImage);
    ASSERT_EQ(FetchFwCode(file, ProgressStub, 0), 1);
    EXPECT_TRUE(read.image->SameAs(FwImage));
  }
}

TEST(HexWriter, ARefusedPieceStopsTheWriting) {
  const StrictHexImage read = ReadHexStrictly(hexgen::FullImage());
  ASSERT_TRUE(read.ok);
  int calls = 0;
  EXPECT_FALSE(WriteLoaderHex(*read.image, 16, [&calls](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
