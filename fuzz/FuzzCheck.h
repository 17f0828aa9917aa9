#pragma once

// What the fuzz targets and the regression tests that replay their findings share: how a property
// reports a failure, and the one shorthand of the inputs.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzzcheck {

// A property that did not hold; the message says which and how.
class PropertyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& message)
{
    throw PropertyFailure(message);
}

inline void Expect(bool condition, const std::string& message)
{
    if (!condition)
        Fail(message);
}

// An input may ask for long runs without being long itself: the byte 0x01, decimal digits and one
// more byte stand for that byte repeated so many times ("\x01" "5000000c" is five million "c"). The
// whole stays within maxSize; a 0x01 without digits stands for itself.
inline std::string ExpandRuns(std::string_view input, std::size_t maxSize)
{
    std::string out;
    std::size_t i = 0;
    while (i < input.size()) {
        const char c = input[i++];
        std::size_t digitsEnd = i;
        while (digitsEnd < input.size() && digitsEnd - i < 9 && std::isdigit(static_cast<unsigned char>(input[digitsEnd])))
            ++digitsEnd;
        if (c != '\x01' || digitsEnd == i || digitsEnd >= input.size()) {
            if (out.size() < maxSize)
                out += c;
            continue;
        }
        const std::size_t count = std::stoul(std::string(input.substr(i, digitsEnd - i)));
        out.append(std::min(count, maxSize - std::min(maxSize, out.size())), input[digitsEnd]);
        i = digitsEnd + 1;
    }
    return out;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzcheck
