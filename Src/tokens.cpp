// Words and numbers of an input line.
#include "tokens.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// a tab separates like a blank, a carriage return before the newline too
bool IsSeparator(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

// A token longer than TokenSize - 1 characters is split: the cursor stops inside it and the next
// call returns the rest. On false, out is left untouched.
bool NextToken(const char*& cursor, char* out) {
    while (*cursor && IsSeparator(*cursor)) cursor++;
    if (!*cursor) return false;
    int length = 0;
    while (*cursor && !IsSeparator(*cursor) && length < TokenSize - 1) out[length++] = *cursor++;
    out[length] = 0;
    return true;
}

bool FirstWordIs(const char* text, int length, const char* word) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    int at = 0;
    while (at < length && blank(text[at])) at++;
    const int size = int(strlen(word));
    // The size test comes first, so that memcmp never reads past length; text needs no terminating
    // null.
    if (length - at < size || memcmp(text + at, word, size_t(size)) != 0) return false;
    // The word must end here: "stopped" does not match "stop".
    return at + size == length || blank(text[at + size]);
}

int JudgeSearchInput(const char* text, int length, int longest, const char* stopWord, int tooLong) {
    // Tested before the words, so an overlong line that begins with "quit" still gets tooLong.
    if (length > longest) return tooLong;
    if (FirstWordIs(text, length, stopWord)) return LineTake;
    if (FirstWordIs(text, length, "quit")) return LineStop;
    return LineUnjudged;
}

bool ParseSeconds(const char* text, int64_t* hundredths) {
    constexpr int64_t LongestBudget = int64_t(365) * 24 * 3600 * 100;
    int64_t whole = 0, fraction = 0;
    int digits = 0, fractionDigits = 0;
    bool dot = false;
    for (const char* c = text; *c; c++) {
        if (*c == '.' && !dot) {
            dot = true;
        } else if (*c >= '0' && *c <= '9') {
            digits++;
            if (!dot) {
                whole = whole * 10 + (*c - '0');
                // Checked at each digit, which keeps whole far from overflow however many digits
                // follow.
                if (whole * 100 > LongestBudget) return false;
            } else if (fractionDigits < 2) {
                // Later digits are checked but dropped: "2.999" gives 299.
                fraction = fraction * 10 + (*c - '0');
                fractionDigits++;
            }
        } else {
            return false;
        }
    }
    // Refuses an empty text and a lone ".".
    if (digits == 0) return false;
    // A single digit counts tenths: "2.5" has fraction 5, made 50, so 250.
    if (fractionDigits == 1) fraction *= 10;
    const int64_t value = whole * 100 + fraction;
    // The fraction can still pass the limit: 31536000 seconds fit, "31536000.01" does not.
    if (value > LongestBudget) return false;
    *hundredths = value;
    return true;
}

bool ParseInt32(const char* text, int32_t* out) {
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    // Refuses an empty text, a lone sign and the leading blanks strtoll would skip.
    if (*digits < '0' || *digits > '9') return false;
    for (const char* c = digits; *c; c++)
        if (*c < '0' || *c > '9') return false;
    // strtoll sets errno on overflow but never clears it, so an older error would refuse a good
    // number.
    errno = 0;
    long long value = strtoll(text, nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    *out = int32_t(value);
    return true;
}
