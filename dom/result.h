// A value returned together with an error text, for calls that can fail.
#ifndef FORUM2MD_DOM_RESULT_H_
#define FORUM2MD_DOM_RESULT_H_

#include <string>
#include <utility>

namespace dom {

template <class T>
struct Result {
  T value{};
  std::string error;  // empty when the call succeeded

  bool ok() const { return error.empty(); }

  static Result success(T v) { return Result{std::move(v), {}}; }
  static Result failure(std::string message) { return Result{T{}, std::move(message)}; }
};

}  // namespace dom

#endif  // FORUM2MD_DOM_RESULT_H_
