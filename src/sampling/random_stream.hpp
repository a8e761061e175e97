#pragma once
// A small, fast random stream for the sampler: xoshiro256++ seeded through
// SplitMix64, with uniform and standard-normal variates.  Each block of
// draws gets its own stream from the key and the block's number, so the
// draws do not depend on how blocks are shared out among threads.

#include <cmath>
#include <cstdint>

namespace qel {

class RandomStream {
public:
    RandomStream(std::uint64_t key0, std::uint64_t key1, std::uint64_t block) {
        std::uint64_t seed = key0 ^ splitmix(key1 ^ splitmix(block + 0x632be59bd9b4e019ULL));
        for (std::uint64_t& word : s_) {
            word = splitmix(seed);
            seed += 0x9e3779b97f4a7c15ULL;
        }
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform on (0, 1): 53 random bits, never exactly 0 or 1.
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

    // A standard normal by the ziggurat method (Marsaglia and Tsang, in
    // Doornik's form with 128 layers): one random word and one comparison
    // for 99% of draws; the rest take the exact wedge or tail test.
    double normal() {
        const ZigguratTable& z = ziggurat();
        for (;;) {
            const std::uint64_t word = next();
            const int i = static_cast<int>(word & 0x7f);
            const double u = 2.0 * ((static_cast<double>(word >> 11) + 0.5) * 0x1p-53) - 1.0;
            if (std::fabs(u) < z.ratio[i]) {
                return u * z.x[i];
            }
            if (i == 0) {
                return normal_tail(u < 0);
            }
            const double x = u * z.x[i];
            const double f0 = std::exp(-0.5 * (z.x[i] * z.x[i] - x * x));
            const double f1 = std::exp(-0.5 * (z.x[i + 1] * z.x[i + 1] - x * x));
            if (f1 + uniform() * (f0 - f1) < 1.0) {
                return x;
            }
        }
    }

private:
    static constexpr int layers = 128;
    static constexpr double tail_start = 3.442619855899;
    static constexpr double layer_area = 9.91256303526217e-3;

    struct ZigguratTable {
        double x[layers + 1];
        double ratio[layers];

        ZigguratTable() {
            double f = std::exp(-0.5 * tail_start * tail_start);
            x[0] = layer_area / f;
            x[1] = tail_start;
            x[layers] = 0.0;
            for (int i = 2; i < layers; ++i) {
                x[i] = std::sqrt(-2.0 * std::log(layer_area / x[i - 1] + f));
                f = std::exp(-0.5 * x[i] * x[i]);
            }
            for (int i = 0; i < layers; ++i) {
                ratio[i] = x[i + 1] / x[i];
            }
        }
    };

    static const ZigguratTable& ziggurat() {
        static const ZigguratTable table;
        return table;
    }

    // Beyond the last layer, by Marsaglia's exponential rejection.
    double normal_tail(bool negative) {
        double x;
        double y;
        do {
            x = std::log(uniform()) / tail_start;
            y = std::log(uniform());
        } while (-2.0 * y < x * x);
        return negative ? x - tail_start : tail_start - x;
    }

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    static std::uint64_t splitmix(std::uint64_t x) {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

    std::uint64_t s_[4];
};

}  // namespace qel
