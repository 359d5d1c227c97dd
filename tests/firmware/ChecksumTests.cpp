// CRC-32 and SHA-256 against published values, SHA-256 on both of its engines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/Crc32.h"
#include "firmware/Sha256.h"

namespace {

TEST(Crc32, CheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xCBF43926u);
  // With no input the CRC's initial value and its final inversion cancel, which leaves 0.
  EXPECT_EQ(Crc32(std::vector<uint8_t>{}), 0u);
  EXPECT_EQ(Crc32(std::vector<uint8_t>(4096, 0)), 0xC71C0011u);  // a block of zeros
}

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, PublishedVectorsOnBothEngines) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256::Engine engine : {Sha256::Engine::Fastest, Sha256::Engine::Portable}) {
    for (const Vector& v : vectors) {
      Sha256 whole(engine);
      // The empty message still makes one call here, with length 0; its loop of pieces below makes
      // none, so Final must also work without any Update.
      whole.Update(v.message.data(), v.message.size());
      EXPECT_EQ(ToHex(whole.Final()), v.digest) << v.message.size() << " bytes";
      // In pieces of every size around the 64-byte block.
      Sha256 pieces(engine);
      // Steps run 1, 2, 3 up to 131 and then start again at 1, so the pieces fall on ever
      // different places in a block. The 56-byte message goes in as pieces of 1 to 10 bytes, 55 in
      // all, and a last one that std::min cuts from 11 to 1.
      for (std::size_t at = 0, step = 1; at < v.message.size(); at += step, step = step % 131 + 1) {
        pieces.Update(v.message.data() + at, std::min(step, v.message.size() - at));
      }
      EXPECT_EQ(ToHex(pieces.Final()), v.digest) << v.message.size() << " bytes in pieces";
    }
  }
}

TEST(Sha256, FinalStartsOver) {
  Sha256 hash;
  hash.Update("x", 1);
  // The digest of "x" is dropped; the call matters for its reset. If state stayed behind, the next
  // digest would be that of "xabc".
  hash.Final();
  hash.Update("abc", 3);
  EXPECT_EQ(ToHex(hash.Final()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
