#include "libs/unrar/Blocks.h"

#include "libs/unrar/Bytes.h"

namespace unrar {

std::string Rar4Block(uint8_t type, uint16_t flags, const std::string& body)
{
    std::string h;
    h.push_back(char(type));
    Put16(h, flags);
    Put16(h, uint32_t(body.size() + 7));
    h += body;
    std::string out;
    Put16(out, Crc32(0, h.data(), h.size()) & 0xffff);
    return out + h;
}

std::string Rar5Block(const std::string& body)
{
    std::string sized;
    PutVint(sized, body.size());
    sized += body;
    std::string out;
    Put32(out, Crc32(0, sized.data(), sized.size()));
    return out + sized;
}

} // namespace unrar
