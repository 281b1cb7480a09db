// libFuzzer target: arbitrary bytes as a PPMd variant H stream. The first three bytes pick the
// model order, a small model memory (so that it runs out and restarts often) and where a second
// block starts on the same model; the rest is the range coder's input. The same bytes then go
// through the model with 7z's range decoder, in runs.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/ppmd/ModelH.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"

namespace {

class BytesSource : public unrar::Source {
public:
    BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = len < size_ - at_ ? len : size_ - at_;
        for (size_t i = 0; i < got; ++i)
            static_cast<uint8_t*>(buf)[i] = data_[at_ + i];
        at_ += got;
        return 0;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

unrar::PpmdH gModel; // kept across inputs, as a solid stream keeps it across blocks
unrar::ppmd::ModelH gSevenZipModel;

void DecodeSevenZip(const uint8_t* data, size_t size, int order, uint32_t memory)
{
    unrar::ppmd::SevenZipRangeDecoder coder;
    if (!coder.Start(data, size))
        return;
    if (!gSevenZipModel.Reset(memory, order))
        abort();
    static uint8_t out[4096];
    for (size_t total = 0; total < (size_t(1) << 16);) {
        size_t produced = 0;
        const int end = gSevenZipModel.DecodeRun(coder, out, sizeof out, -1, produced);
        if (produced > sizeof out)
            abort();
        total += produced;
        if (end != unrar::ppmd::ModelH::kRoomFilled) {
            if (end < 0 ? gSevenZipModel.Ready() : !coder.Overrun())
                abort(); // a run ends early only on bad data (model stopped) or at the overrun
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    int order = 2 + data[0] % 64;
    uint32_t memory = 2048u << (data[1] % 12);
    size_t secondBlock = size_t(data[2]) * 8;
    BytesSource src(data + 3, size - 3);
    unrar::BitReader in;
    in.Reset(&src);
    if (!gModel.Reset(memory, order))
        abort(); // every size and order above is one the model takes
    gModel.StartDecoder(in);
    // Each byte costs at least one input byte once the data runs out, so this ends; the cap only
    // keeps runs short on inputs that decode to long runs of likely symbols.
    for (size_t n = 0; n < (size_t(1) << 16); ++n) {
        if (n == secondBlock && secondBlock) {
            in.AlignByte();
            gModel.StartDecoder(in);
        }
        if (gModel.DecodeByte(in) < 0) {
            if (gModel.Ready())
                abort(); // a refused byte leaves the model unusable until the next reset
            break;
        }
    }
    DecodeSevenZip(data + 3, size - 3, order, memory);
    return 0;
}
