/*
 * Slides the expected sync tones over the waterfall and keeps the highest-scoring positions.
 * findSyncFt8 and findSyncFt4 describe their arrays in a costasLayout; search averages how far the
 * sync tones exceed their neighbours at a position and offers it to a min-heap built directly in
 * the caller's output. The root is the weakest candidate kept, so a full heap turns one away with
 * a single comparison. The loop limits and block tests together keep the reads inside the
 * magnitudes.
 */
#include "modes/ft8/sync_search.h"

#include <utility>

namespace vc::ft8 {

namespace {

// A binary min-heap on score over the caller's array.
class candidateHeap {
public:
    candidateHeap(syncCandidate* slots, int capacity) : slots_(slots), capacity_(capacity) {}

    // Once full, the root gives way only to a strictly higher score, so an equal newcomer is
    // dropped.
    void offer(const syncCandidate& c)
    {
        if (capacity_ <= 0) return;
        if (size_ == capacity_) {
            if (c.score <= slots_[0].score) return;
            // The last slot refills the root, and the place freed at the end then takes the
            // newcomer.
            slots_[0] = slots_[--size_];
            siftDown(0);
        }
        slots_[size_] = c;
        siftUp(size_++);
    }

    int size() const { return size_; }

private:
    void siftUp(int i)
    {
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (slots_[parent].score <= slots_[i].score) break;
            std::swap(slots_[parent], slots_[i]);
            i = parent;
        }
    }

    // Swaps with the smaller child, as the larger one would end up above a smaller sibling and
    // break the heap order.
    void siftDown(int i)
    {
        for (;;) {
            int smallest = i;
            const int left = 2 * i + 1;
            const int right = left + 1;
            if (left < size_ && slots_[left].score < slots_[smallest].score) smallest = left;
            if (right < size_ && slots_[right].score < slots_[smallest].score) smallest = right;
            if (smallest == i) return;
            std::swap(slots_[smallest], slots_[i]);
            i = smallest;
        }
    }

    syncCandidate* slots_;
    int capacity_;
    int size_ = 0;
};

struct costasLayout {
    int tones;     // P
    int length;    // L
    int spacing;   // S, symbols from one array to the next
    int arrays;    // A
    int lastTimeMargin; // time offsets run to blocks - lastTimeMargin
    int firstTime;
    const std::uint8_t* pattern; // arrays * length tones
};

int search(const waterfall& wf, const costasLayout& layout, int capacity, syncCandidate* out, int minScore)
{
    candidateHeap heap(out, capacity);
    const int bins = wf.bins;
    const std::uint8_t* mag = wf.magnitudes.data();
    // The bin limit keeps bin + tones - 1 at bins - 1 or less, so the tones and their frequency
    // neighbours stay within one row.
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < 2; ++f)
            for (int offset = layout.firstTime; offset <= wf.blocks - layout.lastTimeMargin; ++offset)
                for (int bin = 1; bin <= bins - layout.tones; ++bin) {
                    int sum = 0;
                    int used = 0;
                    for (int a = 0; a < layout.arrays; ++a)
                        for (int k = 0; k < layout.length; ++k) {
                            const int block = offset + a * layout.spacing + k;
                            // The first and last blocks are left out because a tone may be
                            // compared with the blocks before and after it. At the far end `break`
                            // is enough, since later k lie further out.
                            if (block <= 0) continue;
                            if (block >= wf.blocks - 1) break;
                            const int c = layout.pattern[a * layout.length + k];
                            const std::uint8_t* here = mag + wf.rowStart(block, t, f) + bin + c;
                            const int s = *here;
                            // Up to four neighbours count, and only those within the array's own
                            // tones and symbols, where the pattern expects no tone.
                            if (c > 0) sum += s - here[-1];
                            if (c < layout.tones - 1) sum += s - here[1];
                            // One block is four rows of bins (two time by two frequency steps), so
                            // this is the same tone one symbol earlier.
                            if (k > 0) sum += s - here[-static_cast<std::ptrdiff_t>(4 * bins)];
                            if (k < layout.length - 1) sum += s - here[4 * bins];
                            ++used;
                        }
                    if (used == 0) continue;
                    // Dividing by the symbols used keeps cut-off patterns comparable. A tone 20
                    // above four neighbours adds 80, and the ceiling of 4 * 255 = 1020 fits an
                    // int16_t.
                    const int score = sum / used;
                    if (score < minScore) continue;
                    syncCandidate c;
                    c.score = static_cast<std::int16_t>(score);
                    c.timeOffset = static_cast<std::int16_t>(offset);
                    c.freqOffset = static_cast<std::int16_t>(bin);
                    c.timeStep = static_cast<std::uint8_t>(t);
                    c.freqStep = static_cast<std::uint8_t>(f);
                    heap.offer(c);
                }
    return heap.size();
}

constexpr std::uint8_t ft4Costas[16] = {0, 1, 3, 2, 1, 0, 2, 3, 2, 3, 1, 0, 3, 2, 0, 1};

} // namespace

int findSyncFt8(const waterfall& wf, const std::uint8_t* costas, int capacity, syncCandidate* out, int minScore)
{
    std::uint8_t pattern[21];
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 7; ++k) pattern[a * 7 + k] = costas[k];
    // Data starts at symbol 7, so offset -7 still has all of it from block 0 on, and the margin of
    // 73 keeps the last data symbol, 71, at blocks - 2 or earlier. The soft-bit step depends on
    // both.
    return search(wf, {8, 7, 36, 3, 73, -7, pattern}, capacity, out, minScore);
}

int findSyncFt4(const waterfall& wf, int capacity, syncCandidate* out, int minScore)
{
    // Data starts at symbol 4, hence -4; the margin of 104 keeps the last sync symbol, 102, at
    // blocks - 2 or earlier.
    return search(wf, {4, 4, 33, 4, 104, -4, ft4Costas}, capacity, out, minScore);
}

} // namespace vc::ft8
