#pragma once

#include <QtGlobal>
#include <functional>

namespace pelnar {

// How far a long piece of work has come: `done` of `total` steps (rows,
// recipients, bytes). The work may call it at every step; whoever shows it
// decides how often that is worth a repaint (see inPercentSteps). An empty
// Progress is allowed everywhere and means that nobody is watching.
using Progress = std::function<void(qint64 done, qint64 total)>;

// done of total as 0..100: 0 for no total, never above 100.
int progressPercent(qint64 done, qint64 total);

// Calls progress when there is one.
inline void report(const Progress& progress, qint64 done, qint64 total) {
    if (progress)
        progress(done, total);
}

// Part `index` of `parts` equal parts of a whole: the part's own done/total
// becomes the whole's, so that a command of several steps moves one bar once
// from the start to the end.
Progress partOf(const Progress& whole, int index, int parts);

// A Progress that calls show(percent) only when the percent changes and never
// moves backwards: a million rows give at most a hundred and one calls.
Progress inPercentSteps(std::function<void(int percent)> show);

} // namespace pelnar
