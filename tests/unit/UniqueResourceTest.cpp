#include "UniqueResource.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every value a stand-in owner gives back, in order.
std::vector<int> released;

// A kind of resource shaped like kernel handles: two values hold nothing.
struct CountingTraits {
    using Value = int;
    static Value invalid() noexcept { return 0; }
    static bool isValid(Value value) noexcept { return value != 0 && value != -1; }
    static void release(Value value) noexcept { released.push_back(value); }
};
using Owner = UniqueResource<CountingTraits>;

struct OwnershipCase {
    const char* what;
    void (*run)();
    std::vector<int> released;
};

const OwnershipCase ownershipCases[] = {
    {"an owner gives back what it holds when it ends", [] { const Owner owner(7); }, {7}},
    {"an owner of either empty value gives back nothing",
     [] {
         const Owner none;
         const Owner zero(0);
         const Owner minusOne(-1);
         EXPECT_FALSE(none);
         EXPECT_FALSE(zero);
         EXPECT_FALSE(minusOne);
     },
     {}},
    {"reset gives back the old value at once and the new one at the end",
     [] {
         Owner owner(7);
         owner.reset(8);
         EXPECT_EQ(released, std::vector<int>{7});
     },
     {7, 8}},
    {"reset to the value held gives back nothing then",
     [] {
         Owner owner(7);
         owner.reset(7);
         EXPECT_TRUE(released.empty());
     },
     {7}},
    {"reset to an empty value leaves the owner empty",
     [] {
         Owner owner(7);
         owner.reset(-1);
         EXPECT_FALSE(owner);
     },
     {7}},
    {"a released value is handed over, not given back",
     [] {
         Owner owner(7);
         EXPECT_EQ(owner.release(), 7);
         EXPECT_FALSE(owner);
     },
     {}},
    {"put gives back the old value at once and owns what is written through it",
     [] {
         Owner owner(7);
         int* const out = owner.put();
         EXPECT_EQ(released, std::vector<int>{7});
         EXPECT_FALSE(owner);
         *out = 8;
         EXPECT_EQ(owner.get(), 8);
     },
     {7, 8}},
    {"put on an empty owner gives back nothing",
     [] {
         Owner owner(-1);
         *owner.put() = 0;
         EXPECT_FALSE(owner);
     },
     {}},
    {"a move leaves the source empty",
     [] {
         Owner source(7);
         const Owner target(std::move(source));
         EXPECT_FALSE(source);
         EXPECT_EQ(target.get(), 7);
     },
     {7}},
    {"a move assignment gives back what the target held",
     [] {
         Owner source(7);
         Owner target(8);
         target = std::move(source);
         EXPECT_EQ(released, std::vector<int>{8});
         EXPECT_FALSE(source);
     },
     {8, 7}},
    {"a move onto itself keeps the value",
     [] {
         Owner owner(7);
         Owner& same = owner;
         owner = std::move(same);
         EXPECT_EQ(owner.get(), 7);
     },
     {7}},
};

} // namespace

TEST(UniqueResource, GivesBackEachValueItHoldsOnceAndNoEmptyValue) {
    for (const OwnershipCase& c : ownershipCases) {
        released.clear();
        c.run();
        EXPECT_EQ(released, c.released) << c.what;
    }
}
