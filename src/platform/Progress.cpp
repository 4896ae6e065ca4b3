#include "platform/Progress.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace pelnar {

int progressPercent(qint64 done, qint64 total) {
    if (total <= 0 || done <= 0)
        return 0;
    return int(std::min<qint64>(100, done * 100 / total));
}

Progress partOf(const Progress& whole, int index, int parts) {
    if (!whole)
        return {};
    return [whole, index, parts](qint64 done, qint64 total) {
        if (total <= 0)
            return;
        // Each part counts as `total` steps of the whole's parts * total.
        whole(qint64(index) * total + std::clamp<qint64>(done, 0, total), qint64(parts) * total);
    };
}

Progress inPercentSteps(std::function<void(int percent)> show) {
    auto shown = std::make_shared<int>(-1);
    return [show = std::move(show), shown](qint64 done, qint64 total) {
        const int percent = progressPercent(done, total);
        if (percent <= *shown)
            return;
        *shown = percent;
        show(percent);
    };
}

} // namespace pelnar
