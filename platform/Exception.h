#pragma once
// The general exception class of the components: carries one fixed message text.
#include <stdexcept>
#include <string>

namespace vox {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

}  // namespace vox
