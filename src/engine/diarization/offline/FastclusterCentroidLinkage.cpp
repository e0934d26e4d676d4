/*
 * Computes the centroid-linkage merge tree of a set of points behind a C function that reports
 * failure as a status code. Every active node but the first remembers its nearest active node of
 * lower id, and a binary heap keyed by that squared distance yields the next pair to merge. A node
 * whose remembered neighbour has since been merged is searched again only when it reaches the top
 * of the heap. Each merge but the last adds a node at the size-weighted mean of its pair. The C
 * function then orders each pair, takes square roots and copies the table out.
 */
#include "engine/diarization/offline/FastclusterCentroidLinkage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace {

// A type of its own lets a distance deep in the search abandon the whole run.
struct CentroidLinkageNanError : std::exception {
    char const* what() const noexcept override { return "NaN distance"; }
};

struct CentroidMerge {
    std::int32_t first;
    std::int32_t second;
    double distance; // squared until the output
};

// Node ids: 0 ... n - 1 the points, n ... 2n - 2 the merges. The active ids form a list in id order, so every
// candidate search meets lower ids first and keeps the first of equal distances.
class CentroidLinkage {
public:
    // Needs at least two points and 2 * count within 32 bits; the C function checks both before it
    // gets here. `data` is kept as a pointer, so it must outlive the object.
    CentroidLinkage(double const* data, std::int32_t count, std::int32_t dimension)
        : data_(data)
        , n_(count)
        , dimension_(dimension)
        , end_(2 * count - 1)
        , centroids_(static_cast<std::size_t>(count - 1) * static_cast<std::size_t>(dimension))
        , sizes_(static_cast<std::size_t>(2 * count - 1), 1)
        , nearest_(static_cast<std::size_t>(2 * count - 1), -1)
        , nearestDistance_(static_cast<std::size_t>(2 * count - 1), std::numeric_limits<double>::infinity())
        , successor_(static_cast<std::size_t>(2 * count), 0)
        , predecessor_(static_cast<std::size_t>(2 * count), 0)
        , active_(static_cast<std::size_t>(2 * count - 1), false)
        , heapPosition_(static_cast<std::size_t>(2 * count - 1), -1)
    {
        for (std::int32_t i = 0; i < n_; ++i) {
            successor_[index(i)] = i + 1 < n_ ? i + 1 : end_;
            predecessor_[index(i)] = i - 1;
            active_[index(i)] = true;
        }
        last_ = n_ - 1;
        merges_.reserve(static_cast<std::size_t>(n_ - 1));
        heap_.reserve(static_cast<std::size_t>(n_ - 1));
    }

    // Good for one call, since it uses up the active list and the heap and moves the merges out.
    // The sizes stay behind for size().
    std::vector<CentroidMerge> run()
    {
        // Point 0 has no lower neighbour and so no heap entry. This first pass measures every pair
        // once, 10 distances for 5 points.
        for (std::int32_t i = 1; i < n_; ++i) {
            searchBelow(i);
        }
        for (std::int32_t i = 1; i < n_; ++i) {
            heapPosition_[index(i)] = static_cast<std::int32_t>(heap_.size());
            heap_.push_back(i);
        }
        // Sifts from the last parent back to the root: with 4 entries, position 1 and then 0.
        for (auto p = static_cast<std::int32_t>(heap_.size()) / 2 - 1; p >= 0; --p) {
            siftDown(p);
        }

        for (std::int32_t i = n_; i <= 2 * n_ - 2; ++i) {
            auto idx1 = heap_.front();
            // A stored distance is never above the true one: merged nodes only leave the set below
            // an id, and new nodes have higher ids. So a top entry whose neighbour is still active
            // is the closest pair, and stale entries further down can wait.
            while (!active_[index(nearest_[index(idx1)])]) {
                searchBelow(idx1);
                // The new search covers a subset of the old candidates, so the key cannot have
                // dropped and sifting down is enough.
                siftDown(heapPosition_[index(idx1)]);
                idx1 = heap_.front();
            }
            auto const idx2 = nearest_[index(idx1)];
            deactivate(idx1);
            deactivate(idx2);
            merges_.push_back({ idx1, idx2, nearestDistance_[index(idx1)] });
            // The last merge leaves no active node to compare with, so it needs no centroid, size
            // or heap entry.
            if (i == 2 * n_ - 2) {
                break;
            }

            auto const size1 = static_cast<double>(sizes_[index(idx1)]);
            auto const size2 = static_cast<double>(sizes_[index(idx2)]);
            auto const* a = vector(idx1);
            auto const* b = vector(idx2);
            auto* merged = centroids_.data() + static_cast<std::size_t>(i - n_) * static_cast<std::size_t>(dimension_);
            for (std::int32_t d = 0; d < dimension_; ++d) {
                // Sizes 2 and 1 at coordinates 3 and 6 give (2 * 3 + 1 * 6) / 3 = 4, the mean of
                // all three points.
                merged[d] = (size1 * a[d] + size2 * b[d]) / (size1 + size2);
            }
            sizes_[index(i)] = sizes_[index(idx1)] + sizes_[index(idx2)];
            // Has to follow the centroid, which the distances read, and the two deactivations, or
            // the new node could pick one of the nodes it replaces.
            searchBelow(i);
            activate(i);

            // The first active node has no lower neighbour and so no heap entry.
            removeFromHeap(idx2 < start_ ? start_ : idx2);
            // The new node takes the slot of idx1, so each merge shrinks the heap by one entry, as
            // it does the active list. Among points 0, 1 and 2, merging 2 with 0 drops the entry
            // of 1, which is now first; merging 2 with 1 drops that of 1 as well, as a merged
            // node.
            replaceInHeap(idx1, i);
        }
        return std::move(merges_);
    }

    std::int32_t size(std::int32_t id) const { return sizes_[index(id)]; }

private:
    static std::size_t index(std::int32_t id) { return static_cast<std::size_t>(id); }

    double const* vector(std::int32_t id) const
    {
        return id < n_ ? data_ + static_cast<std::size_t>(id) * static_cast<std::size_t>(dimension_)
                       : centroids_.data() + static_cast<std::size_t>(id - n_) * static_cast<std::size_t>(dimension_);
    }

    double distance(std::int32_t a, std::int32_t b) const
    {
        auto const* x = vector(a);
        auto const* y = vector(b);
        // Four running sums let the compiler keep the loop in vector registers.
        double s0 = 0;
        double s1 = 0;
        double s2 = 0;
        double s3 = 0;
        std::int32_t d = 0;
        for (; d + 4 <= dimension_; d += 4) {
            auto const e0 = x[d] - y[d];
            auto const e1 = x[d + 1] - y[d + 1];
            auto const e2 = x[d + 2] - y[d + 2];
            auto const e3 = x[d + 3] - y[d + 3];
            s0 += e0 * e0;
            s1 += e1 * e1;
            s2 += e2 * e2;
            s3 += e3 * e3;
        }
        // The values left over from the groups of four: with 10 dimensions, the last two.
        for (; d < dimension_; ++d) {
            auto const e = x[d] - y[d];
            s0 += e * e;
        }
        auto const sum = (s0 + s1) + (s2 + s3);
        // A NaN compares false with everything and would break the heap order unnoticed. Infinite
        // input can cause it too, as infinity minus infinity.
        if (std::isnan(sum)) {
            throw CentroidLinkageNanError();
        }
        return sum;
    }

    // The nearest active id below `id`; the first of equal distances wins.
    void searchBelow(std::int32_t id)
    {
        std::int32_t best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        // The end marker 2n - 1 is above every id, so this one test also stops at the end of the
        // list.
        for (auto j = start_; j < id; j = successor_[index(j)]) {
            auto const d = distance(id, j);
            // The first candidate is taken whatever its distance, so a node with only infinitely
            // distant neighbours still gets one.
            if (best < 0 || d < bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        nearest_[index(id)] = best;
        nearestDistance_[index(id)] = bestDistance;
    }

    void deactivate(std::int32_t id)
    {
        auto const next = successor_[index(id)];
        auto const previous = predecessor_[index(id)];
        if (id == start_) {
            start_ = next;
        } else {
            successor_[index(previous)] = next;
        }
        if (next != end_) {
            // When the first node leaves, `previous` is -1 and its successor inherits that as the
            // new head.
            predecessor_[index(next)] = previous;
        } else {
            last_ = previous;
        }
        successor_[index(id)] = 0;
        // This flag is how run() recognises a remembered neighbour that is gone.
        active_[index(id)] = false;
    }

    // Appending keeps the list in id order only because nodes are activated in rising id; the
    // choice among equal distances rests on that order.
    void activate(std::int32_t id)
    {
        if (start_ == end_) {
            start_ = id;
            predecessor_[index(id)] = -1;
        } else {
            successor_[index(last_)] = id;
            predecessor_[index(id)] = last_;
        }
        successor_[index(id)] = end_;
        last_ = id;
        active_[index(id)] = true;
    }

    double key(std::int32_t position) const { return nearestDistance_[index(heap_[index(position)])]; }

    void swapPositions(std::int32_t p, std::int32_t q)
    {
        // Both tables change together, since removal and replacement find a node's heap slot
        // through heapPosition_.
        std::swap(heap_[index(p)], heap_[index(q)]);
        heapPosition_[index(heap_[index(p)])] = p;
        heapPosition_[index(heap_[index(q)])] = q;
    }

    void siftDown(std::int32_t p)
    {
        auto const size = static_cast<std::int32_t>(heap_.size());
        while (true) {
            auto const left = 2 * p + 1;
            if (left >= size) {
                return;
            }
            auto child = left;
            if (left + 1 < size && key(left + 1) < key(left)) {
                child = left + 1;
            }
            if (!(key(child) < key(p))) {
                return;
            }
            swapPositions(child, p);
            p = child;
        }
    }

    void siftUp(std::int32_t p)
    {
        while (p > 0) {
            auto const parent = (p - 1) / 2;
            if (!(key(parent) > key(p))) {
                return;
            }
            swapPositions(parent, p);
            p = parent;
        }
    }

    void removeFromHeap(std::int32_t id)
    {
        auto const p = heapPosition_[index(id)];
        auto const removedKey = nearestDistance_[index(id)];
        auto const moved = heap_.back();
        heap_.pop_back();
        heapPosition_[index(id)] = -1;
        // The removed entry was itself the last, so there is no gap to fill.
        if (p >= static_cast<std::int32_t>(heap_.size())) {
            return;
        }
        heap_[index(p)] = moved;
        heapPosition_[index(moved)] = p;
        // The entry moved into the gap comes from another branch and may have to go either way. In
        // the keys 1, 4, 2, 5, 6, 3, removing 5 puts 3 under 4, so it must rise.
        if (removedKey >= nearestDistance_[index(moved)]) {
            siftUp(p);
        } else {
            siftDown(p);
        }
    }

    void replaceInHeap(std::int32_t old, std::int32_t replacement)
    {
        auto const p = heapPosition_[index(old)];
        auto const oldKey = nearestDistance_[index(old)];
        heap_[index(p)] = replacement;
        heapPosition_[index(replacement)] = p;
        heapPosition_[index(old)] = -1;
        // A merged centroid can lie nearer to its neighbour than the merged pair lay to each
        // other, so the new key may be lower than the old one.
        if (nearestDistance_[index(replacement)] <= oldKey) {
            siftUp(p);
        } else {
            siftDown(p);
        }
    }

    double const* data_;
    std::int32_t n_;
    std::int32_t dimension_;
    std::int32_t end_; // past every id, ends the active list
    std::vector<double> centroids_;
    std::vector<std::int32_t> sizes_;
    std::vector<std::int32_t> nearest_;
    std::vector<double> nearestDistance_; // the heap's keys
    std::vector<std::int32_t> successor_;
    std::vector<std::int32_t> predecessor_;
    std::vector<bool> active_;
    std::int32_t start_ = 0;
    std::int32_t last_ = -1;
    std::vector<std::int32_t> heap_;
    std::vector<std::int32_t> heapPosition_; // -1 when not in the heap
    std::vector<CentroidMerge> merges_;
};

} // namespace

extern "C" uint32_t fastcluster_compute_centroid_linkage(
    double const* data, size_t n, size_t dimension, double* linkage, size_t capacity)
{
    constexpr size_t largest = static_cast<size_t>(std::numeric_limits<std::int32_t>::max());
    if (data == nullptr || linkage == nullptr) {
        return 1;
    }
    if (n == 0) {
        return 0;
    }
    if (dimension == 0) {
        return 1;
    }
    if (n > largest || dimension > largest) {
        return 2;
    }
    // Dividing the capacity avoids overflow in 4 * (n - 1), and n is not 0 here. For 5 points, 15
    // doubles give 15 / 4 = 3, less than 4, and are refused.
    if (capacity / 4 < n - 1) {
        return 3;
    }
    if (n == 1) {
        return 0;
    }
    // The 2n - 1 node ids are 32-bit; such a count would not fit in memory anyway.
    if (n > largest / 2) {
        return 4;
    }
    // No exception may leave a C function, so each kind becomes a status here.
    try {
        CentroidLinkage routine(data, static_cast<std::int32_t>(n), static_cast<std::int32_t>(dimension));
        auto const merges = routine.run();
        // Filled aside and copied at the end, so the caller's table stays untouched when the run
        // fails.
        std::vector<double> rows(4 * (n - 1));
        for (size_t k = 0; k < merges.size(); ++k) {
            auto const& merge = merges[k];
            auto const low = std::min(merge.first, merge.second);
            auto const high = std::max(merge.first, merge.second);
            rows[4 * k] = low;
            rows[4 * k + 1] = high;
            rows[4 * k + 2] = std::sqrt(merge.distance);
            // The number of points under the merge, added up here because run() does not store a
            // size for the last one.
            rows[4 * k + 3] = static_cast<double>(routine.size(low)) + static_cast<double>(routine.size(high));
        }
        std::copy(rows.begin(), rows.end(), linkage);
        return 0;
    } catch (std::bad_alloc const&) {
        return 4;
    } catch (CentroidLinkageNanError const&) {
        return 5;
    } catch (std::exception const&) {
        return 5;
    } catch (...) {
        return 255;
    }
}
