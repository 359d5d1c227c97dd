// Generates Intel HEX firmware files of the bank layout the updater loads: records of
// types 00, 01 and 04, CR LF line ends, every byte a fixed function of its image
// offset. Used by the sample generator, the benchmarks and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/HexRecord.h"

namespace hexgen {

// Records are written by the firmware's one record writer, as convert writes them.
// AppendRecord(out, type, address, data, count): one record ":nnaaaatt<data>cc" and CR LF.
using hexrecord::AppendRecord;
// AppendSelectBank(out, bank): a type-04 record that selects the bank.
using hexrecord::AppendSelectBank;

// The byte that every generated file holds at an image offset
// (bank * 0x10000 + bank offset).
uint8_t PatternByte(std::size_t imageOffset);

// Appends data records of recordSize bytes (the last one shorter if need be) with the
// pattern bytes of bank offsets begin .. end - 1; the bank must be selected already.
void AppendData(std::string& out, int bank, std::size_t begin, std::size_t end,
                std::size_t recordSize);

// All 32 banks whole, as 16-byte records, one type-04 record per bank, end record.
std::string FullImage();

// Only the top 4 KiB (offsets 0xF000 .. 0xFFFF) of each bank, as FullImage has them.
std::string SparseImage();

// The committed sample firmware: a few banks, some data in their top 4 KiB (which
// reaches the download blocks), some lower; one type-04 record per used bank.
std::string SampleFirmware();

}  // namespace hexgen
