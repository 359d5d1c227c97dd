#include "cli/Commands.h"

#include <algorithm>
#include <optional>

namespace cli {
namespace {

// The value of text when it is decimal digits only and fits an int.
std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(text);
}

std::string NotANumber(const std::string& text, const std::string& wanted) {
  return "'" + text + "' is not a whole number; give " + wanted;
}

}  // namespace

CLI::Validator WholeNumberOneOf(const std::vector<int>& allowed) {
  std::string choices;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) choices += i + 1 == allowed.size() ? " or " : ", ";
    choices += std::to_string(allowed[i]);
  }
  return CLI::Validator(
      [allowed, choices](std::string& text) -> std::string {
        const std::optional<int> value = WholeNumber(text);
        if (!value) return NotANumber(text, choices);
        if (std::find(allowed.begin(), allowed.end(), *value) == allowed.end())
          return text + " is not " + choices;
        text = std::to_string(*value);
        return std::string();
      },
      "");
}

CLI::Validator NamesAFile() {
  return CLI::Validator(
      [](const std::string& name) { return name.empty() ? std::string("names no file") : ""; }, "");
}

CLI::Validator WholeNumberFromTo(int low, int high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        const std::optional<int> value = WholeNumber(text);
        if (!value) return NotANumber(text, range);
        if (*value < low || *value > high) return text + " is out of range; give " + range;
        text = std::to_string(*value);
        return std::string();
      },
      "");
}

}  // namespace cli
