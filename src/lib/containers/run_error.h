#pragma once
// The run-time error of the container and JSON libraries: one exception type that carries the error number and a
// text beginning with the name of the procedure that failed.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmaris {

class RunError : public std::runtime_error {
 public:
  RunError(std::string_view procedure, std::int32_t number);

  /// The run-time error number (1..255; anything else is stored as 5).
  std::int32_t number() const noexcept { return number_; }
  /// The name of the procedure that raised it.
  const std::string& procedure() const noexcept { return procedure_; }

 private:
  std::string procedure_;
  std::int32_t number_;
};

/// Raises the run-time error `number` on behalf of `procedure`.
[[noreturn]] void RaiseRunError(std::string_view procedure, std::int32_t number);

/// Inside a catch block: the run-time error number of the exception being handled (7 for an allocation
/// failure, 5 for anything else that is not a RunError).
std::int32_t CurrentRunErrorNumber();

}  // namespace velmaris
