#include "platform/core/StringList.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include <stdexcept>

namespace platform {

namespace {

// Decodes one UTF-8 sequence; bytes that are not valid UTF-8 stand for themselves.
char32_t NextChar(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0)
        extra = 0;
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    char32_t value = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        value = (value << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return value;
}

// Case folding that does not depend on the process's locale: the "C" locale folds ASCII only.
wint_t Fold(char32_t c)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 ? towlower_l(static_cast<wint_t>(c), utf8) : std::towlower(static_cast<wint_t>(c));
}

} // namespace

int TStringList::CompareText(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        wint_t ca = Fold(NextChar(a, i));
        wint_t cb = Fold(NextChar(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void TStringList::SetStrings(int index, const std::string& s)
{
    if (FSorted)
        throw std::logic_error("Operation not allowed on sorted list");
    FItems.at(index) = s;
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted && !FSorted) {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
        FItems.erase(std::unique(FItems.begin(), FItems.end(),
                                 [](const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }),
                     FItems.end());
    }
    FSorted = sorted;
}

bool TStringList::Find(const std::string& s, int& index) const
{
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareText(FItems[mid], s);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

int TStringList::Add(const std::string& s)
{
    if (!FSorted) {
        FItems.push_back(s);
        return Count() - 1;
    }
    int index;
    if (Find(s, index))
        return index;
    FItems.insert(FItems.begin() + index, s);
    return index;
}

void TStringList::Insert(int index, const std::string& s)
{
    if (FSorted)
        throw std::logic_error("Operation not allowed on sorted list");
    FItems.insert(FItems.begin() + index, s);
}

void TStringList::Delete(int index) { FItems.erase(FItems.begin() + index); }

int TStringList::IndexOf(const std::string& s) const
{
    if (FSorted) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareText(FItems[i], s) == 0)
            return i;
    return -1;
}

void TStringList::Assign(const TStringList& source)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& s : source.FItems)
        Add(s);
}

std::string TStringList::Text() const
{
    std::string out;
    for (const auto& s : FItems)
        out += s + "\r\n";
    return out;
}

void TStringList::SetText(const std::string& text)
{
    Clear();
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            Add(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        Add(text.substr(start));
}

} // namespace platform
