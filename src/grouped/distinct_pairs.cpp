#include "distinct_pairs.hpp"

#include <cstring>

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
// slots hold a group number plus one, 0 for empty.
class PairTable {
public:
    std::int32_t find_or_add(double a, double b, PairGroups& groups) {
        const std::uint64_t ka = bits(a);
        const std::uint64_t kb = bits(b);
        for (std::size_t i = mix(ka, kb) & mask_;; i = (i + 1) & mask_) {
            const std::int32_t slot = slots_[i];
            if (slot == 0) {
                const auto g = static_cast<std::int32_t>(groups.a.size());
                groups.a.push_back(a);
                groups.b.push_back(b);
                slots_[i] = g + 1;
                if (2 * groups.a.size() > slots_.size()) {
                    grow(groups);
                }
                return g;
            }
            if (bits(groups.a[slot - 1]) == ka && bits(groups.b[slot - 1]) == kb) {
                return slot - 1;
            }
        }
    }

private:
    void grow(const PairGroups& groups) {
        slots_.assign(2 * slots_.size(), 0);
        mask_ = slots_.size() - 1;
        for (std::size_t g = 0; g < groups.a.size(); ++g) {
            std::size_t i = mix(bits(groups.a[g]), bits(groups.b[g])) & mask_;
            while (slots_[i] != 0) {
                i = (i + 1) & mask_;
            }
            slots_[i] = static_cast<std::int32_t>(g + 1);
        }
    }

    std::vector<std::int32_t> slots_ = std::vector<std::int32_t>(64, 0);
    std::size_t mask_ = 63;
};

}  // namespace

PairGroups group_distinct_pairs(std::int64_t n, const StridedValues& a, const StridedValues& b) {
    PairGroups groups;
    groups.group.resize(static_cast<std::size_t>(n));
    PairTable table;
    std::int32_t previous = -1;
    for (std::int64_t i = 0; i < n; ++i) {
        const double ai = a[i];
        const double bi = b[i];
        if (previous >= 0 && bits(ai) == bits(groups.a[previous]) && bits(bi) == bits(groups.b[previous])) {
            groups.group[i] = previous;
            continue;
        }
        previous = table.find_or_add(ai, bi, groups);
        groups.group[i] = previous;
    }
    // Counting sort of the elements by group.
    const std::size_t count = groups.a.size();
    groups.start.assign(count + 1, 0);
    for (const std::int32_t g : groups.group) {
        ++groups.start[g + 1];
    }
    for (std::size_t g = 0; g < count; ++g) {
        groups.start[g + 1] += groups.start[g];
    }
    std::vector<std::int64_t> next(groups.start.begin(), groups.start.end() - 1);
    groups.order.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        groups.order[next[groups.group[i]]++] = i;
    }
    return groups;
}

}  // namespace qel
