/*
 * Pairs a list of records, ordered by use, with a hash index from a pair's bits to its list node,
 * both guarded by one mutex. A hit moves its node to the front; a miss builds the record, enters
 * it in both and drops the back node once over capacity.
 */
#include "record_cache.hpp"

#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qel {
namespace {

struct PairBits {
    std::uint64_t a;
    std::uint64_t b;
    bool operator==(const PairBits& other) const { return a == other.a && b == other.b; }
};

// By bits, a NaN finds its own entry again, while 0.0 and -0.0 get one each.
PairBits bits_of(double a, double b) {
    PairBits key;
    std::memcpy(&key.a, &a, sizeof a);
    std::memcpy(&key.b, &b, sizeof b);
    return key;
}

struct PairHash {
    std::size_t operator()(const PairBits& k) const {
        return static_cast<std::size_t>(k.a * 0x9e3779b97f4a7c15ULL ^ (k.b + 0x632be59bd9b4e019ULL + (k.a >> 7)));
    }
};

// Most recently used first.
using Entry = std::pair<PairBits, std::shared_ptr<const QEL>>;

struct Cache {
    std::mutex mutex;
    std::list<Entry> order;
    std::unordered_map<PairBits, std::list<Entry>::iterator, PairHash> index;
};

// Never destroyed: records may be in use while the process exits.
Cache& cache() {
    static Cache* const instance = new Cache;
    return *instance;
}

}  // namespace

std::shared_ptr<const QEL> standard_record(double a, double b) {
    Cache& c = cache();
    const PairBits key = bits_of(a, b);
    const std::lock_guard<std::mutex> lock(c.mutex);
    if (const auto found = c.index.find(key); found != c.index.end()) {
        // splice relinks the node in place, so the iterator kept in the index stays valid.
        c.order.splice(c.order.begin(), c.order, found->second);
        return found->second->second;
    }
    // Built under the lock: threads asking at once for the same new pair share one record, and
    // other callers wait.
    auto record = std::make_shared<const QEL>(a, b, 0.0, 1.0, 0);
    c.order.emplace_front(key, record);
    c.index.emplace(key, c.order.begin());
    if (c.order.size() > record_cache_capacity) {
        // The index goes first, since its key is read from the node about to be popped. Callers'
        // shared_ptrs keep an evicted record alive.
        c.index.erase(c.order.back().first);
        c.order.pop_back();
    }
    return record;
}

}  // namespace qel
