/*
 * Decodes the compressed entries of an archive set in order and judges each by the size and
 * checksum in its header. DecodeSet drives the rest: it takes algorithm and dictionary from the
 * header, makes or keeps a decoder, lets DecodeEntry run it, and has MatchesHeader check the
 * totals. The decoder carries the window from one solid entry to the next, so order matters and a
 * failure spoils what follows in the chain.
 */
#include "tests/libs/unrar/unpack/CorpusEntries.h"

#include <algorithm>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/Checksum.h"
#include "libs/unrar/unrar.h"

namespace unpacktest {

using unrar::Algorithm;
using unrar::Entry;
using unrar::Format;

bool AlgorithmOf(const Entry& e, Format format, Algorithm& algo)
{
    if (e.stored())
        return false;
    if (format == Format::Rar5) {
        switch (e.compInfo & 0x3f) {
        case 0: algo = Algorithm::V50; return true;
        case 1: algo = Algorithm::V70; return true;
        default: return false;
        }
    }
    // Versions fall into ranges: 26 goes to V20 and 36 still to V29, while 37 is refused.
    if (e.unpVer < 20)
        algo = Algorithm::V15;
    else if (e.unpVer < 29)
        algo = Algorithm::V20;
    else if (e.unpVer <= 36)
        algo = Algorithm::V29;
    else
        return false;
    return true;
}

uint64_t DictionaryOf(const Entry& e, Format format)
{
    if (format == Format::Rar5) {
        bool v70 = (e.compInfo & 0x3f) == 1;
        // A field of 3 gives 1 MiB. The shift is done in 64 bits because a field of 15 already
        // gives 4 GiB.
        uint64_t base = uint64_t(0x20000) << ((e.compInfo >> 10) & (v70 ? 0x1f : 0x0f));
        // V70 adds thirty-seconds of the base: 1 MiB with a field of 16 becomes 1.5 MiB.
        if (v70)
            base += base / 32 * ((e.compInfo >> 15) & 0x1f);
        return base;
    }
    if (e.unpVer < 20)
        return 0x10000;
    // Three flag bits double 64 KiB: 0 keeps it and 6 gives 4 MiB.
    return uint64_t(0x10000) << ((e.rar4Flags >> 5) & 7);
}

int MemorySource::Read(void* buf, size_t len, size_t& got)
{
    got = std::min({len, chunk_, bytes_.size() - at_});
    if (got)
        memcpy(buf, bytes_.data() + at_, got);
    at_ += got;
    return 0;
}

std::unique_ptr<unrar::Unpacker> DefaultMaker(Algorithm algo, uint64_t dictSize)
{
    int error = 0;
    return unrar::MakeUnpacker(algo, dictSize, error);
}

Decoded DecodeEntry(unrar::Unpacker& u, unrar::Source& src, uint64_t unpSize, bool solid, bool wantBlake)
{
    Decoded d;
    std::unique_ptr<unrar::Blake2sp> blake;
    if (wantBlake)
        blake = std::make_unique<unrar::Blake2sp>();
    d.code = u.Begin(&src, unpSize, solid);
    while (d.code == 0) {
        const uint8_t* data = nullptr;
        size_t len = 0;
        bool end = false;
        d.code = u.Next(data, len, end);
        // The call that reports the end adds nothing to the totals.
        if (d.code || end)
            break;
        d.crc = unrar::Crc32(d.crc, data, len);
        if (blake)
            blake->Update(data, len);
        d.size += len;
        d.largestBlock = std::max(d.largestBlock, len);
        if (unpSize != unrar::kUnknownSize && d.size > unpSize) {
            d.code = ERAR_BAD_DATA; // more than the entry holds: a decoder fault
            break;
        }
    }
    if (blake)
        blake->Final(d.blake);
    return d;
}

bool MatchesHeader(const Decoded& d, const Entry& e)
{
    if (!e.unpSizeUnknown && d.size != e.unpSize)
        return false;
    if (e.hasCrc && d.crc != e.crc)
        return false;
    if (e.hasBlake && memcmp(d.blake, e.blake, 32) != 0)
        return false;
    // With no checksum in the header, a matching size alone does not count as a match.
    return e.hasCrc || e.hasBlake;
}

SetOutcome DecodeSet(const std::string& firstVolume, const std::function<bool(Algorithm)>& want, const Maker& make)
{
    SetOutcome out;
    unrar::Archive arc;
    if ((out.walkError = arc.Open(firstVolume)))
        return out;
    std::unique_ptr<unrar::Unpacker> chain; // the decoder a solid entry continues with
    Algorithm chainAlgo = Algorithm::V50;
    bool chainLost = false; // a solid entry cannot be decoded: neither can the ones after it
    for (uint64_t i = 0;; ++i) {
        int r = arc.Fetch(i);
        if (r) {
            out.walkError = r == ERAR_END_ARCHIVE ? 0 : r;
            return out;
        }
        Entry& e = arc.At(i);
        if (e.kind != unrar::Kind::File)
            continue;
        if (e.stored())
            continue; // stored data does not pass through the window
        Algorithm algo;
        if (!AlgorithmOf(e, arc.format, algo) || !want(algo)) {
            // The entry gets no outcome, but later solid entries would need its window, so they
            // are marked unreached until a non-solid one starts afresh.
            chain.reset();
            chainLost = true;
            continue;
        }
        if (!e.solid) {
            chain.reset();
            chainLost = false;
        }
        EntryOutcome o;
        o.name = e.name;
        o.algo = algo;
        if (e.encrypted) {
            chain.reset();
            chainLost = true;
            continue;
        }
        if (e.solid && (chainLost || (chain && chainAlgo != algo))) {
            o.reached = false;
            out.entries.push_back(o);
            continue;
        }
        // A solid entry with no decoder before it and nothing lost, as after stored entries only,
        // starts its own and is begun as non-solid.
        bool continues = e.solid && chain;
        if (!continues) {
            chain = make(algo, DictionaryOf(e, arc.format));
            chainAlgo = algo;
            if (!chain) {
                o.code = ERAR_UNKNOWN_FORMAT;
                out.entries.push_back(o);
                chainLost = true;
                continue;
            }
        }
        PackedSource src(arc, i);
        Decoded d = DecodeEntry(*chain, src, e.unpSizeUnknown ? unrar::kUnknownSize : e.unpSize, continues, e.hasBlake);
        Entry& done = arc.At(i); // complete now: the last part's checksum is known
        // The decoder's own error comes first; the header is compared only when decoding ended
        // cleanly.
        o.code = d.code ? d.code : MatchesHeader(d, done) ? 0 : ERAR_BAD_DATA;
        if (o.code)
            chainLost = true;
        out.entries.push_back(o);
    }
}

} // namespace unpacktest
