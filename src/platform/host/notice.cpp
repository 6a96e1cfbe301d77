// The layout of the host's notices over the page, and the text they may hold.
#include "platform/host/notice.h"

#include <algorithm>
#include <optional>

#include "platform/host/cp437.h"
#include "platform/host/render.h"

namespace host {

namespace {

constexpr int NOTICE_MARGIN = 1;                           // a blank either side
constexpr int NOTICE_WIDTH = PAGE_COLS - 2 * NOTICE_MARGIN;
// About twelve characters a second, and never less than a few seconds
// nor so long that it stands in the way.
constexpr uint64_t NOTICE_MIN_US = 5'000'000;
constexpr uint64_t NOTICE_MAX_US = 15'000'000;
constexpr uint64_t NOTICE_PER_CHAR_US = 80'000;
constexpr char UNSHOWN = '?';
// The time a lasting notice is up until: it is taken down, never aged.
constexpr uint64_t LASTING = UINT64_MAX;

// The characters of UTF-8 text, one at a time; a broken sequence is one
// character that is no character (0).
struct Utf8Reader {
    const std::string& text;
    size_t at = 0;

    bool more() const { return at < text.size(); }

    // The next character and its bytes.
    char32_t next(size_t* start, size_t* length) {
        *start = at;
        uint8_t lead = uint8_t(text[at++]);
        size_t n = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3 : SIZE_MAX;
        char32_t ch = lead;
        if (n == SIZE_MAX) ch = 0;
        else if (n > 0) ch = lead & (0x3F >> n);
        for (size_t k = 0; n != SIZE_MAX && k < n; ++k) {
            if (at >= text.size() || (uint8_t(text[at]) & 0xC0) != 0x80) {
                ch = 0;
                break;
            }
            ch = ch << 6 | (uint8_t(text[at++]) & 0x3F);
        }
        // overlong forms and surrogates are no characters either
        constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (n != SIZE_MAX && n > 0 && (ch < least[n] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)) ch = 0;
        *length = at - *start;
        return ch;
    }
};

bool printable(char32_t ch) { return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0); }

// The text in the page's own code.
std::string page_text(const std::string& text) {
    std::string out;
    Utf8Reader in{text};
    while (in.more()) {
        size_t start = 0, length = 0;
        char32_t ch = in.next(&start, &length);
        std::optional<uint8_t> glyph = printable(ch) ? cp437_from_unicode(ch) : std::nullopt;
        out += char(glyph ? *glyph : UNSHOWN);
    }
    return out;
}

}  // namespace

std::vector<std::string> notice_rows(const std::string& text) {
    std::string rest = page_text(text);
    std::vector<std::string> rows;
    while (!rest.empty() && int(rows.size()) < NOTICE_ROWS_MAX) {
        size_t cut = rest.size();
        if (int(cut) > NOTICE_WIDTH) {
            cut = rest.rfind(' ', size_t(NOTICE_WIDTH));
            if (cut == std::string::npos || cut == 0) cut = size_t(NOTICE_WIDTH);
        }
        std::string row(size_t(NOTICE_MARGIN), ' ');
        row += rest.substr(0, cut);
        row.resize(PAGE_COLS, ' ');
        rows.push_back(row);
        rest.erase(0, cut);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    if (rows.empty()) rows.push_back(std::string(PAGE_COLS, ' '));
    return rows;
}

// The operator types where the cursor is: the notice takes the other end
// of the page (a cursor off the page counts as at the bottom).
int notice_top(int rows, int cursor_row) {
    bool cursor_below_middle = cursor_row < 0 || cursor_row >= PAGE_ROWS / 2;
    return cursor_below_middle ? 0 : PAGE_ROWS - rows;
}

uint64_t notice_duration_us(const std::string& text) {
    return std::clamp(uint64_t(text.size()) * NOTICE_PER_CHAR_US, NOTICE_MIN_US, NOTICE_MAX_US);
}

bool NoticeBoard::add(const std::string& text) {
    for (const Notice& n : notices_)
        if (n.text == text) return false;
    notices_.push_back({text, notice_rows(text), 0});
    return true;
}

void NoticeBoard::add_lasting(const std::string& text) {
    take_down(text);
    notices_.insert(notices_.begin(), {text, notice_rows(text), LASTING});
}

void NoticeBoard::take_down(const std::string& text) {
    std::erase_if(notices_, [&](const Notice& n) { return n.text == text; });
}

// The first always shows; the next ones while their rows fit.
size_t NoticeBoard::shown() const {
    size_t count = 0;
    size_t rows = 0;
    for (const Notice& n : notices_) {
        rows += n.rows.size();
        if (count > 0 && rows > size_t(NOTICE_ROWS_SHOWN)) break;
        ++count;
    }
    return count;
}

bool NoticeBoard::age(uint64_t now_us) {
    bool changed = false;
    for (size_t i = 0; i < notices_.size();) {
        if (notices_[i].until_us != 0 && now_us >= notices_[i].until_us) {
            notices_.erase(notices_.begin() + std::ptrdiff_t(i));
            changed = true;
        } else {
            ++i;
        }
    }
    size_t count = shown();
    for (size_t i = 0; i < count; ++i) {
        if (notices_[i].until_us == 0) {
            notices_[i].until_us = now_us + notice_duration_us(notices_[i].text);
            changed = true;
        }
    }
    return changed;
}

std::vector<std::string> NoticeBoard::rows() const {
    std::vector<std::string> out;
    size_t count = shown();
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), notices_[i].rows.begin(), notices_[i].rows.end());
    return out;
}

uint64_t NoticeBoard::next_change_us() const {
    uint64_t next = LASTING;
    for (const Notice& n : notices_)
        if (n.until_us != 0) next = std::min(next, n.until_us);
    return next;
}

std::string plain_text(const std::string& text) {
    std::string out;
    Utf8Reader in{text};
    while (in.more()) {
        size_t start = 0, length = 0;
        char32_t ch = in.next(&start, &length);
        if (printable(ch)) out.append(text, start, length);
        else out += UNSHOWN;
    }
    return out;
}

}  // namespace host
