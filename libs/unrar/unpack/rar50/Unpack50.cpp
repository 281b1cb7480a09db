// The RAR 5 (and RAR 7) decoder: tokens from the symbol decoder are copied into the window, and
// the entry's bytes are handed out of the window in large blocks, through the filters where the
// stream asks for them.
//
// A solid stream keeps its window, tables and repeat distances from one entry to the next, so an
// entry of a solid stream can only follow an entry whose bytes were all taken.

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

#include "libs/unrar/unpack/rar50/Unpack50.h"
#include "libs/unrar/Cores.h"
#include "libs/unrar/unpack/rar50/Filters50.h"
#include "libs/unrar/unpack/rar50/SymbolDecoder50.h"
#include "libs/unrar/unpack/rar50/Tokens50.h"
#include "libs/unrar/unpack/rar50/Window50.h"
#include "libs/unrar/unpack/rar50/Worker50.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

using namespace rar50;

constexpr uint64_t kBatchBytes = 256 * 1024;
constexpr size_t kMinBlock = 64 * 1024;
constexpr size_t kMaxBlock = 1024 * 1024;
// The format's own bound on filters waiting to be applied.
constexpr size_t kMaxPendingFilters = 8192;
// Below this a window is not worth its bookkeeping; the format's smallest dictionary is 128 KiB.
constexpr uint64_t kMinDictionary = 256 * 1024;
// Entries this large (or of unknown size) decode their symbols on a second thread: below it the
// thread's start costs more than it gains.
constexpr uint64_t kThreadFrom = 4 << 20;

class Unpack50 final : public Unpacker {
public:
    Unpack50(uint64_t dictSize, bool v70, uint64_t threadFrom)
        : dec_(std::max(dictSize, kMinDictionary), v70), win_(std::max(dictSize, kMinDictionary)), worker_(dec_),
          threadFrom_(OnlineCores() > 1 ? threadFrom : UINT64_MAX)
    {
    }
    ~Unpack50() override { worker_.Stop(); }

    int Begin(Source* src, uint64_t unpSize, bool solid) override;
    int Next(const uint8_t*& data, size_t& len, bool& end) override;
    bool Release() override
    {
        worker_.Stop();
        batch_ = nullptr;
        active_ = false;
        broken_ = true;
        // One that ran large entries holds large buffers, and a new one costs them little.
        return !usedThread_;
    }

private:
    int Fail(int code);
    int Apply(bool& progressed);
    bool HandOut(const uint8_t*& data, size_t& len, size_t minBlock);
    uint64_t Keep() const;
    int Finish();
    void ReleaseBatch();

    SymbolDecoder dec_;
    Window win_;
    Worker worker_;
    const uint64_t threadFrom_;
    bool threaded_ = false;
    bool usedThread_ = false; // some entry was decoded on the second thread
    TokenBatch own_; // the batch of the single-threaded mode

    TokenBatch* batch_ = nullptr;
    size_t word_ = 0, lit_ = 0;
    bool streamEnded_ = false;

    uint64_t entryStart_ = 0;
    uint64_t entryEnd_ = UINT64_MAX; // UINT64_MAX when the size is unknown
    uint64_t out_ = 0;               // stream position handed out up to

    std::deque<Filter> filters_; // in stream order; the front one is next
    uint32_t filterFill_ = 0;    // bytes of the front filter's stretch copied out
    uint32_t filterOut_ = 0;     // bytes of its result handed out
    const uint8_t* filtered_ = nullptr;
    std::vector<uint8_t> filterBuf_, filterScratch_;

    bool active_ = false; // an entry is under way
    bool broken_ = false; // the stream's state is lost: no solid entry can follow
    int error_ = 0;
};

int Unpack50::Begin(Source* src, uint64_t unpSize, bool solid)
{
    // An entry whose bytes were all taken, without the call that reports its end, is complete:
    // the tokens it still holds come from batches already decoded, so no more reading is needed.
    if (active_ && !(out_ >= entryEnd_ && Finish() == 0))
        broken_ = true; // the entry before was left unfinished
    worker_.Stop();
    batch_ = nullptr;
    active_ = false;
    if (!solid) {
        win_.Reset();
        broken_ = false;
    } else if (broken_) {
        error_ = ERAR_BAD_DATA;
        return error_;
    }
    error_ = 0;
    word_ = lit_ = 0;
    streamEnded_ = false;
    filters_.clear();
    filterFill_ = filterOut_ = 0;
    filtered_ = nullptr;

    threaded_ = threadFrom_ != UINT64_MAX && (unpSize == kUnknownSize || unpSize >= threadFrom_);
    usedThread_ = usedThread_ || threaded_;
    dec_.Begin(threaded_ ? worker_.Feed() : src, unpSize, solid);
    entryStart_ = out_ = win_.Position();
    if (dec_.Position() != entryStart_)
        return Fail(ERAR_BAD_DATA); // cannot happen: the decoder and the window move together
    entryEnd_ = unpSize == kUnknownSize || unpSize > UINT64_MAX - entryStart_ ? UINT64_MAX : entryStart_ + unpSize;
    if (threaded_)
        worker_.Start(src, kBatchBytes);
    active_ = true;
    return 0;
}

int Unpack50::Fail(int code)
{
    worker_.Stop();
    batch_ = nullptr;
    error_ = code;
    broken_ = true;
    active_ = false;
    return code;
}

void Unpack50::ReleaseBatch()
{
    if (batch_ && threaded_)
        worker_.Give(batch_);
    batch_ = nullptr;
}

uint64_t Unpack50::Keep() const
{
    if (!filters_.empty() && filters_.front().start <= out_)
        return filters_.front().start + filterFill_;
    return out_;
}

int Unpack50::Apply(bool& progressed)
{
    progressed = false;
    for (;;) {
        if (!batch_ || word_ == batch_->wordCount) {
            if (batch_) {
                bool last = batch_->last;
                ReleaseBatch();
                if (last) {
                    streamEnded_ = true;
                    return 0;
                }
            }
            if (streamEnded_)
                return 0;
            if (threaded_) {
                batch_ = worker_.Take();
            } else {
                own_.Clear();
                dec_.Decode(own_, kBatchBytes);
                batch_ = &own_;
            }
            // A failed batch may hold bytes decoded from past the end of the packed data: none
            // of it is handed out.
            if (batch_->error)
                return batch_->error;
            word_ = lit_ = 0;
            progressed = true;
            continue;
        }

        const uint64_t keep = Keep(), start = win_.Position();
        if (start - keep >= kMaxBlock)
            return 0; // enough is waiting to be handed out
        // Room for a whole stretch at once spares a check per token; near a full window, check
        // each token instead.
        uint64_t stretch = kMaxBlock - (start - keep);
        // No token starts at or past the entry's end: a small entry asks for no more window than
        // it fills.
        if (entryEnd_ != UINT64_MAX)
            stretch = std::max<uint64_t>(1, std::min(stretch, entryEnd_ > start ? entryEnd_ - start : 0));
        bool noMemory = false;
        bool checkEach = !win_.Room(keep, size_t(stretch + kMaxTokenBytes), noMemory);
        if (noMemory)
            return ERAR_NO_MEMORY;
        const uint32_t* words = batch_->words.get();
        const size_t count = batch_->wordCount;
        while (word_ < count && win_.Position() - start < stretch) {
            const uint32_t* w = words + word_;
            uint32_t kind = w[0] & 3, n = w[0] >> 2;
            if (kind == kFilter) {
                if (filters_.size() >= kMaxPendingFilters)
                    return ERAR_BAD_DATA;
                filters_.push_back(batch_->filters[n]);
                ++word_;
                progressed = true;
                continue;
            }
            if (checkEach && !win_.Room(keep, n, noMemory))
                return noMemory ? ERAR_NO_MEMORY : 0;
            if (kind == kLiterals) {
                win_.PutLiterals(batch_->literals.get() + lit_, n);
                lit_ += n;
                word_ += 1;
            } else if (kind == kMatch) {
                win_.Copy(w[1], n);
                word_ += 2;
            } else {
                win_.Copy(uint64_t(w[2]) << 32 | w[1], n);
                word_ += 3;
            }
            progressed = true;
        }
    }
}

bool Unpack50::HandOut(const uint8_t*& data, size_t& len, size_t minBlock)
{
    const uint64_t pos = win_.Position();
    uint64_t limit = std::min(pos, entryEnd_);
    if (!filters_.empty()) {
        const Filter& f = filters_.front();
        if (f.start <= out_) {
            if (!filtered_ && filterFill_ == 0 && pos >= f.start + f.length) {
                // The whole stretch is in the window already: undone from there, unless it wraps.
                size_t n = f.length;
                const uint8_t* at = win_.View(f.start, n);
                if (n == f.length) {
                    filtered_ = UndoFilterCopy(f, at, filterBuf_, f.start - entryStart_);
                    filterFill_ = f.length;
                    filterOut_ = 0;
                }
            }
            if (!filtered_) {
                // Gather the stretch as it is decoded: it may be longer than the window.
                if (filterFill_ == 0)
                    filterBuf_.resize(f.length);
                uint64_t have = std::min(pos, f.start + f.length), from = f.start + filterFill_;
                if (have > from) {
                    win_.Read(from, filterBuf_.data() + filterFill_, size_t(have - from));
                    filterFill_ += uint32_t(have - from);
                }
                if (filterFill_ < f.length)
                    return false;
                filtered_ = UndoFilter(f, filterBuf_.data(), filterScratch_, f.start - entryStart_);
                filterOut_ = 0;
            }
            size_t n = std::min<size_t>(f.length - filterOut_, kMaxBlock);
            data = filtered_ + filterOut_;
            len = n;
            filterOut_ += uint32_t(n);
            out_ += n;
            if (filterOut_ == f.length) {
                filters_.pop_front();
                filterFill_ = filterOut_ = 0;
                filtered_ = nullptr;
            }
            return true;
        }
        limit = std::min(limit, f.start);
    }
    if (limit <= out_)
        return false;
    uint64_t avail = limit - out_;
    if (avail < minBlock && limit == pos)
        return false; // more may come: wait for a larger block
    size_t n = size_t(std::min<uint64_t>(avail, kMaxBlock));
    data = win_.View(out_, n);
    len = n;
    out_ += n;
    return true;
}

int Unpack50::Finish()
{
    // Apply what remains of the entry's tokens, so that a solid entry after it starts where the
    // decoder stands; nothing of it is handed out.
    while (!streamEnded_) {
        out_ = win_.Position();
        filters_.clear();
        bool progressed = false;
        if (int r = Apply(progressed))
            return r;
        if (!progressed && !streamEnded_)
            return ERAR_BAD_DATA;
    }
    out_ = win_.Position();
    ReleaseBatch();
    worker_.Stop();
    active_ = false;
    return 0;
}

int Unpack50::Next(const uint8_t*& data, size_t& len, bool& end)
{
    data = nullptr;
    len = 0;
    end = false;
    if (error_)
        return error_;
    if (!active_) {
        end = true;
        return 0;
    }
    for (;;) {
        if (out_ >= entryEnd_) {
            if (int r = Finish())
                return Fail(r);
            end = true;
            return 0;
        }
        if (HandOut(data, len, kMinBlock))
            return 0;
        bool progressed = false;
        if (int r = Apply(progressed))
            return Fail(r);
        if (progressed)
            continue;
        if (HandOut(data, len, 1))
            return 0;
        if (streamEnded_ && entryEnd_ == UINT64_MAX && out_ == win_.Position() && filters_.empty()) {
            if (int r = Finish())
                return Fail(r);
            end = true;
            return 0;
        }
        return Fail(ERAR_BAD_DATA);
    }
}

} // namespace

std::unique_ptr<Unpacker> MakeUnpack50(uint64_t dictSize, bool v70, uint64_t threadFrom)
{
    return std::make_unique<Unpack50>(dictSize, v70, threadFrom);
}

std::unique_ptr<Unpacker> MakeUnpack50(uint64_t dictSize, bool v70) { return MakeUnpack50(dictSize, v70, kThreadFrom); }

} // namespace unrar
