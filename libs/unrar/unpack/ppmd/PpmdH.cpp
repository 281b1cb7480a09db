#include "libs/unrar/unpack/ppmd/PpmdH.h"

#include "libs/unrar/unpack/ppmd/ModelH.h"
#include "libs/unrar/unpack/ppmd/RangeDecoder.h"

namespace unrar {

struct PpmdH::Model {
    ppmd::ModelH model;
    ppmd::RangeDecoder coder;
};

PpmdH::PpmdH() : m_(std::make_unique<Model>()) {}
PpmdH::~PpmdH() = default;

bool PpmdH::Reset(uint32_t memBytes, int maxOrder) { return m_->model.Reset(memBytes, maxOrder); }

void PpmdH::StartDecoder(BitReader& in) { m_->coder.Start(in); }

int PpmdH::DecodeByte(BitReader& in)
{
    m_->coder.Use(in);
    int symbol = m_->model.Decode(m_->coder);
    // Past the end of the packed data the reader gives zeros: what they decode to is not data.
    if (symbol >= 0 && in.Overrun()) {
        m_->model.Stop();
        return -1;
    }
    return symbol;
}

int PpmdH::DecodeRun(BitReader& in, uint8_t* out, size_t room, int stop, size_t& produced)
{
    m_->coder.Use(in);
    static_assert(kRoomFilled == ppmd::ModelH::kRoomFilled);
    int symbol = m_->model.DecodeRun(m_->coder, out, room, stop, produced);
    // As DecodeByte: what the reader's zeros past the end decode to is not data.
    if (symbol >= 0 && in.Overrun()) {
        m_->model.Stop();
        return -1;
    }
    return symbol;
}

bool PpmdH::Ready() const { return m_->model.Ready(); }

} // namespace unrar
