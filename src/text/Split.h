// Text cut at a separator, for the small formats the tool reads (the simulated machine's
// description, Windows's instance IDs and location paths). Header-only for every layer.
#pragma once

#include <string>
#include <vector>

// The parts between the separators, empty ones included: "a::b" is "a", "", "b"; "" is "".
inline std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}
