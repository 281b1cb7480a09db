#include "libs/unrar/unpack/ppmd/ModelH.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libs/unrar/unpack/ppmd/SubAllocator.h"

namespace unrar::ppmd {

namespace {

constexpr int kIntervalBits = 7;
constexpr int kPeriodBits = 7;
constexpr int kTotalBits = kIntervalBits + kPeriodBits;
static_assert(kTotalBits == kBinTotalBits);
constexpr uint32_t kInterval = 1u << kIntervalBits;
constexpr uint32_t kBinScale = 1u << kTotalBits;
constexpr int kMaxFreq = 124;
// The smallest heap that holds the order-0 context with its 256 symbols, with room to grow.
constexpr uint32_t kMinMemory = 1u << 11;

// Escape estimates for binary contexts, by the top bits of their probability.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The binary contexts' probabilities as every model starts them, by count and column: made once,
// copied at each start (its thousand divisions would cost more than the copy).
struct BinSummTable {
    uint16_t v[128][64];
};
constexpr BinSummTable MakeBinSummStart()
{
    BinSummTable t{};
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 64; m += 8)
                t.v[i][k + m] = uint16_t(kBinScale - kInitBinEscape[k] / (i + 2));
    return t;
}
constexpr BinSummTable kBinSummStart = MakeBinSummStart();

// One symbol of a context: its count and the context that follows it (or, while that context
// is not built yet, a position in the text area). Two halves keep the record at 6 bytes.
struct State {
    uint8_t symbol;
    uint8_t freq;
    uint16_t successorLow;
    uint16_t successorHigh;
    uint32_t Successor() const { return successorLow | (uint32_t(successorHigh) << 16); }
    // Both bytes in one load, for the loops that read them for every symbol of a context.
    uint32_t SymbolAndFreq() const
    {
        uint16_t v;
        memcpy(&v, this, 2);
        return std::endian::native == std::endian::little ? v : uint16_t(v >> 8 | v << 8);
    }
    void SetSuccessor(uint32_t v)
    {
        successorLow = uint16_t(v);
        successorHigh = uint16_t(v >> 16);
    }
};
static_assert(sizeof(State) == 6);

// A context of one unit. With a single symbol, that symbol's State sits in place of summFreq and
// stats (the binary context).
struct Context {
    uint16_t numStats;
    uint16_t summFreq;
    uint32_t stats;
    uint32_t suffix;
};
static_assert(sizeof(Context) == kUnitSize);

// An adaptive escape estimate, shared by contexts that look alike.
struct See2 {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    void Init(int value)
    {
        shift = kPeriodBits - 4;
        summ = uint16_t(value << shift);
        count = 4;
    }
    uint32_t Mean()
    {
        uint32_t mean = uint32_t(summ >> shift);
        summ = uint16_t(summ - mean);
        return mean + (mean == 0);
    }
    void Update()
    {
        if (shift < kPeriodBits && --count == 0) {
            summ = uint16_t(summ * 2);
            count = uint8_t(3 << shift++);
        }
    }
};

uint32_t BinMean(uint32_t summ) { return (summ + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

} // namespace

struct ModelH::Impl {
    SubAllocator heap;
    uint32_t restarts = 0;
    bool ready = false;

    Context* minContext = nullptr; // where the next symbol is looked for
    Context* maxContext = nullptr; // the highest-order context of the text so far
    State* foundState = nullptr;   // the symbol just decoded, null during an escape
    int numMasked = 0;             // symbols ruled out by the escapes of this symbol
    int initEsc = 0;               // escape count for a binary context that gains a symbol
    int orderFall = 0;             // how far below the highest order the model decodes
    int maxOrder = 0;
    int runLength = 0, initRL = 0; // run of symbols found at once, which binary contexts use
    uint8_t prevSuccess = 0, hiBitsFlag = 0;

    // 0xff for a symbol still possible, 0 for one the escapes of this symbol ruled out: a mask
    // to AND counts with. Only read after an escape, which sets it up afresh.
    alignas(16) uint8_t charMask[256];
    // The order-0 context's counts by symbol, in step with its states: beside charMask, the total
    // of an escape to it (the commonest long search of a young model) is a sum over two arrays
    // of bytes rather than a pass over 256 states in their order.
    alignas(16) uint8_t rootFreq[256];
    uint8_t ns2Index[256];    // SEE row by the number of symbols left unmasked
    uint8_t ns2BinIndex[256]; // binary-context column by the suffix's number of symbols
    uint8_t hb2Flag[256];     // 8 for symbols of 0x40 and above
    uint16_t binSumm[128][64];
    See2 see2[25][16];
    See2 dummySee2;

    Impl();
    Context* Ctx(uint32_t off) const { return heap.At<Context>(off); }
    State* Stats(const Context* c) const { return heap.At<State>(c->stats); }
    static State* OneState(Context* c) { return reinterpret_cast<State*>(reinterpret_cast<uint8_t*>(c) + 2); }
    uint32_t Off(const void* p) const { return heap.OffsetOf(p); }
    // Starts loading the suffix of `c` and its states while `c` is decoded: an escape goes there
    // next, and the update after a symbol reads them. The model is memory-bound: its contexts are
    // spread over a heap far larger than the caches.
    void PrefetchSuffix(const Context* c) const
    {
        if (!c->suffix)
            return;
        __builtin_prefetch(Ctx(c->suffix));
        PrefetchStats(c->suffix);
    }
    // What decoding in `context` reads after the context itself: its states, or for a binary
    // context (its one state inside it) the suffix, whose number of symbols picks the probability.
    void PrefetchStats(uint32_t context) const
    {
        const Context* c = Ctx(context);
        __builtin_prefetch(heap.Base() + (c->numStats != 1 ? c->stats : c->suffix));
    }

    void Start(int order);
    void Restart();
    void StartMask(const State* s, int n);
    // A count of the order-0 context `c` grew by `add`.
    void CountRoot(const Context* c, const State* p, int add)
    {
        if (!c->suffix)
            rootFreq[p->symbol] = uint8_t(rootFreq[p->symbol] + add);
    }
    void RecountRoot(const Context* c);
    template <class C>
    bool DecodeRoot(Context* c, C& rc);
    // Each with the coder as a template argument, so that it is inlined and its state stays in
    // registers; Coder.h says what a coder offers.
    template <class C>
    int Decode(C& rc);
    template <class C>
    bool DecodeBinary(Context* c, C& rc);
    template <class C>
    bool DecodeFirst(Context* c, C& rc);
    template <class C>
    bool DecodeMasked(Context* c, C& rc);
    [[gnu::always_inline]] See2* EscapeEstimate(Context* c, int unmasked, uint32_t& scale);
    void RaiseInOrder(Context* c, State* s);
    void RaiseAfterEscape(Context* c, State* s);
    void Rescale(Context* c);
    State* Find(Context* c, uint8_t symbol);
    Context* CreateSuccessors(bool skip, State* p1);
    // Inlined into Decode, its only caller: a call for nearly every symbol saves and restores
    // every register.
    [[gnu::always_inline]] bool UpdateModel();
    // Decode and DecodeRun of the model, for either coder.
    template <class C>
    int DecodeOne(C& rc);
    template <class C>
    int Run(C& rc, uint8_t* out, size_t room, int stop, size_t& produced);
};

ModelH::Impl::Impl()
{
    ns2BinIndex[0] = 0;
    ns2BinIndex[1] = 2;
    memset(ns2BinIndex + 2, 4, 9);
    memset(ns2BinIndex + 11, 6, 256 - 11);
    int i = 0;
    for (; i < 3; ++i)
        ns2Index[i] = uint8_t(i);
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
        ns2Index[i] = uint8_t(m);
        if (!--k) {
            k = ++step;
            ++m;
        }
    }
    memset(hb2Flag, 0, 0x40);
    memset(hb2Flag + 0x40, 0x08, 0x100 - 0x40);
    dummySee2 = {0, kPeriodBits, 0};
}

void ModelH::Impl::Start(int order)
{
    maxOrder = order;
    Restart();
}

// The first escape of a symbol: the `n` symbols at `s` are ruled out, every other is possible.
void ModelH::Impl::StartMask(const State* s, int n)
{
    memset(charMask, 0xff, sizeof charMask);
    for (int i = 0; i < n; ++i)
        charMask[s[i].symbol] = 0;
    numMasked = n;
}

void ModelH::Impl::RecountRoot(const Context* c)
{
    const State* s = Stats(c);
    for (int i = 0; i < c->numStats; ++i)
        rootFreq[s[i].symbol] = s[i].freq;
}

// A fresh order-0 context with every byte seen once, and fresh estimates.
void ModelH::Impl::Restart()
{
    heap.Init();
    initRL = -std::min(maxOrder, 12) - 1;
    minContext = maxContext = Ctx(heap.AllocContext());
    minContext->suffix = 0;
    orderFall = maxOrder;
    minContext->numStats = 256;
    minContext->summFreq = 257;
    minContext->stats = heap.AllocUnits(256 / 2);
    State* s = Stats(minContext);
    foundState = s;
    for (int i = 0; i < 256; ++i) {
        s[i].symbol = uint8_t(i);
        s[i].freq = 1;
        s[i].SetSuccessor(0);
    }
    RecountRoot(minContext);
    runLength = initRL;
    prevSuccess = 0;
    static_assert(sizeof binSumm == sizeof kBinSummStart.v);
    memcpy(binSumm, kBinSummStart.v, sizeof binSumm);
    for (int i = 0; i < 25; ++i)
        for (int k = 0; k < 16; ++k)
            see2[i][k].Init(5 * i + 10);
}

// A context with one symbol: a binary choice between it and an escape.
template <class C>
bool ModelH::Impl::DecodeBinary(Context* c, C& rc)
{
    State* rs = OneState(c);
    if (rs->freq == 0 || rs->freq > 128 || !c->suffix)
        return false;
    PrefetchSuffix(c);
    // Its symbol is the likely one: the context after it loads while the choice is decoded.
    __builtin_prefetch(Ctx(rs->Successor()));
    hiBitsFlag = hb2Flag[foundState->symbol];
    uint16_t& bs = binSumm[rs->freq - 1][prevSuccess + ns2BinIndex[Ctx(c->suffix)->numStats - 1] + hiBitsFlag +
                                         2 * hb2Flag[rs->symbol] + ((runLength >> 26) & 0x20)];
    bool escape;
    if (!rc.Bit(bs, escape))
        return false;
    if (!escape) {
        foundState = rs;
        rs->freq = uint8_t(rs->freq + (rs->freq < 128));
        bs = uint16_t(bs + kInterval - BinMean(bs));
        prevSuccess = 1;
        ++runLength;
    } else {
        bs = uint16_t(bs - BinMean(bs));
        initEsc = kExpEscape[bs >> 10];
        StartMask(rs, 1);
        prevSuccess = 0;
        foundState = nullptr;
    }
    return true;
}

// A context of several symbols, none masked yet.
template <class C>
bool ModelH::Impl::DecodeFirst(Context* c, C& rc)
{
    PrefetchSuffix(c);
    uint32_t scale = c->summFreq;
    if (!scale || !rc.Scale(scale) || !rc.Below(scale) || !foundState)
        return false;
    State* p = Stats(c);
    // The first symbol has the largest count: as in a binary context, its next context is
    // loaded ahead on the chance that it is the one.
    __builtin_prefetch(Ctx(p->Successor()));
    uint32_t hiCnt = p->freq;
    if (rc.Below(hiCnt)) {
        prevSuccess = 2 * hiCnt > scale;
        runLength += prevSuccess;
        if (!rc.Take(0, hiCnt))
            return false;
        foundState = p;
        p->freq = uint8_t(hiCnt + 4);
        c->summFreq = uint16_t(c->summFreq + 4);
        CountRoot(c, p, 4);
        if (p->freq > kMaxFreq)
            Rescale(c);
        return true;
    }
    prevSuccess = 0;
    for (int i = 1; i < c->numStats; ++i) {
        ++p;
        hiCnt += p->freq;
        if (rc.Below(hiCnt)) {
            if (!rc.Take(hiCnt - p->freq, hiCnt))
                return false;
            RaiseInOrder(c, p);
            return true;
        }
    }
    // An escape: every symbol of this context is ruled out below it.
    if (!rc.Take(hiCnt, scale))
        return false;
    hiBitsFlag = hb2Flag[foundState->symbol];
    StartMask(Stats(c), c->numStats);
    foundState = nullptr;
    return true;
}

// Counts a symbol found past the first in DecodeFirst, keeping the states roughly sorted by count.
void ModelH::Impl::RaiseInOrder(Context* c, State* p)
{
    foundState = p;
    p->freq = uint8_t(p->freq + 4);
    c->summFreq = uint16_t(c->summFreq + 4);
    CountRoot(c, p, 4);
    if (p[0].freq > p[-1].freq) {
        std::swap(p[0], p[-1]);
        foundState = --p;
        if (p->freq > kMaxFreq)
            Rescale(c);
    }
}

inline See2* ModelH::Impl::EscapeEstimate(Context* c, int unmasked, uint32_t& scale)
{
    if (c->numStats == 256) {
        scale = 1;
        return &dummySee2;
    }
    int column = (unmasked < int(Ctx(c->suffix)->numStats) - int(c->numStats)) + 2 * (c->summFreq < 11 * c->numStats) +
                 4 * (numMasked > unmasked) + hiBitsFlag;
    See2* see = &see2[ns2Index[unmasked - 1]][column];
    scale = see->Mean();
    return see;
}

// A context reached after escapes: the symbols already ruled out are skipped.
template <class C>
bool ModelH::Impl::DecodeMasked(Context* c, C& rc)
{
    int unmasked = int(c->numStats) - numMasked;
    if (unmasked <= 0)
        return false;
    if (!c->suffix && c->numStats == 256)
        return DecodeRoot(c, rc);
    PrefetchSuffix(c);
    uint32_t scale;
    See2* see = EscapeEstimate(c, unmasked, scale);
    State* s = Stats(c);
    const int ns = c->numStats;
    // The sum without branches: which symbols are masked is as good as random, and the order-0
    // context has all 256 of them. Sums of 16 symbols at a time let the search for the found
    // symbol skip most of them.
    constexpr int kBlock = 16;
    uint32_t blockSum[256 / kBlock];
    // Each state adds its count plus 1 << 16 when it is not masked: the low half sums the counts
    // (at most 256 * 255), the high half counts the states, in one add per state.
    uint32_t both16 = 0;
    for (int i = 0, b = 0; i < ns; ++b) {
        const int blockEnd = std::min(i + kBlock, ns);
        uint32_t sum = 0;
        for (; i < blockEnd; ++i) {
            uint32_t both = s[i].SymbolAndFreq();
            uint32_t keep = uint32_t(int32_t(int8_t(charMask[both & 0xff])));
            sum += ((both >> 8) + 0x10000) & keep;
        }
        blockSum[b] = sum & 0xffff;
        both16 += sum;
    }
    const int n = int(both16 >> 16);
    const uint32_t hiCnt = both16 & 0xffff;
    if (n != unmasked)
        return false;
    scale += hiCnt;
    if (!rc.Scale(scale) || !rc.Below(scale))
        return false;
    if (rc.Below(hiCnt)) {
        uint32_t acc = 0;
        int b = 0;
        while (!rc.Below(acc + blockSum[b]))
            acc += blockSum[b++];
        State* p = s + b * kBlock;
        for (;; ++p) {
            acc += p->freq & charMask[p->symbol];
            if (rc.Below(acc))
                break;
        }
        if (!rc.Take(acc - p->freq, acc))
            return false;
        see->Update();
        RaiseAfterEscape(c, p);
        return true;
    }
    if (!rc.Take(hiCnt, scale))
        return false;
    // Every symbol of the context is ruled out now; marking the masked ones again does no harm.
    for (int i = 0; i < ns; ++i)
        charMask[s[i].symbol] = 0;
    see->summ = uint16_t(see->summ + scale);
    numMasked = ns;
    return true;
}

namespace {

// The sum of the counts `freq` that `mask` keeps, and how many it keeps, over all 256 symbols.
void SumUnmasked(const uint8_t* freq, const uint8_t* mask, uint32_t& sum, uint32_t& kept)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i sums = zero, counts = zero;
    for (int i = 0; i < 256; i += 16) {
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(freq + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(f, m), zero));
        counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(m, one), zero));
    }
    sum = uint32_t(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    kept = uint32_t(_mm_cvtsi128_si32(counts) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts)));
#else
    sum = kept = 0;
    for (int i = 0; i < 256; ++i) {
        sum += freq[i] & mask[i];
        kept += mask[i] & 1;
    }
#endif
}

} // namespace

// DecodeMasked for the order-0 context with all its symbols: the total comes from the counts by
// symbol, and the search for the symbol stops where it is found, mostly early as the states are
// sorted by count.
template <class C>
bool ModelH::Impl::DecodeRoot(Context* c, C& rc)
{
    uint32_t hiCnt = 0, unmasked = 0;
    SumUnmasked(rootFreq, charMask, hiCnt, unmasked);
    if (int(unmasked) != 256 - numMasked)
        return false;
    // No escape estimate here: an escape from order 0 is no symbol, its share of the total is 1.
    const uint32_t scale = hiCnt + 1;
    if (!rc.Scale(scale) || !rc.Below(scale))
        return false;
    if (!rc.Below(hiCnt))
        return false; // an escape from order 0: no valid stream has one
    State* s = Stats(c);
    uint32_t acc = 0;
    for (State* p = s; p != s + 256; ++p) {
        acc += p->freq & charMask[p->symbol];
        if (rc.Below(acc)) {
            if (!rc.Take(acc - p->freq, acc))
                return false;
            RaiseAfterEscape(c, p);
            return true;
        }
    }
    return false; // the counts disagree with the total: not a model this decoder built
}

void ModelH::Impl::RaiseAfterEscape(Context* c, State* p)
{
    foundState = p;
    p->freq = uint8_t(p->freq + 4);
    c->summFreq = uint16_t(c->summFreq + 4);
    CountRoot(c, p, 4);
    if (p->freq > kMaxFreq)
        Rescale(c);
    runLength = initRL;
}

// Halves the counts of a context (less so at the highest order), drops the symbols that fall to
// zero and moves the found symbol to the front.
void ModelH::Impl::Rescale(Context* c)
{
    int oldStats = c->numStats, i = c->numStats - 1;
    State* stats = Stats(c);
    for (State* p = foundState; p != stats; --p)
        std::swap(p[0], p[-1]);
    stats->freq = uint8_t(stats->freq + 4);
    c->summFreq = uint16_t(c->summFreq + 4);
    int escFreq = c->summFreq - stats->freq;
    int adder = orderFall != 0;
    stats->freq = uint8_t((stats->freq + adder) >> 1);
    c->summFreq = stats->freq;
    State* p = stats;
    do {
        ++p;
        escFreq -= p->freq;
        p->freq = uint8_t((p->freq + adder) >> 1);
        c->summFreq = uint16_t(c->summFreq + p->freq);
        if (p[0].freq > p[-1].freq) {
            State tmp = *p;
            State* q = p;
            do {
                q[0] = q[-1];
            } while (--q != stats && tmp.freq > q[-1].freq);
            *q = tmp;
        }
    } while (--i);
    if (p->freq == 0) {
        do {
            ++i;
        } while ((--p)->freq == 0);
        escFreq += i;
        c->numStats = uint16_t(c->numStats - i);
        if (c->numStats == 1) {
            State tmp = *stats;
            do {
                tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            heap.FreeUnits(c->stats, (oldStats + 1) >> 1);
            foundState = OneState(c);
            *foundState = tmp;
            return;
        }
    }
    escFreq -= escFreq >> 1;
    c->summFreq = uint16_t(c->summFreq + escFreq);
    int n0 = (oldStats + 1) >> 1, n1 = (c->numStats + 1) >> 1;
    if (n0 != n1)
        c->stats = heap.ShrinkUnits(c->stats, n0, n1);
    foundState = Stats(c);
    if (!c->suffix)
        RecountRoot(c);
}

State* ModelH::Impl::Find(Context* c, uint8_t symbol)
{
    if (c->numStats == 1)
        return OneState(c)->symbol == symbol ? OneState(c) : nullptr;
    State* p = Stats(c);
    State* const end = p + c->numStats;
    // A young model searches here for nearly every symbol, mostly some states in: a pointer
    // loop takes the fewest instructions a state.
    for (; p != end; ++p)
        if (p->symbol == symbol)
            return p;
    return nullptr;
}

// Builds the contexts of the orders between the one the symbol was found in and the highest,
// each a binary context for the symbol that followed; null when memory runs out.
Context* ModelH::Impl::CreateSuccessors(bool skip, State* p1)
{
    Context* pc = minContext;
    uint32_t upBranch = foundState->Successor();
    State* chain[kMaxOrder + 1];
    int n = 0;
    if (!skip)
        chain[n++] = foundState;
    if (pc->suffix) {
        State* p;
        pc = Ctx(pc->suffix);
        p = p1 ? p1 : Find(pc, foundState->symbol);
        for (;;) {
            if (!p)
                return nullptr;
            if (p->Successor() != upBranch) {
                pc = Ctx(p->Successor());
                break;
            }
            if (n > kMaxOrder)
                return nullptr;
            chain[n++] = p;
            if (!pc->suffix)
                break;
            pc = Ctx(pc->suffix);
            p = Find(pc, foundState->symbol);
        }
    }
    if (n == 0)
        return pc;
    State up;
    up.symbol = heap.Base()[upBranch];
    up.SetSuccessor(upBranch + 1);
    if (pc->numStats != 1) {
        if (Off(pc) <= heap.text)
            return nullptr;
        State* p = Find(pc, up.symbol);
        if (!p)
            return nullptr;
        uint32_t cf = p->freq - 1u;
        uint32_t s0 = pc->summFreq - pc->numStats - cf;
        if (s0 == 0)
            return nullptr; // no model the packer had: its counts always leave room for escapes
        up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
        up.freq = OneState(pc)->freq;
    }
    do {
        uint32_t child = heap.AllocContext();
        if (!child)
            return nullptr;
        Context* c = Ctx(child);
        c->numStats = 1;
        *OneState(c) = up;
        c->suffix = Off(pc);
        chain[--n]->SetSuccessor(child);
        pc = c;
    } while (n);
    return pc;
}

// Learns the symbol just decoded in every context from the highest order down to where it was
// found. False when memory ran out and the model had to start over.
inline bool ModelH::Impl::UpdateModel()
{
    State fs = *foundState;
    State* p = nullptr;
    if (fs.freq < kMaxFreq / 4 && minContext->suffix) {
        Context* pc = Ctx(minContext->suffix);
        if (pc->numStats != 1) {
            p = Stats(pc);
            if (p->symbol != fs.symbol) {
                p = Find(pc, fs.symbol);
                if (!p)
                    return false;
                if (p[0].freq >= p[-1].freq) {
                    std::swap(p[0], p[-1]);
                    --p;
                }
            }
            if (p->freq < kMaxFreq - 9) {
                p->freq = uint8_t(p->freq + 2);
                pc->summFreq = uint16_t(pc->summFreq + 2);
                CountRoot(pc, p, 2);
            }
        } else {
            p = OneState(pc);
            p->freq = uint8_t(p->freq + (p->freq < 32));
        }
    }
    if (!orderFall) {
        Context* next = CreateSuccessors(true, p);
        foundState->SetSuccessor(next ? Off(next) : 0);
        if (!next)
            return false;
        minContext = maxContext = next;
        return true;
    }
    heap.Base()[heap.text++] = fs.symbol;
    uint32_t successor = heap.text;
    if (heap.text >= heap.unitsStart)
        return false;
    if (fs.Successor()) {
        if (fs.Successor() <= heap.text) {
            Context* made = CreateSuccessors(false, p);
            if (!made)
                return false;
            fs.SetSuccessor(Off(made));
        }
        if (!--orderFall) {
            successor = fs.Successor();
            heap.text -= (maxContext != minContext);
        }
    } else {
        foundState->SetSuccessor(successor);
        fs.SetSuccessor(Off(minContext));
    }
    PrefetchStats(fs.Successor());
    uint32_t ns = minContext->numStats;
    // A binary context keeps its symbol where the count sum would be, and the encoder reads those
    // two bytes as the sum all the same.
    uint32_t summ = ns != 1 ? minContext->summFreq : OneState(minContext)->symbol | (OneState(minContext)->freq << 8);
    uint32_t s0 = summ - ns - (fs.freq - 1u);
    for (Context* pc = maxContext; pc != minContext; pc = Ctx(pc->suffix)) {
        uint32_t ns1 = pc->numStats;
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                pc->stats = heap.ExpandUnits(pc->stats, int(ns1 >> 1));
                if (!pc->stats)
                    return false;
            }
            pc->summFreq = uint16_t(pc->summFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1)));
        } else {
            uint32_t block = heap.AllocUnits(1);
            if (!block)
                return false;
            State* q = heap.At<State>(block);
            *q = *OneState(pc);
            pc->stats = block;
            if (q->freq < kMaxFreq / 4 - 1)
                q->freq = uint8_t(q->freq * 2);
            else
                q->freq = kMaxFreq - 4;
            pc->summFreq = uint16_t(q->freq + initEsc + (ns > 3));
        }
        uint32_t cf = 2 * fs.freq * (pc->summFreq + 6u);
        uint32_t sf = s0 + pc->summFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            pc->summFreq = uint16_t(pc->summFreq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            pc->summFreq = uint16_t(pc->summFreq + cf);
        }
        State* added = Stats(pc) + ns1;
        added->SetSuccessor(successor);
        added->symbol = fs.symbol;
        added->freq = uint8_t(cf);
        pc->numStats = uint16_t(ns1 + 1);
    }
    maxContext = minContext = Ctx(fs.Successor());
    return true;
}

template <class C>
int ModelH::Impl::Decode(C& rc)
{
    Context* c = minContext;
    if (!(c->numStats != 1 ? DecodeFirst(c, rc) : DecodeBinary(c, rc)))
        return -1;
    while (!foundState) {
        rc.Normalize();
        do {
            ++orderFall;
            if (!c->suffix)
                return -1; // an escape from the order-0 context: no valid stream has one
            c = Ctx(c->suffix);
        } while (c->numStats == numMasked);
        minContext = c;
        if (!DecodeMasked(c, rc))
            return -1;
    }
    int symbol = foundState->symbol;
    uint32_t next = foundState->Successor();
    if (!orderFall && next > heap.text) {
        minContext = maxContext = Ctx(next);
    } else {
        if (next > heap.text)
            __builtin_prefetch(Ctx(next)); // the next symbol's context, loaded during the update
        if (!UpdateModel()) {
            ++restarts;
            Restart();
        }
    }
    rc.Normalize();
    return symbol;
}

ModelH::ModelH() : m_(std::make_unique<Impl>()) {}
ModelH::~ModelH() = default;

bool ModelH::Reset(uint32_t memBytes, int maxOrder)
{
    m_->ready = false;
    if (maxOrder < 2 || maxOrder > kMaxOrder || memBytes < kMinMemory || memBytes > UINT32_MAX - 64)
        return false;
    if (!m_->heap.Allocate(memBytes))
        return false;
    m_->Start(maxOrder);
    m_->restarts = 0;
    m_->ready = true;
    return true;
}

template <class C>
int ModelH::Impl::DecodeOne(C& rc)
{
    if (!ready)
        return -1;
    int symbol = Decode(rc);
    if (symbol < 0)
        ready = false;
    return symbol;
}

template <class C>
int ModelH::Impl::Run(C& rc, uint8_t* out, size_t room, int stop, size_t& produced)
{
    produced = 0;
    if (!ready)
        return -1;
    while (produced < room) {
        int symbol = Decode(rc);
        if (symbol < 0) {
            ready = false;
            return -1;
        }
        if (symbol == stop || rc.Overrun())
            return symbol;
        out[produced++] = uint8_t(symbol);
    }
    return kRoomFilled;
}

int ModelH::Decode(RangeDecoder& coder) { return m_->DecodeOne(coder); }

int ModelH::Decode(SevenZipRangeDecoder& coder) { return m_->DecodeOne(coder); }

int ModelH::DecodeRun(RangeDecoder& coder, uint8_t* out, size_t room, int stop, size_t& produced)
{
    return m_->Run(coder, out, room, stop, produced);
}

int ModelH::DecodeRun(SevenZipRangeDecoder& coder, uint8_t* out, size_t room, int stop, size_t& produced)
{
    return m_->Run(coder, out, room, stop, produced);
}

void ModelH::Stop() { m_->ready = false; }

uint32_t ModelH::Restarts() const { return m_->restarts; }

bool ModelH::Ready() const { return m_->ready; }

} // namespace unrar::ppmd
