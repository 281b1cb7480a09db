/*
 * Builds RAR writer items in memory from plain arguments, setting modes for folders and links but
 * leaving a file's at the item's default.
 */
#include "tests/support/RarItems.h"

#include <random>

namespace testsupport {

using rarwriter::Item;

std::string Random(size_t n, unsigned seed)
{
    // The standard fixes this engine's output, and taking raw draws avoids distributions, whose
    // results differ between libraries.
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(r());
    return s;
}

Item File(const std::string& name, const std::string& data, bool encrypted)
{
    Item it;
    it.name = name;
    it.data = data;
    it.encrypted = encrypted;
    return it;
}

Item Dir(const std::string& name)
{
    Item it;
    it.name = name;
    it.type = rarwriter::Type::Dir;
    it.mode = 0755;
    return it;
}

Item Link(const std::string& name, const std::string& target, rarwriter::Type type)
{
    Item it;
    it.name = name;
    it.type = type;
    it.target = target;
    it.mode = 0777;
    return it;
}

} // namespace testsupport
