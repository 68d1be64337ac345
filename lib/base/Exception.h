// The library's one exception type. Failures inside the library are thrown as
// an LException whose what() is the failure's English text exactly; callers
// catch them as std::exception.
#pragma once

#include <stdexcept>
#include <string>

class LException : public std::runtime_error {
public:
    explicit LException(const std::string& text) : std::runtime_error(text) {}
    explicit LException(const char* text) : std::runtime_error(text) {}
};
