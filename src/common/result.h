/*
 * Carries either a value or an Error out of a fallible call. Each accessor reads one side of the
 * held variant or optional, so callers test ok() or the bool conversion first. Status is the form
 * with no value.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quellvox {

// A failure as the program shows it: one display text, no chain of causes.
struct Error {
  std::string message;
};

// The value of a fallible operation, or the error that stopped it.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so a function can return a plain value or an Error{...} directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On an error this throws std::bad_variant_access from std::get.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(state_); }
  // The rvalue overloads let std::move(result).error() pass the error on without copying its
  // message.
  Error&& error() && { return std::get<1>(std::move(state_)); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only for a failed status: on success the optional is empty and must not be dereferenced.
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }
  const std::string& message() const { return error_->message; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace quellvox
