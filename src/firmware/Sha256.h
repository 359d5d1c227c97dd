// SHA-256 (FIPS 180-4), for the digests the command-line tool reports of a firmware
// file, its image and the blocks it sends. Ours, because the Windows build links no
// crypto library; on x86 processors with the SHA extensions the compression runs on
// them (hashing a 6 MB file would otherwise cost about as long as loading it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  enum class Engine { Fastest, Portable };  // Portable: never the SHA extensions (tests)

  explicit Sha256(Engine engine = Engine::Fastest);

  void Update(const void* data, std::size_t size);
  // The digest of everything added; the object then starts over, empty.
  Sha256Digest Final();

  static Sha256Digest Of(const void* data, std::size_t size);

 private:
  using Compress = void (*)(uint32_t state[8], const uint8_t* blocks, std::size_t count);

  void Reset();

  Compress compress_;
  uint32_t state_[8];
  uint8_t pending_[64];
  std::size_t pendingSize_;
  uint64_t totalSize_;
};

// Lower-case hex, 64 characters.
std::string ToHex(const Sha256Digest& digest);
