#include "base/NativeFileName.h"

namespace sheafline {

#ifdef _WIN32

std::string NativeFileName::displayText() const
{
    std::string out;
    out.reserve(m_native.size());
    const auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < m_native.size(); ++i) {
        const char32_t u = char32_t(m_native[i]);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < m_native.size() && m_native[i + 1] >= 0xDC00
            && m_native[i + 1] < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (char32_t(m_native[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

#else

std::string NativeFileName::displayText() const
{
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(m_native.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_native.data());
    const size_t n = m_native.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = bytes[i];
        size_t length = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
        }
        bool valid = length != 0 && i + length <= n;
        char32_t c = valid ? char32_t(b & (0xFF >> (length + 1))) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c < 0xE000);
        if (valid) {
            out.append(m_native, i, length);
            i += length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

#endif

} // namespace sheafline
