// Small text helpers the tests read screens and logs with.
#pragma once

#include <string>
#include <string_view>

namespace support {

// The text without its trailing blanks, as a screen row is compared.
inline std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// How often word stands in text ("bell" in a log of bells).
inline int occurrences(std::string_view text, std::string_view word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

}  // namespace support
