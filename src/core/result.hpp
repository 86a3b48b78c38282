#pragma once
// Errors travel as values: a service answers either its value or an error text.
#include <string>
#include <utility>
#include <variant>

namespace nimbra {

struct Error {
    std::string text;
};

template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const std::string& error() const { return std::get<Error>(state_).text; }

private:
    std::variant<T, Error> state_;
};

}  // namespace nimbra
