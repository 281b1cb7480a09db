#pragma once
// The volumes of a set: how the next one is named, opened (asking the caller when it is missing)
// and read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"

namespace unrar {

class VolumeSet {
public:
    int OpenFirst(const std::string &name);
    // Opens volume `index` (1 based after the first), asking and notifying through the callback.
    int Open(uint32_t index);
    int Fd(uint32_t index) const;
    uint64_t Size(uint32_t index) const;
    const std::string &Name(uint32_t index) const;
    void SetScheme(bool newScheme);
    int Read(uint32_t index, uint64_t offset, void *buf, size_t len, size_t &got);
    // The names the set's first volume may have, when the one opened first is a later one:
    // `back` volumes before it when that is known, else every first name the scheme allows.
    std::vector<std::string> FirstNames(uint64_t back) const;
    ~VolumeSet();

    // Asked for a missing volume (RAR_VOL_ASK) and told of each one opened (RAR_VOL_NOTIFY).
    std::function<int(char *name, int mode)> changeVol;
    std::string lastName;       // the volume the last open failure was about
    uint64_t sfxOffset = 0;

private:
    std::string NameFor(uint32_t index) const;
    struct Vol {
        int fd = -1;
        uint64_t size = 0;
        std::string name;
    };
    std::vector<Vol> vols_;
    bool newScheme_ = false;
    std::string first_;
    std::string stem_, suffix_;
    int digits_ = 0;
    uint64_t firstNumber_ = 1;
    uint32_t oldStart_ = 0; // opened at name.rNN: its place in the series after name.rar
};

} // namespace unrar
