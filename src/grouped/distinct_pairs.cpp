#include "distinct_pairs.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace qel {
namespace {

std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t x = a ^ (b * 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Open addressing with linear probing, kept at most half full by doubling:
// slots hold a group number plus one, 0 for empty.  A group's pair is read
// from its first element, so the table keeps no copy of the pairs.
class PairTable {
public:
    PairTable(const StridedValues& a, const StridedValues& b) : a_(a), b_(b) {}

    std::int32_t find_or_add(std::int64_t i) {
        const std::uint64_t ka = bits(a_[i]);
        const std::uint64_t kb = bits(b_[i]);
        for (std::size_t s = mix(ka, kb) & mask_;; s = (s + 1) & mask_) {
            const std::int32_t slot = slots_[s];
            if (slot == 0) {
                if (firsts_.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
                    throw std::length_error("more than 2147483647 distinct (a, b) pairs in one call");
                }
                const auto g = static_cast<std::int32_t>(firsts_.size());
                firsts_.push_back(i);
                slots_[s] = g + 1;
                if (2 * firsts_.size() > slots_.size()) {
                    grow();
                }
                return g;
            }
            const std::int64_t f = firsts_[static_cast<std::size_t>(slot - 1)];
            if (bits(a_[f]) == ka && bits(b_[f]) == kb) {
                return slot - 1;
            }
        }
    }

    std::size_t count() const { return firsts_.size(); }

private:
    void grow() {
        slots_.assign(2 * slots_.size(), 0);
        mask_ = slots_.size() - 1;
        for (std::size_t g = 0; g < firsts_.size(); ++g) {
            const std::int64_t f = firsts_[g];
            std::size_t s = mix(bits(a_[f]), bits(b_[f])) & mask_;
            while (slots_[s] != 0) {
                s = (s + 1) & mask_;
            }
            slots_[s] = static_cast<std::int32_t>(g + 1);
        }
    }

    StridedValues a_;
    StridedValues b_;
    std::vector<std::int64_t> firsts_;
    std::vector<std::int32_t> slots_ = std::vector<std::int32_t>(64, 0);
    std::size_t mask_ = 63;
};

}  // namespace

PairGroups group_distinct_pairs(std::int64_t n, const StridedValues& a, const StridedValues& b) {
    PairGroups groups;
    groups.group.resize(static_cast<std::size_t>(n));
    std::size_t count = 0;
    {
        // The table goes before the sort allocates.
        PairTable table(a, b);
        std::int32_t previous = -1;
        std::uint64_t previous_a = 0;
        std::uint64_t previous_b = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint64_t ka = bits(a[i]);
            const std::uint64_t kb = bits(b[i]);
            if (previous < 0 || ka != previous_a || kb != previous_b) {
                previous = table.find_or_add(i);
                previous_a = ka;
                previous_b = kb;
            }
            groups.group[i] = previous;
        }
        count = table.count();
    }
    // Counting sort of the elements by group: start[g + 1] counts group g,
    // then its running sum is each group's first place; filling moves
    // start[g] on to the place after group g, and one shift puts it back.
    groups.start.assign(count + 1, 0);
    for (const std::int32_t g : groups.group) {
        ++groups.start[g + 1];
    }
    for (std::size_t g = 0; g < count; ++g) {
        groups.start[g + 1] += groups.start[g];
    }
    groups.order.resize(static_cast<std::size_t>(n));
    std::int64_t* const place = groups.start.data();
    for (std::int64_t i = 0; i < n; ++i) {
        groups.order[place[groups.group[i]]++] = i;
    }
    for (std::size_t g = count; g-- > 1;) {
        groups.start[g] = groups.start[g - 1];
    }
    groups.start[0] = 0;
    return groups;
}

}  // namespace qel
