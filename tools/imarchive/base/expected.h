// SPDX-License-Identifier: Apache-2.0
// The result of a call that can fail: its value, or the one sentence that says why there is
// none. Both types are [[nodiscard]], so a caller that ignores a result does not compile with
// warnings as errors; reading the value of a failure ends the program.
//
//   Expected<Digest> digest = DigestOf(path);
//   if (!digest) return Failure(digest.Error());
//   Use(*digest);
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace imarchive {

// What a failing call returns: `return Failure("the file is not an archive");`.
struct Failure {
  explicit Failure(std::string sentence) : message(std::move(sentence)) {}
  std::string message;
};

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Expected(Failure failure)                                                // NOLINT: implicit
      : state_(std::in_place_index<1>, std::move(failure.message)) {}

  bool HasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return HasValue(); }

  T& operator*() & { return Value(); }
  const T& operator*() const& { return Value(); }
  T&& operator*() && { return std::move(Value()); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  // The sentence of a failure; empty for a value.
  const std::string& Error() const {
    static const std::string kNone;
    return HasValue() ? kNone : std::get<1>(state_);
  }
  // The failure as it stands, to hand on: `return result.TakeFailure();`.
  Failure TakeFailure() {
    return Failure(HasValue() ? std::string() : std::get<1>(std::move(state_)));
  }

 private:
  T& Value() {
    if (!HasValue()) std::terminate();
    return std::get<0>(state_);
  }
  const T& Value() const {
    if (!HasValue()) std::terminate();
    return std::get<0>(state_);
  }

  std::variant<T, std::string> state_;
};

// A call that has no value to give: success, or the sentence of its failure.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : failed_(true), message_(std::move(failure.message)) {}  // NOLINT

  bool HasValue() const { return !failed_; }
  explicit operator bool() const { return HasValue(); }
  const std::string& Error() const { return message_; }
  Failure TakeFailure() { return Failure(std::move(message_)); }

 private:
  bool failed_ = false;
  std::string message_;
};

using Status = Expected<void>;

}  // namespace imarchive
