/*
 * Decodes the PPM blocks of a RAR 2.9 stream into a byte vector, and makes the text and 7z
 * archives for checking the model. A block header may rebuild the model and change the escape
 * byte; then the model yields symbols, where plain ones are output and the escape byte brings a
 * command that copies earlier output, opens another block or ends the file. Model, escape byte and
 * output carry over between runs, so a solid chain needs one object and one vector, in order.
 */
#include "tests/libs/unrar/unpack/ppmd/PpmdSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <random>

#include "libs/unrar/Bytes.h"

namespace ppmdtest {

const char* EndName(End e)
{
    switch (e) {
    case End::Complete: return "complete";
    case End::LeavesPpm: return "leaves PPM mode";
    case End::Filter: return "filter";
    case End::Bad: return "refused";
    }
    return "?";
}

End PpmMode::Run(unrar::BitReader& in, uint64_t size, std::vector<uint8_t>& out, bool solid)
{
    End end = Decode(in, size, out, solid);
    // Stored for every outcome, so a refused stream also shows how far it was read.
    consumedBits = in.Position();
    return end;
}

End PpmMode::Decode(unrar::BitReader& in, uint64_t size, std::vector<uint8_t>& out, bool solid)
{
    if (!solid) {
        out.clear();
        esc_ = 2;
    }
    // In a solid run `out` already holds the earlier files, so this entry's size counts from here.
    const uint64_t start = out.size();
    End header = Header(in);
    if (header != End::Complete)
        return header;
    for (;;) {
        // The packer ends a file in PPM mode with an escape, and a solid run's next file goes
        // on from the model that has seen it; a file at the end of its data may leave it out.
        if (out.size() - start >= size && in.Position() >= packedBits)
            return End::Complete;
        // Taken before each symbol while data is still due, so it stays at the start of the symbol
        // or command that completes the entry.
        if (out.size() - start < size)
            dataEndBits = in.Position();
        int c = model_.DecodeByte(in);
        if (c < 0)
            return End::Bad;
        if (c != esc_) {
            if (out.size() - start >= size)
                return End::Bad;
            out.push_back(uint8_t(c));
            continue;
        }
        int cmd = model_.DecodeByte(in);
        if (out.size() - start >= size && cmd != 2)
            return End::Bad; // more data than the entry holds
        switch (cmd) {
        case -1: return End::Bad;
        case 0:
            if ((header = Header(in)) != End::Complete)
                return header;
            break;
        case 2: return End::Complete;
        case 3: return End::Filter;
        case 4: {
            uint32_t distance = 0;
            for (int i = 0; i < 3; ++i) {
                int b = model_.DecodeByte(in);
                if (b < 0)
                    return End::Bad;
                // Most significant byte first: bytes 0, 1, 0 give 256, and the copy goes back 258.
                distance = (distance << 8) | uint32_t(b);
            }
            int len = model_.DecodeByte(in);
            if (len < 0 || !Copy(out, distance + 2, uint32_t(len) + 32))
                return End::Bad;
            break;
        }
        case 5: {
            int len = model_.DecodeByte(in);
            // Distance 1 repeats the last byte, 4 to 259 times.
            if (len < 0 || !Copy(out, 1, uint32_t(len) + 4))
                return End::Bad;
            break;
        }
        default: out.push_back(uint8_t(esc_)); break; // 1: the escape byte itself
        }
    }
}

End PpmMode::Header(unrar::BitReader& in)
{
    in.AlignByte();
    if (in.Position() >= packedBits)
        return End::Bad;
    // Only peeked, so a block of the other mode keeps its first bits unread.
    uint32_t flags = in.Peek(8);
    if (!(flags & 0x80))
        return End::LeavesPpm;
    in.Skip(8);
    if (flags & 0x20) {
        uint32_t mib = in.Get(8) + 1;
        int order = int(flags & 0x1f) + 1;
        // Orders above 16 go in steps of 3: low bits 0x14 give 21, which becomes 31, and 0x1f
        // gives 64.
        if (order > 16)
            order = 16 + (order - 16) * 3;
        if (!model_.Reset(memoryOverride ? memoryOverride : mib << 20, order))
            return End::Bad;
    } else if (!model_.Ready()) {
        // A header without new parameters goes on with the model of an earlier block, so there
        // must be one.
        return End::Bad;
    }
    if (flags & 0x40)
        esc_ = int(in.Get(8));
    // Comes after the optional bytes, since the range coder's data begins right behind them.
    model_.StartDecoder(in);
    return in.Overrun() ? End::Bad : End::Complete;
}

bool PpmMode::Copy(std::vector<uint8_t>& out, uint32_t distance, uint32_t len)
{
    if (distance > out.size())
        return false;
    // Byte by byte, because a match longer than its distance reads bytes it has just written.
    for (uint32_t i = 0; i < len; ++i)
        out.push_back(out[out.size() - distance]);
    return true;
}

std::string MakeText(size_t size)
{
    // The fixed seed and plain remainders give the same text on each run, so results can be
    // compared.
    std::mt19937 rng(2024);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string w;
        for (int n = 3 + int(rng() % 7); n > 0; --n)
            w.push_back(char('a' + rng() % 26));
        words.push_back(w);
    }
    const char* noise = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
    std::string text;
    while (text.size() < size) {
        // One turn in 50, but about 1700 characters against 7 for a word, so noise makes up most
        // of the text.
        if (rng() % 50 == 0) {
            for (int n = 200 + int(rng() % 3000); n > 0; --n)
                text.push_back(noise[rng() % 64]);
            text.push_back('\n');
        } else {
            text += words[rng() % words.size()];
            text.push_back(" \n,."[rng() % 4]);
        }
    }
    text.resize(size);
    return text;
}

Packed7z Pack7z(const std::string& text)
{
    Packed7z p;
    // libarchive writes into this fixed buffer, so it leaves room for noise that packs badly and
    // for the headers.
    p.archive.resize(text.size() + text.size() / 2 + 65536);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (archive_write_set_format_option(a, "7zip", "compression", "ppmd") != ARCHIVE_OK) {
        archive_write_free(a);
        return p;
    }
    archive_write_open_memory(a, p.archive.data(), p.archive.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "text");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(text.size()));
    archive_write_header(a, e);
    archive_write_data(a, text.data(), text.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    // Only after the close, which writes the end header and so still moves `used`.
    p.archive.resize(used);
    // The end header names the coder (03 04 01: PPMd) and its five property bytes.
    if (used < 32)
        return p;
    // The offset stored at byte 12 counts from the end of the 32-byte signature header. Searching
    // from there keeps packed data from matching by chance.
    uint64_t headerAt = 32 + unrar::Le64(p.archive.data() + 12);
    const uint8_t coder[] = {0x03, 0x04, 0x01, 0x05};
    for (size_t i = size_t(headerAt); i + 9 <= used; ++i) {
        if (memcmp(p.archive.data() + i, coder, sizeof coder) == 0) {
            p.order = p.archive[i + 4];
            p.memory = unrar::Le32(p.archive.data() + i + 5);
            break;
        }
    }
    return p;
}

} // namespace ppmdtest
