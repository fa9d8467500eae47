// The host's frame of the full panel with every needle moving, in each of
// the benchmark's layouts, against
//   - the fair competitor: pixman with cached fixed layers and a damage
//     region, drawing the same values on the same bitmaps and places;
//   - the floor of the work: a copy of exactly the spans the host restored,
//     plus one bilinear sample and blend for each pixel a blade covers in
//     them, read from the host's own frames (the blades' runs found
//     beforehand, which no host can do);
//   - the work floor, the least a host must do each frame: that floor, plus
//     finding each moving needle's rows by the cheapest cover there is (one
//     convex outline of its drawn pixels, made once, turned with the needle
//     and cut row by row), plus the update;
//   - for context, pixman composing the whole frame from scratch.
// Beside them, the host's update alone and a draw where nothing moved.
// It ends with a line per layout on the covers, then one line per layout,
// in processor time per frame:
//   CASE: host H us, fair pixman C us (Rx), floor F us (Gx), work floor W us (Kx), max difference D
//
//   build/bench/bench/panel_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/fair_pixman.h"
#include "bench/full_panel.h"
#include "bench/pixman_reference.h"
#include "host/raster.h"

namespace wesk::bench {
namespace {

// drive() repeats itself every this many frames.
constexpr long period = 200;

int largest_difference(const host::Image& a, const host::Image& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i]) continue;
        for (int shift = 0; shift < 32; shift += 8) {
            const int ca = static_cast<int>(a.pixels[i] >> shift & 0xFF);
            const int cb = static_cast<int>(b.pixels[i] >> shift & 0xFF);
            largest = std::max(largest, std::abs(ca - cb));
        }
    }
    return largest;
}

// One frame of the floor: the spans to copy, and the pixels of each blade
// within them, each run with where its samples fall.
struct BladeRun {
    int y;
    int x0;
    int count;
    const host::Pixel* bitmap;
    int stride;
    host::raster::FixedWalk walk;
};
// A needle's convex outline in its bitmap's pixels, counter-clockwise:
// every sample whose four taps take one of its drawn pixels falls inside.
using Point = std::array<double, 2>;
struct Outline {
    std::vector<Point> points;
};

// Andrew's monotone chain over the corners that matter: on each row, the
// taps' reach around its first and last drawn pixel.
Outline outline_of(const host::FrameLayer& layer) {
    std::vector<Point> corners;
    for (int y = 0; y < layer.height; ++y) {
        const host::Pixel* row = layer.pixels + static_cast<std::ptrdiff_t>(y) * layer.stride;
        int first = -1;
        int last = -1;
        for (int x = 0; x < layer.width; ++x)
            if (row[x] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        for (const double cy : {y - 1.0, y + 1.0}) {
            corners.push_back({first - 1.0, cy});
            corners.push_back({last + 1.0, cy});
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    const auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    Outline outline;
    auto& hull = outline.points;
    if (corners.size() < 3) return outline;
    hull.resize(2 * corners.size());
    std::size_t k = 0;
    for (const auto& p : corners) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    for (std::size_t i = corners.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    hull.resize(k - 1);
    return outline;
}

// One moving needle of a frame: its outline, where it is drawn, its clip.
struct NeedleFrame {
    const Outline* outline;
    host::raster::FixedMap map;
    host::PanelRect clip;
};

// The rows and columns of the panel that a needle's outline covers: the
// outline's corners taken to the panel for its rows, then on each row the
// line of its samples cut by each edge. Appends a span a row to `spans`.
void minimal_cover(const NeedleFrame& n, std::vector<host::RowSpan>& spans) {
    const auto& m = n.map;
    constexpr double unit = 1.0 / 65536;
    // The sample of panel pixel (x, y) is at U = a x + b y + c, V = d x + e y + f.
    const double a = m.u_dx * unit, b = m.u_dy * unit, c = m.u_0 * unit;
    const double d = m.v_dx * unit, e = m.v_dy * unit, f = m.v_0 * unit;
    const double det = a * e - b * d;
    if (det == 0) return;
    const auto& points = n.outline->points;
    double low = 1e300;
    double high = -1e300;
    for (const auto& p : points) {
        const double y = (-d * (p[0] - c) + a * (p[1] - f)) / det;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    const int row_first = std::max(n.clip.y, static_cast<int>(std::floor(low)));
    const int row_last = std::min(n.clip.y + n.clip.height, static_cast<int>(std::ceil(high)) + 1);
    // Each edge P -> Q: a sample is inside where cross(Q - P, S - P) >= 0,
    // which on row y is kx·x + ky·y + k0 >= 0.
    struct Edge {
        double kx, ky, k0;
    };
    Edge edges[64];
    const std::size_t count = std::min<std::size_t>(points.size(), 64);
    for (std::size_t i = 0; i < count; ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % count];
        const double ex = q[0] - p[0], ey = q[1] - p[1];
        edges[i] = {ex * d - ey * a, ex * e - ey * b, ex * (f - p[1]) - ey * (c - p[0])};
    }
    for (int y = row_first; y < row_last; ++y) {
        double lo = n.clip.x;
        double hi = n.clip.x + n.clip.width - 1;
        for (std::size_t i = 0; i < count && lo <= hi; ++i) {
            const double t = edges[i].ky * y + edges[i].k0;
            if (edges[i].kx > 0) {
                lo = std::max(lo, -t / edges[i].kx);
            } else if (edges[i].kx < 0) {
                hi = std::min(hi, -t / edges[i].kx);
            } else if (t < 0) {
                hi = lo - 1;
            }
        }
        const int x0 = static_cast<int>(std::ceil(lo));
        const int x1 = static_cast<int>(std::floor(hi)) + 1;
        if (x1 > x0) spans.push_back({.y = y, .x0 = x0, .x1 = x1});
    }
}

struct FloorFrame {
    std::vector<host::RowSpan> copies;
    std::vector<BladeRun> blades;
    std::vector<NeedleFrame> needles;
};

// The runs of `layer`'s blade, a needle, within one restored span.
void add_blade_runs(const host::FrameLayer& layer, const host::RowSpan& span, std::vector<BladeRun>& runs) {
    const auto& clip = layer.clip;
    if (span.y < clip.y || span.y >= clip.y + clip.height) return;
    const int x0 = std::max(span.x0, clip.x);
    const int x1 = std::min(span.x1, clip.x + clip.width);
    auto walk = host::raster::walk_from(host::raster::fixed_map(layer.map), x0, span.y);
    int first = -1;
    int last = -1;
    host::raster::FixedWalk at_first;
    for (int x = x0; x < x1; ++x, walk.u += walk.du, walk.v += walk.dv) {
        const std::int64_t cx = walk.u >> 16;
        const std::int64_t cy = walk.v >> 16;
        if (cx < -1 || cy < -1 || cx >= layer.width || cy >= layer.height) continue;
        const host::Pixel* top = layer.pixels + cy * layer.stride + cx;
        if ((top[0] | top[1] | top[layer.stride] | top[layer.stride + 1]) == 0) continue;
        if (first < 0) {
            first = x;
            at_first = walk;
        }
        last = x;
    }
    if (first >= 0)
        runs.push_back({.y = span.y,
                        .x0 = first,
                        .count = last - first + 1,
                        .bitmap = layer.pixels,
                        .stride = layer.stride,
                        .walk = at_first});
}

struct Case {
    Layout layout;
    std::unique_ptr<FullPanel> full;
    std::unique_ptr<FairPixman> fair;
    std::vector<FloorFrame> floor;
    std::map<const host::Pixel*, Outline> outlines;  // by needle bitmap
    host::Image floor_cache;
    host::Image floor_picture;
    int max_difference = 0;
    long frame = 0;

    // One frame on: the aircraft driven, the host updated.
    void next() {
        full->drive(++frame);
        full->panel->update();
    }
};

// Every blade pixel of the frame lies in a minimal cover: the work floor
// counts a cover that is one.
void check_covers(const FloorFrame& f, const char* layout) {
    std::vector<host::RowSpan> covered;
    for (const auto& n : f.needles) minimal_cover(n, covered);
    for (const auto& run : f.blades) {
        const bool inside = std::any_of(covered.begin(), covered.end(), [&](const host::RowSpan& s) {
            return s.y == run.y && s.x0 <= run.x0 && run.x0 + run.count <= s.x1;
        });
        if (!inside) {
            std::fprintf(stderr, "%s: a blade's run on row %d from %d (%d pixels) lies outside every minimal cover\n",
                         layout, run.y, run.x0, run.count);
            std::abort();
        }
    }
}

std::unique_ptr<Case> current;
std::map<std::string, int> differences;  // by layout, once its scene was made

// The scene of one layout, made when first asked for (the previous one let
// go): the host and the fair competitor run side by side for a period, their
// pictures compared after every frame, and the host's restored spans and
// blades kept for the floor.
Case& scene(const Layout& layout) {
    if (current != nullptr && current->layout.name == layout.name) return *current;
    current.reset();
    auto c = std::make_unique<Case>();
    c->layout = layout;
    std::string error;
    c->full = std::make_unique<FullPanel>(WESK_MODULE_DIR, WESK_MODULE_SUFFIX, error, layout);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    host::Panel& panel = *c->full->panel;
    c->full->drive(0);
    panel.update();
    panel.draw();
    c->fair = std::make_unique<FairPixman>(panel);
    c->fair->draw(panel);
    c->max_difference = largest_difference(panel.picture(), c->fair->picture());
    std::vector<host::FrameLayer> layers;
    for (long i = 0; i < 2 * period; ++i) {
        c->next();
        panel.draw();
        c->fair->draw(panel);
        c->max_difference = std::max(c->max_difference, largest_difference(panel.picture(), c->fair->picture()));
        if (i < period) continue;  // the first period settles the needles' slew
        FloorFrame& f = c->floor.emplace_back();
        f.copies = panel.restored();
        panel.frame_layers(layers);
        for (const auto& layer : layers)
            if (layer.turned)
                for (const auto& span : f.copies) add_blade_runs(layer, span, f.blades);
        for (const auto& layer : layers) {
            if (!layer.turned || !layer.moving) continue;
            auto [at, made] = c->outlines.try_emplace(layer.pixels);
            if (made) at->second = outline_of(layer);
            f.needles.push_back(
                {.outline = &at->second, .map = host::raster::fixed_map(layer.map), .clip = layer.clip});
        }
        check_covers(f, layout.name);
    }
    differences[layout.name] = c->max_difference;
    c->floor_cache = panel.picture();
    c->floor_picture = panel.picture();
    current = std::move(c);
    return *current;
}

void HostFrame(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    for (auto _ : state) {
        c.next();
        benchmark::DoNotOptimize(c.full->panel->draw().pixels.data());
    }
}

void FairPixmanFrame(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    for (auto _ : state) {
        c.next();
        benchmark::DoNotOptimize(c.fair->draw(*c.full->panel).pixels.data());
    }
}

void Floor(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    std::size_t at = 0;
    for (auto _ : state) {
        const FloorFrame& f = c.floor[at];
        at = (at + 1) % c.floor.size();
        for (const auto& s : f.copies)
            std::copy(c.floor_cache.row(s.y) + s.x0, c.floor_cache.row(s.y) + s.x1, c.floor_picture.row(s.y) + s.x0);
        for (const auto& b : f.blades)
            host::raster::sample_span(c.floor_picture.row(b.y) + b.x0, b.count, b.bitmap, b.stride, b.walk);
        benchmark::DoNotOptimize(c.floor_picture.pixels.data());
    }
}

// Finding the moving needles' rows: a minimal cover of each, every frame.
void MinimalCovers(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    std::size_t at = 0;
    std::vector<host::RowSpan> spans;
    std::size_t needles = 0;
    for (auto _ : state) {
        const FloorFrame& f = c.floor[at];
        at = (at + 1) % c.floor.size();
        spans.clear();
        for (const auto& n : f.needles) minimal_cover(n, spans);
        needles += f.needles.size();
        benchmark::DoNotOptimize(spans.data());
    }
    state.counters["covers"] = benchmark::Counter(static_cast<double>(needles), benchmark::Counter::kAvgIterations);
}

void PixmanFromScratch(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    host::Image reference;
    for (auto _ : state) {
        c.next();
        compose_with_pixman(*c.full->panel, reference);
        benchmark::DoNotOptimize(reference.pixels.data());
    }
}

// The update alone, to tell the element pass from the drawing.
void HostUpdateOnly(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    for (auto _ : state) c.next();
}

// A draw after an update in which nothing moved.
void HostNothingMoved(benchmark::State& state, Layout layout) {
    Case& c = scene(layout);
    c.full->panel->update();
    c.full->panel->draw();
    for (auto _ : state) benchmark::DoNotOptimize(c.full->panel->draw().pixels.data());
}

// How the figures were made: the build, and the processors the benchmark
// may run on (one, when it is pinned, as `make bench` runs it).
std::string conditions() {
    std::string text;
#if defined(__OPTIMIZE__) && defined(NDEBUG)
    text = "optimised build without assertions";
#elif defined(__OPTIMIZE__)
    text = "optimised build with assertions";
#else
    text = "unoptimised build";
#endif
    text += std::string(", compiler ") + __VERSION__;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return text + ", processors unknown";
    if (CPU_COUNT(&set) != 1) return text + ", not pinned (" + std::to_string(CPU_COUNT(&set)) + " processors)";
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return text + ", pinned to processor " + std::to_string(cpu);
    return text;
}

// Keeps each run's processor time per iteration, in microseconds, by name:
// on a machine that others share, the time it was not running for does not
// count against it.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
                if (const auto covers = run.counters.find("covers"); covers != run.counters.end())
                    counts[run.benchmark_name()] = covers->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counts;
};

}  // namespace
}  // namespace wesk::bench

int main(int argc, char** argv) {
    using namespace wesk::bench;
    const struct {
        const char* name;
        void (*run)(benchmark::State&, Layout);
    } kinds[] = {
        {"host", HostFrame},
        {"fair_pixman", FairPixmanFrame},
        {"floor", Floor},
        {"minimal_covers", MinimalCovers},
        {"pixman_from_scratch", PixmanFromScratch},
        {"host_update_only", HostUpdateOnly},
        {"host_nothing_moved", HostNothingMoved},
    };
    for (const auto& layout : layouts)
        for (const auto& kind : kinds)
            benchmark::RegisterBenchmark((std::string(layout.name) + "/" + kind.name).c_str(), kind.run, layout)
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    current.reset();
    std::printf("\nprocessor time per frame; %s\n", conditions().c_str());
    std::printf("the work floor: the floor, plus a minimal cover of each moving needle, plus the update\n");
    for (const auto& layout : layouts) {
        const std::string name = layout.name;
        const auto at = reporter.times.find(name + "/minimal_covers");
        const auto count = reporter.counts.find(name + "/minimal_covers");
        if (at == reporter.times.end() || count == reporter.counts.end() || count->second <= 0) continue;
        std::printf("%s: a needle's minimal cover %.2f us (%.0f needles a frame)\n", name.c_str(),
                    at->second / count->second, count->second);
    }
    for (const auto& layout : layouts) {
        const std::string name = layout.name;
        const auto time = [&](const char* kind) {
            const auto at = reporter.times.find(name + "/" + kind);
            return at == reporter.times.end() ? 0.0 : at->second;
        };
        const double host = time("host");
        const double fair = time("fair_pixman");
        const double floor = time("floor");
        const double work = floor + time("minimal_covers") + time("host_update_only");
        if (host <= 0 || fair <= 0 || floor <= 0 || !differences.contains(name)) continue;
        std::printf(
            "%s: host %.1f us, fair pixman %.1f us (%.2fx), floor %.1f us (%.2fx), work floor %.1f us (%.2fx), max "
            "difference %d\n",
            name.c_str(), host, fair, fair / host, floor, host / floor, work, host / work, differences[name]);
    }
    return 0;
}
