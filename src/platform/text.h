// Small text helpers that the platform's parts share: command words and
// DOS names are ASCII, compared in upper case, typed with blanks around.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The ASCII letters in upper case; every other byte as it is.
inline std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The text without the given bytes at either end.
inline std::string_view trim(std::string_view text, std::string_view blanks = " ") {
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace pc
