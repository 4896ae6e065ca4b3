#pragma once

// GLib uses "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <QByteArray>
#include <utility>

namespace pelnar::mail::gm {

// Starts GMime once per process (thread-safe).
void ensureInitialised();

// Owns one reference to a GObject. adopt() takes over a reference the caller
// already holds (what *_new and construct functions return); borrow() takes a
// new one (what getters return), so the handle never frees what it does not own.
template <class T> class Ref {
  public:
    Ref() = default;
    static Ref adopt(T* p) { return Ref(p); }
    static Ref borrow(T* p) {
        if (p)
            g_object_ref(p);
        return Ref(p);
    }
    ~Ref() { reset(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_)
            g_object_unref(p_);
        p_ = nullptr;
    }

  private:
    explicit Ref(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// The decoded content of a leaf part (transfer encoding undone), as bytes.
QByteArray partBytes(GMimePart* part);

} // namespace pelnar::mail::gm
