// The decoder kept from entry to entry: which entries may go on in the window of the ones
// before, when memory is reused or let go, and what happens when a decoder is not built in.
#include <gtest/gtest.h>

#include <vector>

#include "libs/unrar/UnpackChain.h"
#include "libs/unrar/unrar.h"

namespace {

using unrar::Algorithm;
using unrar::Plan;
using unrar::UnpackChain;
using unrar::Unpacker;

struct Made {
    Algorithm algo;
    uint64_t dict;
};
std::vector<Made> gMade;
std::vector<bool> gBegun; // the solid argument of each Begin
int gAlive = 0, gMostAlive = 0;
bool gV20Missing = true;

class Counted : public Unpacker {
public:
    Counted() { gMostAlive = std::max(gMostAlive, ++gAlive); }
    ~Counted() override { --gAlive; }
    int Begin(unrar::Source*, uint64_t, bool solid) override
    {
        gBegun.push_back(solid);
        return 0;
    }
    int Next(const uint8_t*&, size_t& len, bool& end) override
    {
        len = 0;
        end = true;
        return 0;
    }
};

std::unique_ptr<Unpacker> FakeMaker(Algorithm algo, uint64_t dict, int& error)
{
    error = 0;
    if (algo == Algorithm::V20 && gV20Missing) {
        error = ERAR_UNKNOWN_FORMAT;
        return nullptr;
    }
    gMade.push_back({algo, dict});
    return std::make_unique<Counted>();
}

Plan P(Algorithm a, uint64_t dict) { return Plan{a, dict}; }

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMade.clear();
        gBegun.clear();
        gAlive = gMostAlive = 0;
        gV20Missing = true;
    }
    int Start(const Plan& p, bool solid)
    {
        Unpacker* u = nullptr;
        int r = chain.Start(p, solid, nullptr, 100, u);
        EXPECT_EQ(r == 0, u != nullptr);
        return r;
    }
    UnpackChain chain{&FakeMaker};
};

TEST_F(Chain, SolidEntriesGoOnOnlyAfterAWholeDecode)
{
    // The first entry starts afresh even when flagged solid.
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), true), 0);
    chain.Finished();
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), true), 0);
    EXPECT_EQ(gBegun, (std::vector<bool>{false, true}));
    // A failure breaks the chain for the solid entries after it, not for a fresh one.
    chain.Break();
    EXPECT_TRUE(chain.Broken());
    EXPECT_EQ(Start(P(Algorithm::V29, 1 << 20), true), ERAR_BAD_DATA);
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), false), 0);
    chain.Finished();
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), true), 0);
    // A solid entry cannot change algorithm or need a larger window than the chain has.
    chain.Finished();
    EXPECT_EQ(Start(P(Algorithm::V50, 1 << 20), true), ERAR_BAD_DATA);
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), false), 0);
    chain.Finished();
    EXPECT_EQ(Start(P(Algorithm::V29, 4 << 20), true), ERAR_BAD_DATA);
    EXPECT_EQ(gMade.size(), 1u) << "one window served every entry; the refused ones made nothing";
}

TEST_F(Chain, MemoryIsReusedWhenItFitsAndLetGoBeforeALargerWindow)
{
    ASSERT_EQ(Start(P(Algorithm::V50, 4 << 20), false), 0);
    chain.Finished();
    ASSERT_EQ(Start(P(Algorithm::V50, 1 << 20), false), 0);
    chain.Finished();
    EXPECT_EQ(gMade.size(), 1u) << "a smaller window fits in the one there is";
    ASSERT_EQ(Start(P(Algorithm::V50, 64 << 20), false), 0);
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), false), 0);
    EXPECT_EQ(gMade.size(), 3u);
    EXPECT_EQ(gMostAlive, 1) << "one window at a time";
}

TEST_F(Chain, ADecoderNotBuiltInIsAnUnknownFormatAndBreaksTheChain)
{
    ASSERT_EQ(Start(P(Algorithm::V29, 1 << 20), false), 0);
    chain.Finished();
    EXPECT_EQ(Start(P(Algorithm::V20, 1 << 20), false), ERAR_UNKNOWN_FORMAT);
    EXPECT_EQ(Start(P(Algorithm::V29, 1 << 20), true), ERAR_BAD_DATA);
    gV20Missing = false;
    ASSERT_EQ(Start(P(Algorithm::V20, 1 << 20), false), 0);
}

} // namespace
