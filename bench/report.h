// The one format every benchmark under bench/ reports in: for each part or kernel its
// name (the label), the number of frames timed, the mean, the 99th percentile and the
// worst time of one frame's work in milliseconds (mean_ms, p99_ms, worst_ms) and the
// real-time factor at 60 frames per second (rt_60fps: a 60 Hz frame, 1/60 s, over the
// mean). Every frame is timed on its own, so the worst is a single frame's, not an
// average over iterations; the 99th percentile stands beside it because on a loaded
// machine the worst is often a preemption rather than the work.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace twk_bench {

constexpr double kFrameMs60 = 1000.0 / 60.0;

// The frame times of one benchmark.
class FrameTimes {
  public:
    void add_ms(double ms) {
        total_ms_ += ms;
        worst_ms_ = std::max(worst_ms_, ms);
        times_ms_.push_back(ms);
    }
    // Runs f as one frame and adds its time; returns what f returns.
    template <class F>
    decltype(auto) time(F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        struct Add {
            FrameTimes* times;
            std::chrono::steady_clock::time_point t0;
            ~Add() {
                times->add_ms(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
            }
        } add{this, t0};
        return f();
    }
    size_t frames() const { return times_ms_.size(); }
    double mean_ms() const {
        return times_ms_.empty() ? 0.0 : total_ms_ / static_cast<double>(times_ms_.size());
    }
    double worst_ms() const { return worst_ms_; }
    // The time 99% of the frames stay at or below (nearest rank).
    double p99_ms() const {
        if (times_ms_.empty()) return 0.0;
        std::vector<double> sorted = times_ms_;
        const size_t rank = (sorted.size() * 99 + 99) / 100;  // ceil(0.99 n), 1-based
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                         sorted.end());
        return sorted[rank - 1];
    }
    // The shared counters and the name as the benchmark's label.
    void report(benchmark::State& state, const std::string& name) const {
        const double mean = mean_ms();
        state.counters["frames"] = static_cast<double>(frames());
        state.counters["mean_ms"] = mean;
        state.counters["p99_ms"] = p99_ms();
        state.counters["worst_ms"] = worst_ms_;
        state.counters["rt_60fps"] = mean > 0.0 ? kFrameMs60 / mean : 0.0;
        state.SetLabel(name);
    }

  private:
    std::vector<double> times_ms_;
    double total_ms_ = 0.0;
    double worst_ms_ = 0.0;
};

// Times the scope it lives in as one frame (one iteration of a kernel's loop).
class FrameLap {
  public:
    explicit FrameLap(FrameTimes& times) : times_(times), t0_(std::chrono::steady_clock::now()) {}
    FrameLap(const FrameLap&) = delete;
    FrameLap& operator=(const FrameLap&) = delete;
    ~FrameLap() {
        times_.add_ms(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_)
                .count());
    }

  private:
    FrameTimes& times_;
    std::chrono::steady_clock::time_point t0_;
};

}  // namespace twk_bench
