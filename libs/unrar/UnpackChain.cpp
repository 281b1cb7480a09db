#include "libs/unrar/UnpackChain.h"

#include "libs/unrar/unrar.h"

namespace unrar {

int UnpackChain::Start(const Plan &plan, bool solid, Source *src, uint64_t unpSize, Unpacker *&out)
{
    out = nullptr;
    // The first entry of an archive has nothing to go on from, whatever its flag says.
    const bool goOn = solid && used_;
    if (goOn) {
        if (!valid_ || !u_)
            return ERAR_BAD_DATA;
        if (plan.algo != algo_ || plan.dictSize > dict_)
            return ERAR_BAD_DATA;
    } else if (!u_ || plan.algo != algo_ || plan.dictSize > dict_) {
        // Let the old window go before the new one is taken, so that memory stays one window.
        u_.reset();
        int error = 0;
        u_ = make_(plan.algo, plan.dictSize, error);
        if (!u_) {
            used_ = true;
            valid_ = false;
            return error ? error : ERAR_UNKNOWN_FORMAT;
        }
        algo_ = plan.algo;
        dict_ = plan.dictSize;
    }
    used_ = true;
    valid_ = false;
    if (int r = u_->Begin(src, unpSize, goOn))
        return r;
    out = u_.get();
    return 0;
}

} // namespace unrar
