// Runs updatefw in-process, as its main() would with these arguments.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Updatefw.h"

namespace clitest {

struct Result {
  int code = -1;
  std::string out;
  std::string err;

  // The last line of the text output: on the err stream after a failure, on the out
  // stream after a result (notes may be on the err stream then).
  std::string LastLine() const {
    const std::string& text = code == 0 || err.empty() ? out : err;
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end - (begin == std::string::npos ? 0 : begin + 1) + 1);
  }
  // The JSON objects of the out stream, one a line.
  std::vector<nlohmann::json> Objects() const {
    std::vector<nlohmann::json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      objects.push_back(nlohmann::json::parse(line));
    return objects;
  }
};

inline Result Updatefw(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"updatefw"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CliStreams io{out, err};
  Result result;
  result.code = RunUpdatefw(static_cast<int>(argv.size()), argv.data(), io);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// One record line ":nnaaaatt<data>cc" with its checksum, without a line end.
inline std::string Record(unsigned type, unsigned address, const std::vector<unsigned>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line = ":";
  unsigned sum = 0;
  auto add = [&](unsigned byte) {
    line += kDigits[(byte >> 4) & 0xF];
    line += kDigits[byte & 0xF];
    sum += byte;
  };
  add(static_cast<unsigned>(data.size()));
  add(address >> 8 & 0xFF);
  add(address & 0xFF);
  add(type);
  for (unsigned byte : data) add(byte & 0xFF);
  add((0x100 - (sum & 0xFF)) & 0xFF);
  return line;
}

}  // namespace clitest
