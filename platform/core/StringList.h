#pragma once
// A list of texts, optionally sorted. Sorted lists compare without regard to
// letter case and ignore a name that is already present.
#include <string>
#include <vector>

namespace platform {

class TStringList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int index) const { return FItems.at(index); }
    void SetStrings(int index, const std::string& s);
    const std::string& operator[](int index) const { return Strings(index); }

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    // Adds s; in a sorted list at its sorted place, and not at all when an equal text is there.
    // Returns the index of s in the list.
    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Index of s, or -1. Sorted lists search by bisection.
    int IndexOf(const std::string& s) const;
    // Clears this list and adds each string of source in turn.
    void Assign(const TStringList& source);

    // The lines joined, each followed by CR LF.
    std::string Text() const;
    // Splits at CR, LF or CR LF; an empty text gives no line.
    void SetText(const std::string& text);

    // Locale-aware comparison without regard to letter case: <0, 0, >0.
    static int CompareText(const std::string& a, const std::string& b);

private:
    bool Find(const std::string& s, int& index) const;

    std::vector<std::string> FItems;
    bool FSorted = false;
};

} // namespace platform
