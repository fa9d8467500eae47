#include "tools/wesk-panel/io/did_you_mean.h"

#include <algorithm>

namespace wesk::panel_tool {

namespace {

// The edits that turn one word into the other (Levenshtein).
std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string did_you_mean(std::string_view word, const std::vector<std::string>& known) {
    // Near: a few letters apart, or one the beginning of the other ("--anim", "--output").
    // Of two as near, the one that shares the longer beginning.
    std::string best;
    std::size_t best_distance = (word.size() >= 6 ? 3 : 2) + 1;
    std::size_t best_shared = 0;
    const auto shared = [&](std::string_view k) {
        std::size_t n = 0;
        while (n < k.size() && n < word.size() && k[n] == word[n]) ++n;
        return n;
    };
    for (const auto& k : known) {
        const std::string_view shorter = k.size() < word.size() ? std::string_view(k) : word;
        const std::string_view longer = k.size() < word.size() ? word : std::string_view(k);
        const bool prefix = shorter.size() >= 5 && longer.starts_with(shorter);
        const std::size_t d = prefix ? 1 : distance(word, k);
        if (d < best_distance || (d == best_distance && !best.empty() && shared(k) > best_shared)) {
            best = k;
            best_distance = d;
            best_shared = shared(k);
        }
    }
    return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

}  // namespace wesk::panel_tool
