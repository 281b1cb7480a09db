#include "libs/unrar/Volumes.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/unrar.h"

namespace unrar {

VolumeSet::~VolumeSet()
{
    for (Vol& v : vols_)
        if (v.fd >= 0)
            ::close(v.fd);
}

int VolumeSet::OpenFirst(const std::string& name)
{
    first_ = name;
    lastName = name;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ERAR_EOPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERAR_EOPEN;
    }
    vols_.push_back({fd, uint64_t(st.st_size), name});
    lastName.clear();
    return 0;
}

void VolumeSet::SetScheme(bool newScheme)
{
    // Volume names come from the first name: name.partN.rar or name.N.rar (N kept at its width,
    // counting on from the first's number), or name.rNN.
    std::string base = first_;
    size_t slash = base.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    newScheme_ = false;
    if (newScheme) {
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > nameStart) {
            size_t d = dot;
            while (d > nameStart && isdigit(static_cast<unsigned char>(base[d - 1])))
                --d;
            const bool part = d >= nameStart + 5 && strncasecmp(base.c_str() + d - 5, ".part", 5) == 0;
            const bool bare = d > nameStart + 1 && base[d - 1] == '.';
            if (d < dot && (part || bare) && dot - d <= 9) {
                newScheme_ = true;
                stem_ = base.substr(0, d);
                digits_ = int(dot - d);
                firstNumber_ = std::stoull(base.substr(d, dot - d));
                suffix_ = base.substr(dot);
                if (strcasecmp(suffix_.c_str(), ".exe") == 0)
                    suffix_ = ".rar";
                return;
            }
        }
    }
    size_t dot = base.rfind('.');
    oldStart_ = 0;
    if (dot != std::string::npos && dot > nameStart) {
        stem_ = base.substr(0, dot + 1);
        suffix_ = base.substr(dot + 1);
        // Opened at name.rNN, the set goes on from there.
        const char c = char(tolower(static_cast<unsigned char>(suffix_.empty() ? 0 : suffix_[0])));
        if (suffix_.size() == 3 && c >= 'r' && c <= 'z' && isdigit(static_cast<unsigned char>(suffix_[1])) &&
            isdigit(static_cast<unsigned char>(suffix_[2])))
            oldStart_ = uint32_t(c - 'r') * 100 + uint32_t(std::stoi(suffix_.substr(1))) + 1;
    } else {
        stem_ = base + ".";
        suffix_ = "rar";
    }
}

std::string VolumeSet::NameFor(uint32_t index) const
{
    if (index == 0)
        return first_;
    if (newScheme_) {
        std::string n = std::to_string(firstNumber_ + index);
        while (int(n.size()) < digits_)
            n.insert(n.begin(), '0');
        return stem_ + n + suffix_;
    }
    bool upper = !suffix_.empty() && isupper(static_cast<unsigned char>(suffix_[0]));
    uint32_t k = oldStart_ + index - 1;
    char letter = char((upper ? 'R' : 'r') + k / 100);
    char buf[8];
    snprintf(buf, sizeof buf, "%c%02u", letter, k % 100);
    return stem_ + buf;
}

std::vector<std::string> VolumeSet::FirstNames(uint64_t back) const
{
    auto numbered = [&](uint64_t n) {
        std::string s = std::to_string(n);
        while (int(s.size()) < digits_)
            s.insert(s.begin(), '0');
        return stem_ + s + suffix_;
    };
    if (newScheme_) {
        if (back > 0)
            return back <= firstNumber_ ? std::vector<std::string>{numbered(firstNumber_ - back)}
                                        : std::vector<std::string>{};
        std::vector<std::string> out;
        for (uint64_t n : {uint64_t(1), uint64_t(0)})
            if (n < firstNumber_)
                out.push_back(numbered(n));
        return out;
    }
    // name.rNN follows name.rar.
    if (oldStart_ > 0)
        return {stem_ + (isupper(static_cast<unsigned char>(suffix_[0])) ? "RAR" : "rar")};
    return {};
}

int VolumeSet::Open(uint32_t index)
{
    if (index < vols_.size())
        return vols_[index].fd >= 0 ? 0 : ERAR_MISSING_VOLUME;
    if (index != vols_.size())
        return ERAR_UNKNOWN;
    std::string name = NameFor(index);
    int fd = -1;
    struct stat st;
    // Asked for as long as the caller answers "look again": the caller, who can see whether
    // anyone is bringing the volume, bounds the asking.
    for (;;) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                break;
            ::close(fd);
            fd = -1;
        }
        lastName = name;
        if (!changeVol)
            return ERAR_MISSING_VOLUME;
        char buf[2048];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        int answer = changeVol(buf, RAR_VOL_ASK);
        if (answer <= 0)
            return ERAR_MISSING_VOLUME;
        buf[sizeof buf - 1] = '\0';
        if (buf[0] && name != buf)
            name = buf;
    }
    vols_.push_back({fd, uint64_t(st.st_size), name});
    if (changeVol) {
        char buf[2048];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        if (changeVol(buf, RAR_VOL_NOTIFY) == -1)
            return ERAR_ABORTED;
    }
    return 0;
}

int VolumeSet::Fd(uint32_t index) const { return index < vols_.size() ? vols_[index].fd : -1; }
uint64_t VolumeSet::Size(uint32_t index) const { return index < vols_.size() ? vols_[index].size : 0; }
const std::string& VolumeSet::Name(uint32_t index) const
{
    static const std::string none;
    return index < vols_.size() ? vols_[index].name : none;
}

namespace {
constexpr size_t kReadAhead = 64 * 1024;
}

int VolumeSet::ReadDirect(int fd, uint64_t offset, void* buf, size_t len, size_t& got)
{
    got = 0;
    while (got < len) {
        ssize_t r = pread(fd, static_cast<char*>(buf) + got, len - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return ERAR_EREAD;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    return 0;
}

int VolumeSet::Read(uint32_t index, uint64_t offset, void* buf, size_t len, size_t& got)
{
    got = 0;
    int fd = Fd(index);
    if (fd < 0)
        return ERAR_EREAD;
    if (len >= kReadAhead / 2)
        return ReadDirect(fd, offset, buf, len, got);
    // A window that reaches the volume's end as it was opened answers short reads there without asking again.
    const uint64_t end = aheadAt_ + ahead_.size(), size = Size(index);
    const bool inWindow = aheadVol_ == index && offset >= aheadAt_ &&
                          (offset + len <= end || (end == size && offset <= end));
    if (!inWindow) {
        // Not past the end the volume had when opened, so that a small volume costs one read, not two;
        // a volume that has grown since is still read.
        const uint64_t left = offset < size ? size - offset : 0;
        ahead_.resize(size_t(std::max<uint64_t>(len, std::min<uint64_t>(kReadAhead, left))));
        size_t n = 0;
        aheadVol_ = UINT32_MAX;
        if (int r = ReadDirect(fd, offset, ahead_.data(), ahead_.size(), n))
            return r;
        ahead_.resize(n);
        aheadVol_ = index;
        aheadAt_ = offset;
    }
    const uint64_t from = offset - aheadAt_;
    got = size_t(std::min<uint64_t>(len, from < ahead_.size() ? ahead_.size() - from : 0));
    memcpy(buf, ahead_.data() + from, got);
    return 0;
}

} // namespace unrar
