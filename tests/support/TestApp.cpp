#include "support/TestApp.h"

#include "platform/paths.h"

namespace pelnar::test {

TestApp::TestApp()
    : storage(platform::configFolder()), settings(storage), mail(platform::configFolder(), nullptr) {}

TestApp::~TestApp() {
    window_.reset();
}

Kestrane& TestApp::window() {
    if (!window_)
        window_ = std::make_unique<Kestrane>(Services{settings, ui, mail, clock});
    return *window_;
}

} // namespace pelnar::test
