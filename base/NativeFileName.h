#pragma once

// moc cannot read <compare> (it pulls in <concepts>); it needs none of it.
#ifndef Q_MOC_RUN
#include <compare>
#endif
#include <string>
#include <string_view>

// A path or file name as the file system spells it: its bytes on POSIX
// systems (which need not be UTF-8), UTF-16 code units on Windows.  It is
// passed between the platform layers and the program as it is; converting it
// to text for the screen (displayText) may replace what is not valid with
// U+FFFD, so a name shown is never turned back into a path.  Any thread;
// no Qt.
namespace sheafline {

#ifdef _WIN32
using NativeChar = wchar_t;
inline constexpr NativeChar kNativeDelimiter = L'\\';
#else
using NativeChar = char;
inline constexpr NativeChar kNativeDelimiter = '/';
#endif
using NativeString = std::basic_string<NativeChar>;
using NativeStringView = std::basic_string_view<NativeChar>;

class NativeFileName
{
public:
    NativeFileName() = default;
    explicit NativeFileName(NativeString native) : m_native(std::move(native)) {}
    explicit NativeFileName(NativeStringView native) : m_native(native) {}

    const NativeString &native() const { return m_native; }
    bool isEmpty() const { return m_native.empty(); }

    // The last component ("/a/b.pdf" -> "b.pdf"; a path ending with the
    // delimiter has an empty one).
    NativeStringView fileName() const
    {
        const auto at = m_native.find_last_of(kNativeDelimiter);
        return at == NativeString::npos ? NativeStringView(m_native) : NativeStringView(m_native).substr(at + 1);
    }
    // The folder that holds it, without a trailing delimiter ("/a/b" -> "/a",
    // "/a" -> "/"); empty for a bare name or the root.
    NativeFileName parent() const
    {
        const auto at = m_native.find_last_of(kNativeDelimiter);
        if (at == NativeString::npos || m_native.size() == 1)
            return {};
        return NativeFileName(m_native.substr(0, at == 0 ? 1 : at));
    }
    // `name` below this folder, with one delimiter between them.
    NativeFileName operator/(NativeStringView name) const
    {
        NativeString joined = m_native;
        if (!joined.empty() && joined.back() != kNativeDelimiter)
            joined += kNativeDelimiter;
        joined += name;
        return NativeFileName(std::move(joined));
    }

    // The name as UTF-8 for the screen: on POSIX every byte sequence that is
    // not UTF-8 becomes U+FFFD, on Windows every unpaired surrogate does.
    std::string displayText() const;

    auto operator<=>(const NativeFileName &) const = default;
    bool operator==(const NativeFileName &) const = default;

private:
    NativeString m_native;
};

} // namespace sheafline
