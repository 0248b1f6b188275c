/*
 * Builds, throws and reads back the libraries' run-time error, with the number normalised on
 * construction so that the message text and number() agree.
 */
#include "lib/containers/run_error.h"

#include <new>

namespace velmaris {
namespace {

std::int32_t StoredNumber(std::int32_t number) { return (number >= 1 && number <= 255) ? number : 5; }

std::string ErrorText(std::string_view procedure, std::int32_t number) {
  std::string text(procedure);
  text += ": run-time error ";
  text += std::to_string(StoredNumber(number));
  return text;
}

}  // namespace

RunError::RunError(std::string_view procedure, std::int32_t number)
    : std::runtime_error(ErrorText(procedure, number)), procedure_(procedure), number_(StoredNumber(number)) {}

void RaiseRunError(std::string_view procedure, std::int32_t number) { throw RunError(procedure, number); }

std::int32_t CurrentRunErrorNumber() {
  try {
    // Rethrows the exception in flight to sort it by type; with none being handled, this would end
    // the process through std::terminate.
    throw;
  } catch (const RunError& e) {
    return e.number();
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (...) {
    return 5;
  }
}

}  // namespace velmaris
